#pragma once
// Owning handles for xcb replies, errors and the connection, and the
// request-and-reply helper that turns every X error into "no reply".
#include <xcb/xcb.h>
#include <cstdlib>
#include <memory>
#include <utility>

namespace pictorum::x11 {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct ConnectionDeleter {
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};
using ConnectionPtr = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

// Waits for the reply of cookie; an X error (or a broken connection) gives
// null. Errors are freed here, so they never reach the event queue.
template <class ReplyFn, class Cookie>
auto reply(xcb_connection_t *c, ReplyFn fn, Cookie cookie)
{
    xcb_generic_error_t *error = nullptr;
    auto *r = fn(c, cookie, &error);
    std::free(error);
    using T = std::remove_pointer_t<decltype(r)>;
    return Reply<T>(r);
}

// True when a checked void request went through.
inline bool succeeded(xcb_connection_t *c, xcb_void_cookie_t cookie)
{
    xcb_generic_error_t *error = xcb_request_check(c, cookie);
    std::free(error);
    return error == nullptr;
}

} // namespace pictorum::x11
