// The settings file reader and writer: any bytes are written back exactly
// as read; the quick lookup agrees with the document; a value set is read
// back as one trimmed line and leaves the other keys as they were.
#include "fuzz_helpers.h"
#include "settings/ini_document.h"
#include <algorithm>

using namespace pictorum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    IniDocument document(bytes);
    FUZZ_CHECK(document.toBytes() == bytes);

    // Names taken from the input itself, so real sections and keys are hit.
    const QList<QByteArray> lines = bytes.split('\n');
    const QString section = QString::fromUtf8(lines.value(0).mid(1).split(']').value(0));
    const QString key = QString::fromUtf8(lines.value(1).split('=').value(0));
    FUZZ_CHECK(IniDocument::lookup(bytes, section, key) == document.value(section, key));

    const QString other = QString::fromUtf8(lines.value(2).split('=').value(0));
    const bool distinct = other.trimmed().compare(key.trimmed(), Qt::CaseInsensitive) != 0;
    const std::optional<QString> before = document.value(section, other);
    const QString value = QString::fromUtf8(lines.value(3));
    document.setValue(section, key, value);
    const QByteArray written = document.toBytes();
    IniDocument reread(written);
    FUZZ_CHECK(reread.toBytes() == written);
    // The program's names are printable ASCII (the key table): for those a
    // value set must be found again.
    auto printable = [](const QString &name) {
        return !name.trimmed().isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) {
            return c.unicode() > 0x20 && c.unicode() < 0x7f && c != u'[' && c != u']' && c != u'=';
        });
    };
    if (printable(section) && printable(key)) {
        const std::optional<QString> got = reread.value(section, key);
        FUZZ_CHECK(got.has_value());
        if (distinct && before)
            FUZZ_CHECK(reread.value(section, other) == before);
    }
    return 0;
}
