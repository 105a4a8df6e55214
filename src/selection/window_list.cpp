#include "selection/window_list.h"

#include <algorithm>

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

QString WindowList::ListedTitle(const QString &title)
{
    QString listed = cutTitle(title);
    for (QChar &c : listed) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return listed;
}

void WindowList::Rebuild(IScreen &screen)
{
    // Ask the desktop before taking the lock: readers wait only for the swap.
    replace(screen.topLevelWindows());
}

void WindowList::replace(const std::vector<TopLevelWindow> &windows)
{
    std::vector<TVisibleWindow> rebuilt;
    rebuilt.reserve(windows.size());
    for (const TopLevelWindow &window : windows) {
        if (!window.visible || window.title.isEmpty())
            continue;
        rebuilt.push_back({window.id, ListedTitle(window.title)});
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

WindowId WindowList::FindLiveWindowByTitle(IScreen &screen, const QString &title)
{
    const WindowId listed = FindWindowByTitle(title);
    const std::vector<TopLevelWindow> now = screen.topLevelWindows();
    const bool live = listed != 0 && std::any_of(now.begin(), now.end(), [&](const TopLevelWindow &w) {
        return w.id == listed && w.visible && ListedTitle(w.title) == title;
    });
    if (live)
        return listed;
    replace(now);
    return FindWindowByTitle(title);
}

std::vector<TVisibleWindow> WindowList::entries() const
{
    std::lock_guard lock(mutex_);
    return windows_;
}

} // namespace pictorum
