// Grab probe: a passive grab of the combination on the root window fails
// with BadAccess when another client holds it; a grab that succeeds is
// released at once.
#include "platform/grab_probe.h"

#include "platform/keytable.h"
#include "platform/x11/x11_keysyms.h"
#include "platform/x11/xcb_handles.h"

#include <xcb/xcb_keysyms.h>

namespace pictorum {
namespace {

constexpr std::uint8_t kBadAccess = 10;

struct KeySymbolsDeleter {
    void operator()(xcb_key_symbols_t *s) const { xcb_key_symbols_free(s); }
};

class X11GrabProbe : public IGrabProbe {
public:
    X11GrabProbe()
    {
        int screenNumber = 0;
        conn_.reset(xcb_connect(nullptr, &screenNumber));
        if (xcb_connection_has_error(conn_.get())) {
            conn_.reset();
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_.get()));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        root_ = it.data ? it.data->root : 0;
    }

    bool heldByAnotherClient(int shortcut) override
    {
        const ShortcutParts parts = splitShortcut(shortcut);
        if (!conn_ || !root_ || parts.virtualKey == 0)
            return false;
        // The key map may have changed since the last question.
        std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> symbols(xcb_key_symbols_alloc(conn_.get()));
        if (!symbols)
            return false;
        std::uint16_t modifiers = 0;
        if (parts.shift)
            modifiers |= XCB_MOD_MASK_SHIFT;
        if (parts.ctrl)
            modifiers |= XCB_MOD_MASK_CONTROL;
        if (parts.alt)
            modifiers |= XCB_MOD_MASK_1;
        for (const std::uint32_t keysym : keysymsOfVirtualKey(parts.virtualKey)) {
            x11::Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols.get(), keysym));
            for (const xcb_keycode_t *code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code) {
                if (grabFails(*code, modifiers))
                    return true;
            }
        }
        return false;
    }

private:
    bool grabFails(xcb_keycode_t code, std::uint16_t modifiers)
    {
        x11::Reply<xcb_generic_error_t> error(xcb_request_check(
            conn_.get(), xcb_grab_key_checked(conn_.get(), 0, root_, modifiers, code,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        if (error)
            return error->error_code == kBadAccess;
        xcb_ungrab_key(conn_.get(), code, root_, modifiers);
        xcb_flush(conn_.get());
        return false;
    }

    x11::ConnectionPtr conn_;
    xcb_window_t root_ = 0;
};

} // namespace

std::unique_ptr<IGrabProbe> createGrabProbe()
{
    return std::make_unique<X11GrabProbe>();
}

} // namespace pictorum
