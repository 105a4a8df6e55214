#include "app/lng_file.h"

#include <QFile>
#include <QStringView>

namespace pictorum {

namespace {

constexpr int kMaxLangId = 0xFFFF;  // Windows language identifiers are 16-bit

QString unescape(QStringView raw)
{
    QStringView v = raw.trimmed();
    if (v.size() >= 2 && v.front() == u'"' && v.back() == u'"')
        v = v.mid(1, v.size() - 2);
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v[i];
        if (c == u'\\' && i + 1 < v.size()) {
            const QChar n = v[i + 1];
            if (n == u'n' || n == u't' || n == u'\\') {
                out += n == u'n' ? QChar(u'\n') : n == u't' ? QChar(u'\t') : QChar(u'\\');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

int parseLangId(QStringView value)
{
    bool ok = false;
    const int id = value.trimmed().toInt(&ok, 10);
    return ok && id > 0 && id <= kMaxLangId ? id : 0;
}

} // namespace

LngFile LngFile::parse(const QByteArray &utf8)
{
    LngFile file;
    QString text = QString::fromUtf8(utf8);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    enum class Section { Top, Language, Constants, Window } section = Section::Top;
    QHash<QString, QString> *window = nullptr;

    const auto lines = QStringView(text).split(u'\n');
    for (QStringView line : lines) {
        line = line.trimmed();  // also drops a '\r'
        if (line.isEmpty() || line.front() == u';' || line.front() == u'#')
            continue;
        if (line.front() == u'[') {
            if (line.back() != u']')
                continue;  // garbage header: stay in the section we were in
            const QString name = line.mid(1, line.size() - 2).trimmed().toString();
            if (name.compare(u"Language", Qt::CaseInsensitive) == 0) {
                section = Section::Language;
            } else if (name.compare(u"Constants", Qt::CaseInsensitive) == 0) {
                section = Section::Constants;
            } else if (!name.isEmpty()) {
                section = Section::Window;
                window = &file.windows[name];
            }
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QStringView key = line.left(eq).trimmed();
        const QStringView value = line.mid(eq + 1);
        if (key.isEmpty())
            continue;
        switch (section) {
        case Section::Top:
        case Section::Language:
            if (key.compare(u"LANGID", Qt::CaseInsensitive) == 0)
                file.langId = parseLangId(value);
            break;
        case Section::Constants:
            file.constants.insert(key.toString(), unescape(value));
            break;
        case Section::Window:
            window->insert(key.toString(), unescape(value));
            break;
        }
    }
    return file;
}

std::optional<LngFile> LngFile::load(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse(f.readAll());
}

} // namespace pictorum
