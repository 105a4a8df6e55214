#include "platform/x11/qt_clipboard.h"
#include "platform/x11/xcb_handles.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace pictorum {
namespace {

bool isImageFormat(const QString &format)
{
    return format.startsWith(QLatin1String("image/"));
}

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

bool serverHasXFixes()
{
    xcb_connection_t *conn = x11Connection();
    const xcb_query_extension_reply_t *ext = conn ? xcb_get_extension_data(conn, &xcb_xfixes_id) : nullptr;
    return ext && ext->present;
}

// Who owns CLIPBOARD and since when, from XFixes selection events on a
// connection of its own: the events wait in its queue until stamp() reads
// them, so watching costs nothing between two ticks.
class SelectionWatch {
public:
    SelectionWatch()
    {
        // Only where Qt itself runs on X11: its clipboard is that one.
        if (!x11Connection())
            return;
        conn_.reset(xcb_connect(nullptr, nullptr));
        if (xcb_connection_has_error(conn_.get())) {
            conn_.reset();
            return;
        }
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(conn_.get(), &xcb_xfixes_id);
        if (!ext || !ext->present) {
            conn_.reset();
            return;
        }
        x11::reply(conn_.get(), xcb_xfixes_query_version_reply, xcb_xfixes_query_version(conn_.get(), 5, 0));
        const char name[] = "CLIPBOARD";
        const auto atom = x11::reply(conn_.get(), xcb_intern_atom_reply,
                                     xcb_intern_atom(conn_.get(), 0, sizeof name - 1, name));
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn_.get())).data;
        if (!atom || !screen) {
            conn_.reset();
            return;
        }
        selection_ = atom->atom;
        // Watch first, then ask: a change in between comes as an event.
        xcb_xfixes_select_selection_input(conn_.get(), screen->root, selection_,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        const auto owner = x11::reply(conn_.get(), xcb_get_selection_owner_reply,
                                      xcb_get_selection_owner(conn_.get(), selection_));
        stamp_.owner = owner ? owner->owner : 0;
        xfixesEvent_ = ext->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    }

    bool watching() const { return conn_ != nullptr; }

    ClipboardStamp stamp()
    {
        if (!conn_)
            return stamp_;
        while (xcb_generic_event_t *event = xcb_poll_for_event(conn_.get())) {
            x11::Reply<xcb_generic_event_t> owned(event);
            if ((event->response_type & 0x7F) != xfixesEvent_)
                continue;
            const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
            if (notify->selection != selection_)
                continue;
            const bool gone = notify->subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER;
            stamp_ = {gone ? 0u : notify->owner, notify->selection_timestamp};
        }
        return stamp_;
    }

private:
    x11::ConnectionPtr conn_;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    std::uint8_t xfixesEvent_ = 0;
    ClipboardStamp stamp_;
};

class QtClipboard final : public IClipboard {
public:
    QtClipboard() : notified_(serverHasXFixes())
    {
        // Qt follows the owner through XFixes selection events and reports
        // each change: until then the answer stays what it was, and a tick
        // asks no X request at all.
        if (notified_)
            changed_ = QObject::connect(clipboard(), &QClipboard::changed, [this](QClipboard::Mode mode) {
                if (mode != QClipboard::Clipboard)
                    return;
                known_.reset();
                if (watch_)
                    watch_();
            });
        // Without an X server to watch (Qt on Wayland), each change Qt
        // reports is a new content.
        if (!selections_.watching())
            counted_ = QObject::connect(clipboard(), &QClipboard::changed, [this](QClipboard::Mode mode) {
                if (mode == QClipboard::Clipboard)
                    ++changes_;
            });
    }
    ~QtClipboard() override
    {
        QObject::disconnect(changed_);
        QObject::disconnect(counted_);
    }

    ClipboardStamp stamp() override
    {
        if (selections_.watching())
            return selections_.stamp();
        return {0, changes_};
    }

    bool hasImage() override
    {
        if (known_)
            return *known_;
        const bool holds = askHasImage();
        if (notified_)
            known_ = holds;
        return holds;
    }

    Bitmap image() override
    {
        known_.reset();
        const QMimeData *data = clipboard()->mimeData(QClipboard::Clipboard);
        if (!data)
            return {};
        QImage found = qvariant_cast<QImage>(data->imageData());
        // Qt decodes the formats it knows by name; try every image type the
        // owner offers before giving up.
        if (found.isNull())
            for (const QString &format : data->formats())
                if (isImageFormat(format) && found.loadFromData(data->data(format)))
                    break;
        if (found.isNull())
            return {};
        return found.convertToFormat(kBitmapFormat);
    }

    void clear() override
    {
        known_.reset();
        if (clipboard()->ownsClipboard()) {
            clipboard()->clear(QClipboard::Clipboard);
            return;
        }
        // Qt gives the selection up only with its own last timestamp, which
        // the server refuses when another program took ownership later.
        xcb_connection_t *conn = x11Connection();
        if (!conn) {
            clipboard()->clear(QClipboard::Clipboard);
            return;
        }
        xcb_set_selection_owner(conn, XCB_NONE, clipboardAtom(conn), XCB_CURRENT_TIME);
        xcb_flush(conn);
    }

    void setText(const QString &text) override
    {
        known_.reset();
        clipboard()->setText(text, QClipboard::Clipboard);
    }

    QString text() override { return clipboard()->text(QClipboard::Clipboard); }

    void setChangeWatch(std::function<void()> changed) override { watch_ = std::move(changed); }
    bool watchesChanges() const override { return notified_; }

    void setOwnImage(const Bitmap &image) override
    {
        known_.reset();
        auto *data = new QMimeData;
        data->setImageData(image);
        own_ = data;
        clipboard()->setMimeData(data, QClipboard::Clipboard);
    }

    // That very image: Qt deletes its data when anything else is put there,
    // by this program or another.
    bool holdsOwnImage() override
    {
        return own_ && clipboard()->ownsClipboard() && clipboard()->mimeData(QClipboard::Clipboard) == own_;
    }

private:
    static QClipboard *clipboard() { return QGuiApplication::clipboard(); }

    QPointer<const QMimeData> own_;

    static bool askHasImage()
    {
        const QMimeData *data = clipboard()->mimeData(QClipboard::Clipboard);
        if (!data)
            return false;
        // One list of formats: each QMimeData question asks the owner again.
        const QStringList formats = data->formats();
        return std::any_of(formats.begin(), formats.end(), isImageFormat) ||
               formats.contains(QLatin1String("application/x-qt-image"));
    }

    xcb_atom_t clipboardAtom(xcb_connection_t *conn)
    {
        if (clipboardAtom_ == XCB_ATOM_NONE) {
            const char name[] = "CLIPBOARD";
            xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
                conn, xcb_intern_atom(conn, 0, sizeof name - 1, name), nullptr);
            if (reply)
                clipboardAtom_ = reply->atom;
            std::free(reply);
        }
        return clipboardAtom_;
    }

    xcb_atom_t clipboardAtom_ = XCB_ATOM_NONE;
    const bool notified_;
    std::optional<bool> known_;  // "holds an image" since the last change
    QMetaObject::Connection changed_;
    std::function<void()> watch_;
    SelectionWatch selections_;
    std::uint64_t changes_ = 0;
    QMetaObject::Connection counted_;
};

} // namespace

std::unique_ptr<IClipboard> createQtClipboard()
{
    return std::make_unique<QtClipboard>();
}

} // namespace pictorum
