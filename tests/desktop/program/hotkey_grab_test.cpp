// A combination the program grabs is its own: the program in front gets
// nothing of it, whatever lock keys are on, and the snapshot is taken.
#include "program_fixture.h"

#include "platform/grab_probe.h"
#include "platform/x11/x11_screen.h"

namespace pictorum::testing {
namespace {

constexpr int kCtrlAltD = 0xC044;

// An xterm whose terminal passes every byte typed into it on to a file at
// once (raw mode, one byte per write).
class TypedIntoXterm {
public:
    TypedIntoXterm(const QString &folder, const QString &title) : path_(folder + "typed")
    {
        QFile(path_).open(QIODevice::WriteOnly);
        xterm_ = std::make_unique<DesktopProgram>(
            "xterm", QStringList{"-T", title, "-geometry", "60x10+200+200", "-e", "sh", "-c",
                                 "stty raw -echo; exec dd bs=1 status=none of='" + path_ + "'"});
    }
    QByteArray typed() const { return ReadBytes(path_); }

private:
    QString path_;
    std::unique_ptr<DesktopProgram> xterm_;
};

// Num Lock on while it lives; off again at the end, for the other tests.
class NumLockOn {
public:
    NumLockOn() { Keys("Num_Lock"); }
    ~NumLockOn() { Keys("Num_Lock"); }
};

using HotkeyGrabTest = ProgramTest;

TEST_F(HotkeyGrabTest, GrabbedCombinationReachesNoOtherProgramAndTakesTheSnapshot)
{
    const QString title = uniqueTitle("typing");
    TypedIntoXterm xterm(program_.folder(), title);
    auto screen = createX11Screen();
    ASSERT_TRUE(WaitFor([&] { return findWindow(*screen, title).has_value(); }));
    program_.writeIni(QStringLiteral("[HotKeys]\nDesktop=%1\n").arg(kCtrlAltD));
    program_.start();
    // From the first tick on the combination is the program's.
    auto probe = createGrabProbe();
    ASSERT_TRUE(WaitFor([&] { return probe->heldByAnotherClient(kCtrlAltD); }, 15s));

    const WindowId target = findWindow(*screen, title)->id;
    ASSERT_TRUE(WaitFor([&] {
        RunTool("xdotool", {"windowactivate", "--sync", QString::number(target)}, 3000);
        return screen->activeWindow() == target;
    }, 10s));

    Keys("ctrl+alt+d");
    ASSERT_TRUE(program_.waitForShot(0, 5s));
    {
        NumLockOn numLock;
        Keys("ctrl+alt+d");
        ASSERT_TRUE(program_.waitForShot(1, 5s));
    }
    // What is typed after the combination arrives; nothing of it came before.
    Keys("x");
    ASSERT_TRUE(WaitFor([&] { return !xterm.typed().isEmpty(); }, 10s));
    EXPECT_EQ(xterm.typed(), QByteArray("x"));
}

} // namespace
} // namespace pictorum::testing
