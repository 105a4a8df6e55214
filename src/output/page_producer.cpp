#include "output/page_producer.h"

namespace pictorum {

QStringView PageTag::param(QStringView paramName) const
{
    for (const auto &[n, v] : params)
        if (n.compare(paramName, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

bool PageTag::hasParam(QStringView paramName) const
{
    for (const auto &p : params)
        if (p.first.compare(paramName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

namespace {

bool IsBlank(QChar c) { return c.unicode() <= 0x20; }

class TagScanner {
public:
    TagScanner(QStringView doc, const std::function<void(const PageTag &)> &onTag)
        : doc_(doc), size_(doc.size()), onTag_(onTag) {}

    void run()
    {
        while (pos_ < size_) {
            const qsizetype start = doc_.indexOf(u"<#", pos_);
            if (start < 0)
                return;
            pos_ = start + 2;
            if (parseTag())
                onTag_(tag_);
        }
    }

private:
    // pos_ is just after "<#". On success pos_ is after the closing ">".
    // On failure pos_ is where scanning resumes (a "<" that cut the tag, or
    // the end).
    bool parseTag()
    {
        tag_.params.clear();
        const qsizetype nameStart = pos_;
        while (pos_ < size_ && !IsBlank(doc_[pos_]) && doc_[pos_] != u'>' && doc_[pos_] != u'<')
            ++pos_;
        tag_.name = doc_.sliced(nameStart, pos_ - nameStart);
        for (;;) {
            while (pos_ < size_ && IsBlank(doc_[pos_]))
                ++pos_;
            if (pos_ >= size_)
                return false;
            const QChar c = doc_[pos_];
            if (c == u'>') {
                ++pos_;
                return true;
            }
            if (c == u'<')
                return false;
            if (!parseParam())
                return false;
        }
    }

    bool parseParam()
    {
        const qsizetype nameStart = pos_;
        while (pos_ < size_ && !IsBlank(doc_[pos_]) && doc_[pos_] != u'=' && doc_[pos_] != u'>'
               && doc_[pos_] != u'<')
            ++pos_;
        const QStringView name = doc_.sliced(nameStart, pos_ - nameStart);
        if (pos_ >= size_ || doc_[pos_] != u'=') {
            tag_.params.emplace_back(name, QStringView());
            return true;
        }
        ++pos_; // '='
        if (pos_ < size_ && (doc_[pos_] == u'"' || doc_[pos_] == u'\'')) {
            const QChar quote = doc_[pos_];
            const qsizetype valueStart = pos_ + 1;
            const qsizetype close = doc_.indexOf(quote, valueStart);
            if (close < 0) {
                pos_ = size_;
                return false;
            }
            tag_.params.emplace_back(name, doc_.sliced(valueStart, close - valueStart));
            pos_ = close + 1;
            return true;
        }
        const qsizetype valueStart = pos_;
        while (pos_ < size_ && !IsBlank(doc_[pos_]) && doc_[pos_] != u'>' && doc_[pos_] != u'<')
            ++pos_;
        tag_.params.emplace_back(name, doc_.sliced(valueStart, pos_ - valueStart));
        return true;
    }

    QStringView doc_;
    qsizetype size_;
    qsizetype pos_ = 0;
    PageTag tag_;
    const std::function<void(const PageTag &)> &onTag_;
};

} // namespace

void WalkPageTags(QStringView document, const std::function<void(const PageTag &)> &onTag)
{
    TagScanner(document, onTag).run();
}

} // namespace pictorum
