#include "selection/window_list.h"

namespace pictorum {

namespace {

// At most kMaxTitleLength UTF-16 units, one less when the cut would split
// a surrogate pair (half a character is no character).
QString cutTitle(const QString &title)
{
    if (title.size() <= WindowList::kMaxTitleLength)
        return title;
    qsizetype length = WindowList::kMaxTitleLength;
    if (title.at(length - 1).isHighSurrogate())
        --length;
    return title.left(length);
}

} // namespace

void WindowList::Rebuild(IScreen &screen)
{
    // Ask the desktop before taking the lock: readers wait only for the swap.
    std::vector<TVisibleWindow> rebuilt;
    for (const TopLevelWindow &window : screen.topLevelWindows()) {
        if (!window.visible || window.title.isEmpty())
            continue;
        rebuilt.push_back({window.id, cutTitle(window.title)});
    }
    std::lock_guard lock(mutex_);
    windows_ = std::move(rebuilt);
}

WindowId WindowList::FindWindowByTitle(const QString &title) const
{
    std::lock_guard lock(mutex_);
    for (const TVisibleWindow &window : windows_) {
        if (window.title == title)
            return window.handle;
    }
    return 0;
}

std::vector<TVisibleWindow> WindowList::entries() const
{
    std::lock_guard lock(mutex_);
    return windows_;
}

} // namespace pictorum
