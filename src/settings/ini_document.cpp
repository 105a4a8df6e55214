#include "settings/ini_document.h"

namespace pictorum {
namespace {

enum class Kind { Other, Section, Key };

struct Parsed {
    Kind kind = Kind::Other;
    QByteArray name;
    QByteArray value;
};

Parsed parse(const QByteArray &line)
{
    const QByteArray text = line.trimmed();
    Parsed p;
    if (text.startsWith('[')) {
        const qsizetype close = text.indexOf(']');
        if (close > 0) {
            p.kind = Kind::Section;
            p.name = text.mid(1, close - 1).trimmed();
            return p;
        }
    }
    const qsizetype eq = text.indexOf('=');
    if (eq > 0) {
        p.name = text.left(eq).trimmed();
        if (!p.name.isEmpty()) {
            p.kind = Kind::Key;
            p.value = text.mid(eq + 1).trimmed();
        }
    }
    return p;
}

bool sameName(const QByteArray &stored, const QString &wanted)
{
    return QString::fromUtf8(stored).compare(wanted.trimmed(), Qt::CaseInsensitive) == 0;
}

QByteArray oneLine(const QString &value)
{
    QByteArray bytes = value.toUtf8();
    for (char &c : bytes)
        if (c == '\n' || c == '\r' || c == '\0')
            c = ' ';
    return bytes;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

QByteArrayView trimmedView(QByteArrayView v)
{
    while (!v.isEmpty() && isBlank(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && isBlank(v.back()))
        v.chop(1);
    return v;
}

struct ParsedView {
    Kind kind = Kind::Other;
    QByteArrayView name;
    QByteArrayView value;
};

// parse() without copies; the two must agree line for line.
ParsedView parseView(QByteArrayView line)
{
    const QByteArrayView text = trimmedView(line);
    ParsedView p;
    if (text.startsWith('[')) {
        const qsizetype close = text.indexOf(']');
        if (close > 0) {
            p.kind = Kind::Section;
            p.name = trimmedView(text.sliced(1, close - 1));
            return p;
        }
    }
    const qsizetype eq = text.indexOf('=');
    if (eq > 0) {
        p.name = trimmedView(text.first(eq));
        if (!p.name.isEmpty()) {
            p.kind = Kind::Key;
            p.value = trimmedView(text.sliced(eq + 1));
        }
    }
    return p;
}

bool isAscii(QByteArrayView v)
{
    for (char c : v)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// A wanted name, prepared once per lookup.
class WantedName {
public:
    explicit WantedName(const QString &name) : name_(name.trimmed())
    {
        ascii_ = true;
        for (QChar c : name_)
            ascii_ = ascii_ && c.unicode() < 0x80;
        if (ascii_)
            latin1_ = name_.toLatin1();
    }

    bool matches(QByteArrayView stored) const
    {
        if (ascii_ && isAscii(stored))
            // Length-aware: a name with a NUL byte is compared in full.
            return stored.size() == latin1_.size() && stored.compare(latin1_, Qt::CaseInsensitive) == 0;
        return QString::fromUtf8(stored).compare(name_, Qt::CaseInsensitive) == 0;
    }

private:
    QString name_;
    QByteArray latin1_;
    bool ascii_ = false;
};

constexpr QByteArrayView kByteOrderMark("\xEF\xBB\xBF");

} // namespace

std::optional<QString> IniDocument::lookup(QByteArrayView bytes, const QString &section, const QString &key)
{
    if (bytes.startsWith(kByteOrderMark))
        bytes = bytes.sliced(kByteOrderMark.size());
    const WantedName wantedSection(section);
    const WantedName wantedKey(key);
    bool inSection = false;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype nl = bytes.indexOf('\n', start);
        if (nl < 0)
            nl = bytes.size();
        const ParsedView p = parseView(bytes.sliced(start, nl - start));
        start = nl + 1;
        if (p.kind == Kind::Section) {
            if (inSection)
                return std::nullopt;  // the first matching section has ended
            inSection = wantedSection.matches(p.name);
        } else if (p.kind == Kind::Key && inSection && wantedKey.matches(p.name)) {
            return QString::fromUtf8(p.value);
        }
    }
    return std::nullopt;
}

IniDocument::IniDocument(const QByteArray &bytes)
{
    // An editor's byte order mark is kept for the write, apart from the first line.
    qsizetype start = 0;
    if (QByteArrayView(bytes).startsWith(kByteOrderMark)) {
        byteOrderMark_ = true;
        start = kByteOrderMark.size();
    }
    while (start < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', start);
        if (nl < 0) {
            lines_.push_back({bytes.mid(start), {}});
            break;
        }
        const bool crlf = nl > start && bytes[nl - 1] == '\r';
        const qsizetype textEnd = crlf ? nl - 1 : nl;
        lines_.push_back({bytes.mid(start, textEnd - start), crlf ? "\r\n" : "\n"});
        start = nl + 1;
    }
}

IniDocument::Found IniDocument::find(const QString &section, const QString &key) const
{
    Found found;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Parsed p = parse(lines_[i].text);
        if (p.kind == Kind::Section) {
            if (found.section)
                break;  // the first matching section has ended
            if (sameName(p.name, section)) {
                found.section = i;
                found.lastKeyLine = i;
            }
        } else if (p.kind == Kind::Key && found.section) {
            found.lastKeyLine = i;
            if (sameName(p.name, key)) {
                found.key = i;
                break;
            }
        }
    }
    return found;
}

std::optional<QString> IniDocument::value(const QString &section, const QString &key) const
{
    const Found found = find(section, key);
    if (!found.key)
        return std::nullopt;
    return QString::fromUtf8(parse(lines_[*found.key].text).value);
}

void IniDocument::setValue(const QString &section, const QString &key, const QString &value)
{
    const Found found = find(section, key);
    const QByteArray nl = newline();
    if (found.key) {
        Line &line = lines_[*found.key];
        line.text = parse(line.text).name + '=' + oneLine(value);
        return;
    }
    const QByteArray keyLine = oneLine(key.trimmed()) + '=' + oneLine(value);
    if (found.section) {
        Line &before = lines_[found.lastKeyLine];
        if (before.end.isEmpty())
            before.end = nl;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(found.lastKeyLine) + 1, Line{keyLine, nl});
        return;
    }
    if (!lines_.empty() && lines_.back().end.isEmpty())
        lines_.back().end = nl;
    lines_.push_back({'[' + oneLine(section.trimmed()) + ']', nl});
    lines_.push_back({keyLine, nl});
}

QByteArray IniDocument::newline() const
{
    // Follow the file's own convention.
    for (const Line &line : lines_)
        if (!line.end.isEmpty())
            return line.end;
    return "\n";
}

QByteArray IniDocument::toBytes() const
{
    QByteArray out;
    if (byteOrderMark_)
        out += kByteOrderMark;
    for (const Line &line : lines_)
        out += line.text + line.end;
    return out;
}

} // namespace pictorum
