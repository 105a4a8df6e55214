#pragma once
// One INI file held as its lines, byte for byte. Lookups follow the
// private-profile rules: `[Section]` and `Key=Value` lines, names compared
// without regard to case, whitespace around names and values trimmed, the
// first matching section and the first matching key in it win. Every line
// that is not changed (comments, blank or malformed lines) is written back
// exactly as it was read. A leading UTF-8 byte order mark is skipped and
// kept.
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace pictorum {

class IniDocument {
public:
    explicit IniDocument(const QByteArray &bytes);

    std::optional<QString> value(const QString &section, const QString &key) const;
    // The same lookup straight on the file's bytes, without building the
    // document: the trigger loop reads several keys on every tick.
    static std::optional<QString> lookup(QByteArrayView bytes, const QString &section, const QString &key);
    // Replaces the first matching key of the first matching section, or adds
    // the key (and the section) when missing. Line breaks and NUL characters
    // in the value become spaces: a value is one line.
    void setValue(const QString &section, const QString &key, const QString &value);

    QByteArray toBytes() const;

private:
    struct Line {
        QByteArray text;  // without the line break
        QByteArray end;   // "\n", "\r\n" or "" for a last line without a break
    };
    struct Found {
        std::optional<size_t> section;  // the header line
        std::optional<size_t> key;
        size_t lastKeyLine = 0;         // where a new key of the section goes
    };

    Found find(const QString &section, const QString &key) const;
    QByteArray newline() const;

    std::vector<Line> lines_;
    bool byteOrderMark_ = false;  // the file starts with UTF-8's mark
};

} // namespace pictorum
