#pragma once
// The one list of visible titled top-level windows, front of the Z order
// first, and the lookup of a stored choice by title. Rebuilt on the main
// thread; read by web server threads under the same lock.
#include "platform/screen.h"
#include <QString>
#include <mutex>
#include <vector>

namespace pictorum {

struct TVisibleWindow {
    WindowId handle = 0;
    QString title;  // at most 260 characters, control characters as blanks
};

class WindowList {
public:
    static constexpr int kMaxTitleLength = 260;

    // The title as the list keeps it: cut to 260 characters, each control
    // character (a line break, a tab, ...) a blank, since the settings file
    // cannot hold them and a stored choice must match its entry again.
    static QString ListedTitle(const QString &title);

    // Empties the list and fills it from screen.topLevelWindows(): visible
    // windows with a non-empty title, as ListedTitle gives it.
    void Rebuild(IScreen &screen);
    // First entry whose title equals title exactly; 0 when none.
    WindowId FindWindowByTitle(const QString &title) const;
    // FindWindowByTitle for a capture: when no entry matches, or the
    // matching entry's handle no longer names a visible window with that
    // title (closed, or its id reused), the list is rebuilt once from the
    // desktop as it is now and looked up again.
    WindowId FindLiveWindowByTitle(IScreen &screen, const QString &title);
    // A copy of the entries, in list order.
    std::vector<TVisibleWindow> entries() const;

private:
    void replace(const std::vector<TopLevelWindow> &windows);

    mutable std::mutex mutex_;
    std::vector<TVisibleWindow> windows_;
};

} // namespace pictorum
