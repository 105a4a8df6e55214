// The capture's lookup over a list that may be older than the desktop, and
// titles as the list keeps them.
#include "selection/window_list.h"
#include "settings/settings_store.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace pictorum::testing {
namespace {

// A desktop whose windows the test sets; counts how often it is asked.
class ChangingScreen final : public IScreen {
public:
    std::vector<TopLevelWindow> windows;
    int enumerations = 0;

    WindowId desktopWindow() const override { return 1; }
    WindowId activeWindow() const override { return 0; }
    Bitmap grabPrimaryScreen() override { return {}; }
    Bitmap grabWindowWithFrame(WindowId) override { return {}; }
    std::optional<CursorImage> cursor() override { return std::nullopt; }
    std::vector<TopLevelWindow> topLevelWindows() override
    {
        ++enumerations;
        return windows;
    }
};

class LiveLookup : public ::testing::Test {
protected:
    // The list as the last rebuild saw the desktop, then the desktop now.
    void listedThen(std::vector<TopLevelWindow> then, std::vector<TopLevelWindow> now)
    {
        screen.windows = std::move(then);
        list.Rebuild(screen);
        screen.windows = std::move(now);
        screen.enumerations = 0;
    }
    ChangingScreen screen;
    WindowList list;
};

TEST_F(LiveLookup, StaleListIsRebuiltOnceAndLookedUpAgain)
{
    struct Case {
        const char *what;
        std::vector<TopLevelWindow> then, now;
        WindowId found;
    } cases[] = {
        {"started after the rebuild", {{3, "Other", true}}, {{3, "Other", true}, {9, "Editor", true}}, 9},
        {"restarted with a new id", {{5, "Editor", true}}, {{9, "Editor", true}}, 9},
        {"id reused by another window", {{5, "Editor", true}}, {{5, "Shell", true}, {7, "Editor", true}}, 7},
        {"closed", {{5, "Editor", true}}, {{3, "Other", true}}, 0},
        {"minimised since", {{5, "Editor", true}}, {{5, "Editor", false}}, 0},
        {"never there", {}, {{3, "Other", true}}, 0},
    };
    for (const Case &c : cases) {
        listedThen(c.then, c.now);
        EXPECT_EQ(list.FindLiveWindowByTitle(screen, "Editor"), c.found) << c.what;
        EXPECT_EQ(screen.enumerations, 1) << c.what << ": one look at the desktop";
        EXPECT_EQ(list.entries().size(), std::count_if(c.now.begin(), c.now.end(),
                                                       [](const TopLevelWindow &w) { return w.visible; }))
            << c.what << ": the list is the desktop of now";
    }
}

TEST_F(LiveLookup, LiveEntryIsKeptWithoutRebuilding)
{
    // A second window of that title came to the front since: the listed one
    // still lives, so the list and its order stay as they were.
    listedThen({{5, "Editor", true}}, {{8, "Editor", true}, {5, "Editor", true}});
    EXPECT_EQ(list.FindLiveWindowByTitle(screen, "Editor"), 5u);
    ASSERT_EQ(list.entries().size(), 1u);

    const QString longTitle = QString(300, 'x') + "\ttail";
    listedThen({{6, longTitle, true}}, {{6, longTitle, true}});
    EXPECT_EQ(list.FindLiveWindowByTitle(screen, WindowList::ListedTitle(longTitle)), 6u)
        << "the cut title names the live window";
    EXPECT_EQ(list.entries().size(), 1u);
}

TEST_F(LiveLookup, ThousandWindows)
{
    std::vector<TopLevelWindow> many;
    for (WindowId id = 1; id <= 1000; ++id)
        many.push_back({id, QStringLiteral("window %1").arg(id), true});
    listedThen(many, many);
    ASSERT_EQ(list.entries().size(), 1000u);
    EXPECT_EQ(list.FindLiveWindowByTitle(screen, "window 1000"), 1000u);
    EXPECT_EQ(list.FindWindowByTitle("window 1"), 1u);
}

TEST(ListedTitles, ControlCharactersBecomeBlanksAndSurviveTheSettingsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SettingsStore store(dir.filePath("pictorum.ini"), dir.path() + '/', nullptr);
    const QString titles[] = {
        "two\nlines",     "cr\r\nlf",          "tab\there",         QString::fromUtf8("bell\x07" "and\x1b[31mesc"),
        "del\x7f" "end",  QString("c1") + QChar(0x85) + "next", "[FTPClient]\nHost=evil",
    };
    ChangingScreen screen;
    WindowId id = 10;
    for (const QString &title : titles)
        screen.windows.push_back({id++, title, true});
    WindowList list;
    list.Rebuild(screen);
    const auto entries = list.entries();
    ASSERT_EQ(entries.size(), std::size(titles));
    for (const TVisibleWindow &entry : entries) {
        for (const QChar c : entry.title)
            EXPECT_NE(c.category(), QChar::Other_Control) << entry.title.toStdString();
        // What the selector stores is what the next lookup finds.
        store.write(keys::AppSelectorApplicationWindow, entry.title);
        const QString stored = store.read(keys::AppSelectorApplicationWindow);
        EXPECT_EQ(stored, entry.title);
        EXPECT_EQ(list.FindLiveWindowByTitle(screen, stored), entry.handle) << entry.title.toStdString();
    }
    EXPECT_EQ(WindowList::ListedTitle("a\nb"), "a b");
    EXPECT_EQ(store.ReadString("FTPClient", "Host", "none"), "none") << "a title never becomes a key";
}

} // namespace
} // namespace pictorum::testing
