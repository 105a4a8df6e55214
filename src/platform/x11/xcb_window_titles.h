#pragma once
// Turns the title properties of a client window into text: _NET_WM_NAME
// as UTF-8 whatever its type, else WM_NAME by its type (STRING latin-1,
// UTF8_STRING, COMPOUND_TEXT through Xlib's converter).
#include <xcb/xcb.h>
#include <QByteArray>
#include <QString>
#include <mutex>
#include <string>

using Display = struct _XDisplay;

namespace pictorum::x11 {

struct TitleAtoms {
    xcb_atom_t netWmName = 0;
    xcb_atom_t utf8String = 0;
    xcb_atom_t compoundText = 0;
};

class TitleDecoder {
public:
    explicit TitleDecoder(std::string displayName) : displayName_(std::move(displayName)) {}
    ~TitleDecoder();
    TitleDecoder(const TitleDecoder &) = delete;
    TitleDecoder &operator=(const TitleDecoder &) = delete;

    // netWmName / wmName: the replies of reading both properties with
    // AnyPropertyType; either may be null.
    QString title(const TitleAtoms &atoms, const xcb_get_property_reply_t *netWmName,
                  const xcb_get_property_reply_t *wmName);

private:
    QString decodeCompoundText(const QByteArray &bytes);

    std::string displayName_;
    std::mutex xlibMutex_;
    Display *xlib_ = nullptr;  // opened on the first COMPOUND_TEXT title
    bool xlibFailed_ = false;
};

// Best effort without Xlib: ISO 8859-1 text with the escape sequences
// dropped and UTF-8 segments (ESC % G ... ESC % @) kept.
QString decodeCompoundTextFallback(const QByteArray &bytes);

} // namespace pictorum::x11
