// The Kartinex reply made into links-list lines: no "\r" left, no line
// break at the end, never longer than the reply.
#include "fuzz_helpers.h"
#include "output/web_upload.h"

using namespace pictorum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString reply = QString::fromUtf8(fuzz::bytesOf(data, size));
    const QString lines = KartinexLinks(reply);
    FUZZ_CHECK(!lines.contains(u'\r'));
    FUZZ_CHECK(!lines.endsWith(u'\n'));
    FUZZ_CHECK(lines.size() <= reply.size());
    FUZZ_CHECK(KartinexForm(QStringLiteral("/tmp/1.jpg")).replyLimit == kKartinexReplyLimit);
    return 0;
}
