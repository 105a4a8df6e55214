// The window title decoders on any property reply: _NET_WM_NAME, WM_NAME
// as STRING, UTF8_STRING and COMPOUND_TEXT (with no X display, so the
// fallback decoder runs), in any format and length.
#include "fuzz_helpers.h"
#include "platform/x11/xcb_window_titles.h"
#include <cstring>
#include <vector>

using namespace pictorum;
using namespace pictorum::x11;

namespace {

// A reply as xcb hands it out: the fixed part, then the value bytes.
std::vector<uint8_t> replyOf(xcb_atom_t type, uint8_t format, const uint8_t *value, size_t size)
{
    std::vector<uint8_t> buffer(sizeof(xcb_get_property_reply_t) + size);
    xcb_get_property_reply_t reply {};
    reply.response_type = 1;
    reply.format = format;
    reply.type = type;
    const unsigned unit = format == 32 ? 4 : format == 16 ? 2 : 1;
    reply.value_len = uint32_t(size / unit);
    reply.length = uint32_t((size + 3) / 4);
    std::memcpy(buffer.data(), &reply, sizeof reply);
    if (size)
        std::memcpy(buffer.data() + sizeof reply, value, size);
    return buffer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const TitleAtoms atoms{100, 101, 102};
    const xcb_atom_t types[] = {XCB_ATOM_STRING, 101, 102, 0, 7};
    const xcb_atom_t type = types[data[0] % 5];
    const uint8_t formats[] = {8, 16, 32, 0};
    const uint8_t format = formats[data[1] % 4];
    const bool asNetWmName = data[0] & 0x80;
    const uint8_t *value = data + 2;
    const size_t valueSize = size - 2;

    (void)decodeCompoundTextFallback(fuzz::bytesOf(value, valueSize));
    static TitleDecoder decoder("pictorum-fuzz-no-display:99");
    std::vector<uint8_t> buffer = replyOf(type, format, value, valueSize);
    const auto *reply = reinterpret_cast<const xcb_get_property_reply_t *>(buffer.data());
    (void)decoder.title(atoms, asNetWmName ? reply : nullptr, asNetWmName ? nullptr : reply);
    return 0;
}
