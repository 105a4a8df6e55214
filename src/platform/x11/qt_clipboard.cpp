#include "platform/x11/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace pictorum {
namespace {

bool isImageFormat(const QString &format)
{
    return format.startsWith(QLatin1String("image/"));
}

class QtClipboard final : public IClipboard {
public:
    bool hasImage() override
    {
        const QMimeData *data = clipboard()->mimeData(QClipboard::Clipboard);
        if (!data)
            return false;
        if (data->hasImage())
            return true;
        const QStringList formats = data->formats();
        return std::any_of(formats.begin(), formats.end(), isImageFormat);
    }

    Bitmap image() override
    {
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
        if (clipboard()->ownsClipboard()) {
            clipboard()->clear(QClipboard::Clipboard);
            return;
        }
        // Qt gives the selection up only with its own last timestamp, which
        // the server refuses when another program took ownership later.
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t *conn = x11 ? x11->connection() : nullptr;
        if (!conn) {
            clipboard()->clear(QClipboard::Clipboard);
            return;
        }
        xcb_set_selection_owner(conn, XCB_NONE, clipboardAtom(conn), XCB_CURRENT_TIME);
        xcb_flush(conn);
    }

    void setText(const QString &text) override { clipboard()->setText(text, QClipboard::Clipboard); }

    QString text() override { return clipboard()->text(QClipboard::Clipboard); }

private:
    static QClipboard *clipboard() { return QGuiApplication::clipboard(); }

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
};

} // namespace

std::unique_ptr<IClipboard> createQtClipboard()
{
    return std::make_unique<QtClipboard>();
}

} // namespace pictorum
