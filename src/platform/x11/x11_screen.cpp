#include "platform/x11/x11_screen.h"
#include "platform/x11/xcb_handles.h"
#include "platform/x11/xcb_image_reader.h"
#include "platform/x11/xcb_window_titles.h"
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <QRect>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <poll.h>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pictorum {

namespace {

using namespace x11;

// Longest property read, in 32-bit units (titles may be very long).
constexpr std::uint32_t kMaxPropertyLength = 1u << 20;
// Guards against a broken window tree; real ones are two or three deep.
constexpr int kMaxTreeDepth = 64;
// A window redirected for its grab repaints what was covered: the grab waits
// for its drawing to settle, and never longer than the limit (a program
// that never repaints gets the limit and what is there).
constexpr std::chrono::milliseconds kRepaintQuiet{50};
constexpr std::chrono::milliseconds kRepaintLimit{500};

bool extensionPresent(xcb_connection_t *c, xcb_extension_t *extension)
{
    const xcb_query_extension_reply_t *data = xcb_get_extension_data(c, extension);
    return data && data->present;
}

class X11Screen final : public IScreen {
public:
    explicit X11Screen(const X11ScreenOptions &options);
    ~X11Screen() override;

    WindowId desktopWindow() const override { return root_; }
    WindowId activeWindow() const override;
    Bitmap grabPrimaryScreen() override;
    ScreenPart grabPrimaryPart(const QRect &rect) override;
    Bitmap grabWindowWithFrame(WindowId window) override;
    std::optional<CursorImage> cursor() override;
    std::vector<TopLevelWindow> topLevelWindows() override;
    std::optional<std::uint64_t> changeMark() override;

private:
    xcb_atom_t internAtom(const char *name) const;
    xcb_connection_t *c() const { return connection_.get(); }
    void drainEvents();
    QRect rootRect() const;
    QRect primaryRect();
    QRect queryPrimaryRect() const;
    // The ancestor whose parent is the root (the window manager's frame);
    // 0 when the window does not exist.
    xcb_window_t topLevelAncestor(xcb_window_t window) const;
    std::vector<xcb_window_t> topLevelAncestors(const std::vector<xcb_window_t> &windows) const;
    Bitmap grabComposited(xcb_window_t frame);
    Bitmap readWindowPixmap(xcb_window_t frame);
    Bitmap grabVisiblePart(xcb_window_t frame);
    // True when no other window covers the frame and it lies on the screen.
    bool wholeOnScreen(xcb_window_t frame) const;
    // Until the Damage events counted from damageBefore settle, bounded.
    void waitForRepaint(unsigned damageBefore);

    ConnectionPtr connection_;
    xcb_window_t root_ = 0;
    bool composite_ = false;
    bool damage_ = false;
    std::uint8_t damageFirstEvent_ = 0;
    std::atomic<unsigned> damageEvents_{0};
    bool damageExtension_ = false;
    // The change mark: Damage on the root window, reported once until it is
    // subtracted, and the cursor's position and image.
    struct CursorMark {
        std::int32_t x = 0, y = 0;
        std::uint32_t serial = 0;
        bool operator==(const CursorMark &) const = default;
    };
    std::optional<CursorMark> queryCursorMark() const;
    std::mutex markMutex_;
    std::atomic<xcb_damage_damage_t> rootDamage_{XCB_NONE};
    std::atomic<bool> rootDamaged_{false};
    std::uint64_t mark_ = 0;         // guarded by markMutex_
    std::optional<CursorMark> markCursor_;  // guarded by markMutex_
    std::mutex windowGrabMutex_;  // one redirected grab at a time
    bool xfixes_ = false;
    bool randr_ = false;
    std::uint8_t randrFirstEvent_ = 0;
    xcb_atom_t activeWindowAtom_ = 0;
    xcb_atom_t clientListStackingAtom_ = 0;
    TitleAtoms titleAtoms_;
    std::unique_ptr<ImageReader> reader_;
    std::unique_ptr<TitleDecoder> titles_;

    std::mutex primaryMutex_;
    std::optional<QRect> primary_;  // dropped on any RandR change
};

X11Screen::X11Screen(const X11ScreenOptions &options)
{
    const char *displayName = std::getenv("DISPLAY");
    if (!displayName || !*displayName)
        throw std::runtime_error("no X display: DISPLAY is not set");
    int screenNumber = 0;
    connection_.reset(xcb_connect(displayName, &screenNumber));
    if (xcb_connection_has_error(c()))
        throw std::runtime_error(std::string("cannot connect to X display ") + displayName);
    const xcb_setup_t *setup = xcb_get_setup(c());
    auto it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        throw std::runtime_error(std::string("X display has no screen: ") + displayName);
    root_ = it.data->root;

    activeWindowAtom_ = internAtom("_NET_ACTIVE_WINDOW");
    clientListStackingAtom_ = internAtom("_NET_CLIENT_LIST_STACKING");
    titleAtoms_.netWmName = internAtom("_NET_WM_NAME");
    titleAtoms_.utf8String = internAtom("UTF8_STRING");
    titleAtoms_.compoundText = internAtom("COMPOUND_TEXT");

    if (options.useComposite && extensionPresent(c(), &xcb_composite_id)) {
        auto version = reply(c(), xcb_composite_query_version_reply,
                             xcb_composite_query_version(c(), 0, 4));
        // Nothing is redirected while idle: a window is redirected for its
        // grab only, unless a compositing manager keeps it redirected anyway.
        composite_ = version && (version->major_version > 0 || version->minor_version >= 2);
    }
    if (extensionPresent(c(), &xcb_damage_id)) {
        auto version = reply(c(), xcb_damage_query_version_reply,
                             xcb_damage_query_version(c(), 1, 1));
        damageExtension_ = version != nullptr;
        if (damageExtension_)
            damageFirstEvent_ = xcb_get_extension_data(c(), &xcb_damage_id)->first_event;
    }
    damage_ = composite_ && damageExtension_;
    if (extensionPresent(c(), &xcb_xfixes_id)) {
        auto version = reply(c(), xcb_xfixes_query_version_reply,
                             xcb_xfixes_query_version(c(), 4, 0));
        xfixes_ = version && version->major_version >= 1;
    }
    if (extensionPresent(c(), &xcb_randr_id)) {
        auto version = reply(c(), xcb_randr_query_version_reply,
                             xcb_randr_query_version(c(), 1, 3));
        randr_ = version && (version->major_version > 1 || version->minor_version >= 3);
        if (randr_) {
            randrFirstEvent_ = xcb_get_extension_data(c(), &xcb_randr_id)->first_event;
            xcb_randr_select_input(c(), root_,
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        }
    }
    reader_ = std::make_unique<ImageReader>(c(), options.useShm);
    titles_ = std::make_unique<TitleDecoder>(displayName);
    xcb_flush(c());
}

X11Screen::~X11Screen()
{
    reader_.reset();
}

xcb_atom_t X11Screen::internAtom(const char *name) const
{
    auto atom = reply(c(), xcb_intern_atom_reply,
                      xcb_intern_atom(c(), 0, static_cast<std::uint16_t>(std::strlen(name)), name));
    return atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void X11Screen::drainEvents()
{
    // Only RandR and Damage notifications are selected; errors of
    // unchecked requests also land here and are dropped.
    bool screenChanged = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(c())) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (damageExtension_ && type == damageFirstEvent_ + XCB_DAMAGE_NOTIFY) {
            const auto *notify = reinterpret_cast<const xcb_damage_notify_event_t *>(event);
            if (notify->damage != XCB_NONE && notify->damage == rootDamage_.load())
                rootDamaged_ = true;
            else
                ++damageEvents_;
        }
        if (randr_ && (type == randrFirstEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                       type == randrFirstEvent_ + XCB_RANDR_NOTIFY))
            screenChanged = true;
        std::free(event);
    }
    if (screenChanged) {
        rootDamaged_ = true;
        std::lock_guard lock(primaryMutex_);
        primary_.reset();
    }
}

QRect X11Screen::rootRect() const
{
    auto geometry = reply(c(), xcb_get_geometry_reply, xcb_get_geometry(c(), root_));
    return geometry ? QRect(0, 0, geometry->width, geometry->height) : QRect();
}

QRect X11Screen::queryPrimaryRect() const
{
    const QRect root = rootRect();
    if (!randr_)
        return root;
    auto primary = reply(c(), xcb_randr_get_output_primary_reply,
                         xcb_randr_get_output_primary(c(), root_));
    if (!primary || primary->output == XCB_NONE)
        return root;
    auto output = reply(c(), xcb_randr_get_output_info_reply,
                        xcb_randr_get_output_info(c(), primary->output, XCB_CURRENT_TIME));
    if (!output || output->crtc == XCB_NONE)
        return root;
    auto crtc = reply(c(), xcb_randr_get_crtc_info_reply,
                      xcb_randr_get_crtc_info(c(), output->crtc, XCB_CURRENT_TIME));
    if (!crtc || crtc->width == 0 || crtc->height == 0)
        return root;
    const QRect rect = QRect(crtc->x, crtc->y, crtc->width, crtc->height) & root;
    return rect.isEmpty() ? root : rect;
}

QRect X11Screen::primaryRect()
{
    drainEvents();
    {
        std::lock_guard lock(primaryMutex_);
        if (primary_)
            return *primary_;
    }
    const QRect rect = queryPrimaryRect();
    std::lock_guard lock(primaryMutex_);
    if (!rect.isEmpty())
        primary_ = rect;
    return rect;
}

WindowId X11Screen::activeWindow() const
{
    auto property = reply(c(), xcb_get_property_reply,
                          xcb_get_property(c(), 0, root_, activeWindowAtom_, XCB_ATOM_WINDOW, 0, 1));
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 4)
        return 0;
    return *static_cast<const std::uint32_t *>(xcb_get_property_value(property.get()));
}

Bitmap X11Screen::grabPrimaryScreen()
{
    const QRect rect = primaryRect();
    if (rect.isEmpty())
        return {};
    return reader_->read(root_, rect);
}

ScreenPart X11Screen::grabPrimaryPart(const QRect &rect)
{
    const QRect primary = primaryRect();
    return cutScreenPart(QRect(QPoint(0, 0), primary.size()), rect, [&](const QRect &source) {
        return reader_->read(root_, source.translated(primary.topLeft()));
    });
}

xcb_window_t X11Screen::topLevelAncestor(xcb_window_t window) const
{
    for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
        auto tree = reply(c(), xcb_query_tree_reply, xcb_query_tree(c(), window));
        if (!tree)
            return 0;
        if (tree->parent == root_ || tree->parent == XCB_NONE)
            return window;
        window = tree->parent;
    }
    return 0;
}

