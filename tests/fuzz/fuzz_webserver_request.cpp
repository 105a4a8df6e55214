// Fuzzes what the web server makes of a request's bytes: the HTTP parser
// with the server's limits, the document path, the router's case folding,
// the window handle parse and the Basic credentials.
#include "webserver/basic_auth.h"
#include "webserver/request_path.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    namespace http = boost::beast::http;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);

    http::request_parser<http::string_body> parser;
    parser.header_limit(16 * 1024);
    parser.body_limit(1024 * 1024);
    parser.eager(true);
    boost::beast::error_code ec;
    parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    std::string_view target = bytes;  // the raw bytes as a target when they do not parse
    if (!ec && parser.is_header_done()) {
        const auto t = parser.get().target();
        target = std::string_view(t.data(), t.size());
        const auto auth = parser.get()[http::field::authorization];
        pictorum::BasicAuthPassword(std::string_view(auth.data(), auth.size()));
    }

    const std::string path = pictorum::LowerAscii(pictorum::DocumentPath(target));
    // The query goes before the escapes are decoded: whatever follows the
    // first raw "?" never changes the path (an escaped "%3F" may stay in it).
    const std::size_t query = target.find('?');
    if (query != std::string_view::npos
        && pictorum::DocumentPath(target) != pictorum::DocumentPath(target.substr(0, query)))
        __builtin_trap();
    constexpr std::string_view anyWindow = "/anywindow";
    if (path.compare(0, anyWindow.size(), anyWindow) == 0 && path.size() > anyWindow.size()) {
        const auto handle = pictorum::ParseWindowHandle(std::string_view(path).substr(anyWindow.size()));
        (void)handle;
    }
    pictorum::ParseWindowHandle(bytes);
    pictorum::BasicAuthPassword(bytes);
    return 0;
}
