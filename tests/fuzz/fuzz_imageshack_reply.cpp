// The ImageShack reply page through the tag walker and the link filter:
// every link is a non-empty value without "&", "[" or "]", and the walker
// hands out views inside the document only.
#include "fuzz_helpers.h"
#include "output/page_producer.h"
#include "output/web_upload.h"

using namespace pictorum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString reply = QString::fromUtf8(fuzz::bytesOf(data, size));
    for (const QString &link : ImageShackLinks(reply)) {
        FUZZ_CHECK(!link.isEmpty());
        FUZZ_CHECK(!link.contains(u'&') && !link.contains(u'[') && !link.contains(u']'));
    }
    const QChar *begin = reply.constData();
    const QChar *end = begin + reply.size();
    auto inside = [&](QStringView v) { return v.isEmpty() || (v.data() >= begin && v.data() + v.size() <= end); };
    WalkPageTags(reply, [&](const PageTag &tag) {
        FUZZ_CHECK(inside(tag.name));
        for (const auto &[name, value] : tag.params)
            FUZZ_CHECK(inside(name) && inside(value));
    });
    return 0;
}