Bitmap X11Screen::grabWindowWithFrame(WindowId window)
{
    drainEvents();
    if (window == 0)
        return {};
    if (window == root_)
        return reader_->read(root_, rootRect());
    const xcb_window_t frame = topLevelAncestor(window);
    if (frame == 0 || frame == root_)
        return {};
    return composite_ ? grabComposited(frame) : grabVisiblePart(frame);
}

Bitmap X11Screen::grabComposited(xcb_window_t frame)
{
    // Redirected already (by a compositing manager, or another program):
    // its pixmap is whole and current. Naming fails for any other window.
    if (Bitmap bitmap = readWindowPixmap(frame); !bitmap.isNull())
        return bitmap;
    std::lock_guard lock(windowGrabMutex_);
    // The new pixmap starts as a copy of the screen there; covered parts are
    // exposed to the window's program, which draws them. Damage is watched
    // from before the redirection, so no drawing goes unseen.
    xcb_damage_damage_t damage = XCB_NONE;
    if (damage_ && !wholeOnScreen(frame)) {
        damage = xcb_generate_id(c());
        xcb_damage_create(c(), damage, frame, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    }
    const unsigned damageBefore = damageEvents_.load();
    if (!succeeded(c(), xcb_composite_redirect_window_checked(c(), frame,
                                                             XCB_COMPOSITE_REDIRECT_AUTOMATIC))) {
        if (damage != XCB_NONE)
            xcb_damage_destroy(c(), damage);
        return readWindowPixmap(frame);  // someone else's redirection, if any
    }
    if (damage != XCB_NONE) {
        waitForRepaint(damageBefore);
        xcb_damage_destroy(c(), damage);
    } else if (!damage_ && !wholeOnScreen(frame)) {
        // No way to see the drawing: give the program the time it usually needs.
        std::this_thread::sleep_for(kRepaintQuiet * 2);
    }
    Bitmap bitmap = readWindowPixmap(frame);
    xcb_composite_unredirect_window(c(), frame, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_flush(c());
    return bitmap;
}

Bitmap X11Screen::readWindowPixmap(xcb_window_t frame)
{
    // The named pixmap holds the frame with its border, whole even where
    // it is covered or off the screen. An unmapped frame has none.
    const xcb_pixmap_t pixmap = xcb_generate_id(c());
    if (!succeeded(c(), xcb_composite_name_window_pixmap_checked(c(), frame, pixmap)))
        return {};
    Bitmap bitmap;
    if (auto geometry = reply(c(), xcb_get_geometry_reply, xcb_get_geometry(c(), pixmap)))
        bitmap = reader_->readPlain(pixmap, QRect(0, 0, geometry->width, geometry->height));
    xcb_free_pixmap(c(), pixmap);
    xcb_flush(c());
    return bitmap;
}

bool X11Screen::wholeOnScreen(xcb_window_t frame) const
{
    auto tree = reply(c(), xcb_query_tree_reply, xcb_query_tree(c(), root_));
    auto geometry = reply(c(), xcb_get_geometry_reply, xcb_get_geometry(c(), frame));
    if (!tree || !geometry)
        return false;
    const int border = geometry->border_width;
    const QRect frameRect(geometry->x, geometry->y, geometry->width + 2 * border,
                          geometry->height + 2 * border);
    if (!rootRect().contains(frameRect))
        return false;
    // Children come bottom to top: those after the frame lie above it.
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    const auto at = std::find(children, children + count, frame);
    if (at == children + count)
        return false;
    struct Above {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
    };
    std::vector<Above> above;
    for (const xcb_window_t *w = at + 1; w != children + count; ++w)
        above.push_back({xcb_get_window_attributes(c(), *w), xcb_get_geometry(c(), *w)});
    bool covered = false;
    for (const Above &a : above) {
        auto attributes = reply(c(), xcb_get_window_attributes_reply, a.attributes);
        auto g = reply(c(), xcb_get_geometry_reply, a.geometry);
        if (!attributes || !g || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        const QRect r(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
        covered = covered || r.intersects(frameRect);
    }
    return !covered;
}

void X11Screen::waitForRepaint(unsigned damageBefore)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    unsigned seen = damageBefore;
    bool drawn = false;
    auto lastChange = start;
    for (;;) {
        drainEvents();
        const unsigned now = damageEvents_.load();
        const auto time = Clock::now();
        if (now != seen) {
            seen = now;
            drawn = true;
            lastChange = time;
        }
        if (time - start >= kRepaintLimit || (drawn && time - lastChange >= kRepaintQuiet))
            break;
        // Short slices: another thread may read our events off the socket.
        pollfd fd{xcb_get_file_descriptor(c()), POLLIN, 0};
        ::poll(&fd, 1, 5);
    }
}

Bitmap X11Screen::grabVisiblePart(xcb_window_t frame)
{
    // Without compositing only what the screen shows is there: the frame's
    // rectangle read from the root, black where it lies off the screen.
    auto attributes = reply(c(), xcb_get_window_attributes_reply,
                            xcb_get_window_attributes(c(), frame));
    auto geometry = reply(c(), xcb_get_geometry_reply, xcb_get_geometry(c(), frame));
    if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return {};
    const int border = geometry->border_width;
    const QRect frameRect(geometry->x, geometry->y, geometry->width + 2 * border,
                          geometry->height + 2 * border);
    return cutScreenPart(rootRect(), frameRect, [this](const QRect &onScreen) {
        return reader_->readPlain(root_, onScreen);
    }).bitmap;
}

std::optional<CursorImage> X11Screen::cursor()
{
    if (!xfixes_)
        return std::nullopt;
    auto image = reply(c(), xcb_xfixes_get_cursor_image_reply, xcb_xfixes_get_cursor_image(c()));
    if (!image || image->width == 0 || image->height == 0)
        return std::nullopt;
    const std::uint32_t *pixels = xcb_xfixes_get_cursor_image_cursor_image(image.get());
    const int count = xcb_xfixes_get_cursor_image_cursor_image_length(image.get());
    if (count < image->width * image->height)
        return std::nullopt;
    // XFixes has no "shown" flag: a hidden cursor is a 1x1 transparent one.
    if (image->width == 1 && image->height == 1 && (pixels[0] >> 24) == 0)
        return std::nullopt;

    CursorImage result;
    result.image = QImage(image->width, image->height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image->height; ++y)
        std::memcpy(result.image.scanLine(y), pixels + std::size_t(y) * image->width,
                    std::size_t(image->width) * 4);
    result.hotspot = QPoint(image->xhot, image->yhot);
    result.position = QPoint(image->x, image->y) - primaryRect().topLeft();
    return result;
}

std::optional<X11Screen::CursorMark> X11Screen::queryCursorMark() const
{
    if (xfixes_) {
        auto image = reply(c(), xcb_xfixes_get_cursor_image_reply, xcb_xfixes_get_cursor_image(c()));
        if (!image)
            return std::nullopt;
        return CursorMark{image->x, image->y, image->cursor_serial};
    }
    auto pointer = reply(c(), xcb_query_pointer_reply, xcb_query_pointer(c(), root_));
    if (!pointer)
        return std::nullopt;
    return CursorMark{pointer->root_x, pointer->root_y, 0};
}

std::optional<std::uint64_t> X11Screen::changeMark()
{
    if (!damageExtension_)
        return std::nullopt;
    std::lock_guard lock(markMutex_);
    if (rootDamage_.load() == XCB_NONE) {
        // Made on first use: until someone asks, nothing is reported.
        const xcb_damage_damage_t damage = xcb_generate_id(c());
        rootDamage_ = damage;
        xcb_damage_create(c(), damage, root_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        ++mark_;
    }
    // A report says only that something was drawn since the last subtract;
    // the next one comes after the next subtract. Subtracting before the
    // round trip keeps every drawing after it reported.
    drainEvents();
    if (rootDamaged_.exchange(false)) {
        xcb_damage_subtract(c(), rootDamage_.load(), XCB_NONE, XCB_NONE);
        ++mark_;
    }
    // The round trip: whatever the server drew before answering has been
    // reported by the time its answer is read.
    const std::optional<CursorMark> cursor = queryCursorMark();
    drainEvents();
    if (!cursor)
        return std::nullopt;
    // Drawn before the answer: this mark differs, and the next one subtracts.
    if (rootDamaged_.load())
        ++mark_;
    if (cursor != markCursor_) {
        markCursor_ = cursor;
        ++mark_;
    }
    return mark_;
}

std::vector<TopLevelWindow> X11Screen::topLevelWindows()
{
    drainEvents();
    auto list = reply(c(), xcb_get_property_reply,
                      xcb_get_property(c(), 0, root_, clientListStackingAtom_, XCB_ATOM_WINDOW, 0,
                                       kMaxPropertyLength));
    if (!list || list->format != 32)
        return {};
    const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(list.get()));
    std::vector<xcb_window_t> clients(ids, ids + xcb_get_property_value_length(list.get()) / 4);
    std::reverse(clients.begin(), clients.end());  // the property is back to front

    // Ask for everything first, then collect: one round trip, not one per window.
    struct Pending {
        xcb_get_property_cookie_t netWmName;
        xcb_get_property_cookie_t wmName;
    };
    std::vector<Pending> pending;
    pending.reserve(clients.size());
    for (xcb_window_t id : clients) {
        pending.push_back({xcb_get_property(c(), 0, id, titleAtoms_.netWmName, XCB_ATOM_ANY, 0,
                                            kMaxPropertyLength),
                           xcb_get_property(c(), 0, id, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0,
                                            kMaxPropertyLength)});
    }
    std::vector<TopLevelWindow> windows;
    windows.reserve(clients.size());
    for (std::size_t i = 0; i < clients.size(); ++i) {
        auto netWmName = reply(c(), xcb_get_property_reply, pending[i].netWmName);
        auto wmName = reply(c(), xcb_get_property_reply, pending[i].wmName);
        TopLevelWindow window;
        window.id = clients[i];
        window.title = titles_->title(titleAtoms_, netWmName.get(), wmName.get());
        windows.push_back(std::move(window));
    }
    // Visible: the frame (not the client, which stays mapped inside a
    // minimised frame) is viewable.
    const std::vector<xcb_window_t> frames = topLevelAncestors(clients);
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    attributeCookies.reserve(frames.size());
    for (xcb_window_t frame : frames)
        attributeCookies.push_back(xcb_get_window_attributes(c(), frame ? frame : root_));
    for (std::size_t i = 0; i < windows.size(); ++i) {
        auto attributes = reply(c(), xcb_get_window_attributes_reply, attributeCookies[i]);
        windows[i].visible =
            frames[i] != 0 && attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    return windows;
}

std::vector<xcb_window_t> X11Screen::topLevelAncestors(const std::vector<xcb_window_t> &windows) const
{
    // One level of the tree for all windows at a time.
    std::vector<xcb_window_t> current = windows;
    std::vector<xcb_window_t> frames(windows.size(), 0);
    std::vector<std::size_t> open(windows.size());
    for (std::size_t i = 0; i < open.size(); ++i)
        open[i] = i;
    for (int depth = 0; depth < kMaxTreeDepth && !open.empty(); ++depth) {
        std::vector<xcb_query_tree_cookie_t> cookies;
        cookies.reserve(open.size());
        for (std::size_t i : open)
            cookies.push_back(xcb_query_tree(c(), current[i]));
        std::vector<std::size_t> stillOpen;
        for (std::size_t k = 0; k < open.size(); ++k) {
            const std::size_t i = open[k];
            auto tree = reply(c(), xcb_query_tree_reply, cookies[k]);
            if (!tree)
                continue;  // gone: stays 0
            if (tree->parent == root_ || tree->parent == XCB_NONE) {
                frames[i] = current[i];
            } else {
                current[i] = tree->parent;
                stillOpen.push_back(i);
            }
        }
        open = std::move(stillOpen);
    }
    return frames;
}

} // namespace

std::unique_ptr<IScreen> createX11Screen()
{
    return createX11Screen(X11ScreenOptions{});
}

std::unique_ptr<IScreen> createX11Screen(const X11ScreenOptions &options)
{
    return std::make_unique<X11Screen>(options);
}

} // namespace pictorum
