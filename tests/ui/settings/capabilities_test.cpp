// The hot-key group on a desktop that cannot do everything: what it cannot
// do is disabled and its tool tip says why; on a full desktop all is there.
#include "platform/null/null_platform.h"
#include "support/fakes.h"
#include "support/program_folder.h"
#include "ui/settings/untHotKeyField.h"
#include "ui/settings/untHotKeysGroup.h"
#include "ui/settings/untSettingsBinders.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>

namespace pictorum::testing {
namespace {

// A screen with the capabilities the test gives it.
class LimitedScreen final : public IScreen {
public:
    explicit LimitedScreen(unsigned capabilities) : capabilities_(capabilities) {}
    unsigned capabilities() const override { return capabilities_; }
    WindowId desktopWindow() const override { return 1; }
    WindowId activeWindow() const override { return 0; }
    Bitmap grabPrimaryScreen() override { return {}; }
    Bitmap grabWindowWithFrame(WindowId) override { return {}; }
    std::optional<CursorImage> cursor() override { return std::nullopt; }
    std::vector<TopLevelWindow> topLevelWindows() override { return {}; }

private:
    unsigned capabilities_;
};

class CapabilitiesTest : public ProgramFolderFixture {
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a window system";
        ProgramFolderFixture::SetUp();
    }
    void TearDown() override
    {
        group_.reset();
        binder_.reset();
        ProgramFolderFixture::TearDown();
    }
    void make(unsigned capabilities)
    {
        group_.reset();
        binder_.reset();
        services_.reset();
        platform_ = std::make_unique<Platform>(createNullPlatform());
        platform_->screen = std::make_unique<LimitedScreen>(capabilities);
        makeServices();
        binder_ = std::make_unique<SettingsBinder>(services_->settings);
        group_ = std::make_unique<THotKeysGroup>(*services_, *binder_);
        group_->load();
    }
    QWidget *control(const char *name) const
    {
        return group_->findChild<QWidget *>(QString::fromLatin1(name));
    }

    std::unique_ptr<SettingsBinder> binder_;
    std::unique_ptr<THotKeysGroup> group_;
};

TEST_F(CapabilitiesTest, WhatTheDesktopCannotDoIsDisabledWithTheReason)
{
    const char *const fields[] = {"HotKeyDevice", "HotKeyDesktop", "HotKeyRange", "HotKeyActiveWindow",
                                  "HotKeySelected"};
    make(kScreenAll);
    for (const char *name : fields) {
        ASSERT_NE(control(name), nullptr) << name;
        EXPECT_TRUE(control(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(control("btnSelectApp")->isEnabled());
    EXPECT_TRUE(control("CaptureCursor")->isEnabled());
    EXPECT_TRUE(control("CaptureCursor")->toolTip().isEmpty());

    // A Wayland session: screen grabs only.
    make(0);
    struct Case {
        const char *control;
        const char *reasonKey;  // the text constant the tool tip starts with
    } const cases[] = {
        {"HotKeyDevice", "TEXT_WL_HOTKEYS"},      {"HotKeyDesktop", "TEXT_WL_HOTKEYS"},
        {"HotKeyRange", "TEXT_WL_HOTKEYS"},       {"HotKeyActiveWindow", "TEXT_WL_ACTIVEWINDOW"},
        {"HotKeySelected", "TEXT_WL_WINDOWS"},    {"btnSelectApp", "TEXT_WL_WINDOWS"},
        {"CaptureCursor", "TEXT_WL_CURSOR"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        EXPECT_FALSE(control(c.control)->isEnabled());
        EXPECT_TRUE(control(c.control)->toolTip().startsWith(TextConstant(c.reasonKey)))
            << control(c.control)->toolTip().toStdString();
        EXPECT_TRUE(control(c.control)->toolTip().contains(TextConstant("TEXT_WL_UNAVAILABLE")));
    }
    EXPECT_TRUE(control("HotKeyDesktop")->toolTip().contains(QStringLiteral("pictorum --grab")));
    EXPECT_TRUE(control("btnSelectRange")->isEnabled()) << "the area is still chosen for --grab range";

    // Global keys but no window list.
    make(kScreenAll & ~unsigned(kScreenWindows));
    EXPECT_TRUE(control("HotKeyDesktop")->isEnabled());
    EXPECT_FALSE(control("HotKeySelected")->isEnabled());
    EXPECT_FALSE(control("btnSelectApp")->isEnabled());
    EXPECT_TRUE(control("HotKeyActiveWindow")->isEnabled());
}

} // namespace
} // namespace pictorum::testing
