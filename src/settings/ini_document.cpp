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

} // namespace

IniDocument::IniDocument(const QByteArray &bytes)
{
    qsizetype start = 0;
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
    for (const Line &line : lines_)
        out += line.text + line.end;
    return out;
}

} // namespace pictorum
