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
    QString title;  // at most 260 characters
};

class WindowList {
public:
    static constexpr int kMaxTitleLength = 260;

    // Empties the list and fills it from screen.topLevelWindows(): visible
    // windows with a non-empty title, titles cut to 260 characters.
    void Rebuild(IScreen &screen);
    // First entry whose title equals title exactly; 0 when none.
    WindowId FindWindowByTitle(const QString &title) const;
    // A copy of the entries, in list order.
    std::vector<TVisibleWindow> entries() const;

private:
    mutable std::mutex mutex_;
    std::vector<TVisibleWindow> windows_;
};

} // namespace pictorum
