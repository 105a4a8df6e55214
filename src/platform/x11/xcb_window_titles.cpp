#include "platform/x11/xcb_window_titles.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pictorum::x11 {

namespace {

QByteArray propertyBytes(const xcb_get_property_reply_t *property)
{
    if (!property || property->format != 8 || property->type == XCB_ATOM_NONE)
        return {};
    const int length = xcb_get_property_value_length(property);
    QByteArray bytes(static_cast<const char *>(xcb_get_property_value(property)), length);
    // A title is the text up to its first terminator.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

// A lost server must not end the process from inside Xlib: the display is
// just left unusable (every later title falls back to the plain decoder).
void ignoreIoErrorExit(Display *, void *) {}

} // namespace

TitleDecoder::~TitleDecoder()
{
    if (xlib_)
        XCloseDisplay(xlib_);
}

QString TitleDecoder::title(const TitleAtoms &atoms, const xcb_get_property_reply_t *netWmName,
                            const xcb_get_property_reply_t *wmName)
{
    const QByteArray net = propertyBytes(netWmName);
    if (!net.isEmpty())
        return QString::fromUtf8(net);
    const QByteArray bytes = propertyBytes(wmName);
    if (bytes.isEmpty())
        return {};
    if (wmName->type == atoms.utf8String)
        return QString::fromUtf8(bytes);
    if (wmName->type == atoms.compoundText)
        return decodeCompoundText(bytes);
    return QString::fromLatin1(bytes);
}

QString TitleDecoder::decodeCompoundText(const QByteArray &bytes)
{
    std::lock_guard lock(xlibMutex_);
    if (!xlib_ && !xlibFailed_) {
        xlib_ = XOpenDisplay(displayName_.c_str());
        xlibFailed_ = xlib_ == nullptr;
        if (xlib_)
            XSetIOErrorExitHandler(xlib_, ignoreIoErrorExit, nullptr);
    }
    if (!xlib_)
        return decodeCompoundTextFallback(bytes);

    XTextProperty text{};
    text.value = reinterpret_cast<unsigned char *>(const_cast<char *>(bytes.constData()));
    text.encoding = XInternAtom(xlib_, "COMPOUND_TEXT", False);
    text.format = 8;
    text.nitems = static_cast<unsigned long>(bytes.size());
    char **list = nullptr;
    int count = 0;
    const int status = Xutf8TextPropertyToTextList(xlib_, &text, &list, &count);
    if (status < Success || !list)
        return decodeCompoundTextFallback(bytes);
    QString result;
    for (int i = 0; i < count; ++i)
        result += QString::fromUtf8(list[i]);
    XFreeStringList(list);
    return result;
}

QString decodeCompoundTextFallback(const QByteArray &bytes)
{
    QString result;
    QByteArray utf8;
    bool inUtf8 = false;
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\x1b') {
            // ESC, then intermediate bytes 0x20-0x2f, then one final byte.
            int j = i + 1;
            QByteArray sequence;
            while (j < bytes.size() && (bytes[j] >= 0x20 && bytes[j] <= 0x2f))
                sequence += bytes[j++];
            if (j < bytes.size())
                sequence += bytes[j];
            if (sequence == "%G") {
                inUtf8 = true;
            } else if (inUtf8) {
                result += QString::fromUtf8(utf8);
                utf8.clear();
                inUtf8 = false;
            }
            i = j;
            continue;
        }
        if (inUtf8)
            utf8 += c;
        else
            result += QChar(static_cast<unsigned char>(c));
    }
    if (inUtf8)
        result += QString::fromUtf8(utf8);
    return result;
}

} // namespace pictorum::x11
