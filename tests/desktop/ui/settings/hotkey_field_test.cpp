// The five hot-key fields: what a key press stores, the rule that keeps two
// captures from sharing a combination, loading, and the warning about
// combinations another program holds.
#include "settings_fixture.h"

#include "platform/grab_probe.h"
#include "platform/keytable.h"
#include "platform/x11/xcb_handles.h"

#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>

namespace pictorum::testing {
namespace {

constexpr int kCtrlAltD = 0xC044;
constexpr int kCtrlD = 0x4044;
constexpr int kAltD = 0x8044;

const char *const kFields[] = {"HotKeyDevice", "HotKeyDesktop", "HotKeyActiveWindow", "HotKeyRange",
                               "HotKeySelected"};

class HotKeyFieldTest : public SettingsTest {
protected:
    // A combination typed into a field as the user would.
    void press(const char *field, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        THotKeyField *f = hotKey(field);
        f->setFocus();
        QTest::keyClick(f, key, modifiers);
    }
};

TEST_F(HotKeyFieldTest, KeyPressStoresTheShortcutValueOfItsKey)
{
    makeSettings();
    const std::tuple<const char *, const char *, const char *, Qt::Key, Qt::KeyboardModifiers, int> cases[] = {
        {"HotKeyDevice", "VideoDevices", "HotKey", Qt::Key_A, Qt::ControlModifier | Qt::AltModifier, 49217},
        {"HotKeyDesktop", "HotKeys", "Desktop", Qt::Key_F12, Qt::ShiftModifier, 8315},
        {"HotKeyActiveWindow", "HotKeys", "ActiveWindow", Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier, 24688},
        {"HotKeyRange", "HotKeys", "Range", Qt::Key_R, Qt::ControlModifier | Qt::AltModifier, 0xC052},
        {"HotKeySelected", "HotKeys", "SelectedWindow", Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, 0xC053},
    };
    for (const auto &[field, section, key, qtKey, modifiers, value] : cases) {
        press(field, qtKey, modifiers);
        EXPECT_EQ(hotKey(field)->value(), value) << field;
        EXPECT_EQ(stored(section, key), QString::number(value)) << field;
    }
}

TEST_F(HotKeyFieldTest, CombinationInUseIsRefusedWithTheMessageAndTheFieldEmptied)
{
    writeIni(QStringLiteral("[HotKeys]\nActiveWindow=%1\nDesktop=%2\n").arg(kCtrlAltD).arg(kCtrlD).toUtf8());
    const QString title = makeMain().windowTitle();
    makeSettings();
    MessageBoxWatch watch;
    press("HotKeyDesktop", Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(watch.seen, 1);
    EXPECT_EQ(watch.text, QStringLiteral("Указанная комбинация клавиш уже используется!"));
    EXPECT_EQ(watch.title, title) << "the application title";
    EXPECT_EQ(watch.icon, QMessageBox::Warning);
    EXPECT_EQ(hotKey("HotKeyDesktop")->value(), 0) << "the earlier combination is not restored";
    EXPECT_TRUE(hotKey("HotKeyDesktop")->keySequence().isEmpty());
    EXPECT_EQ(stored("HotKeys", "Desktop"), QStringLiteral("0"));
    EXPECT_EQ(hotKey("HotKeyActiveWindow")->value(), kCtrlAltD);
    EXPECT_EQ(stored("HotKeys", "ActiveWindow"), QString::number(kCtrlAltD));
}

TEST_F(HotKeyFieldTest, SameKeyWithOtherModifiersIsNoConflictAndEmptyFieldsNeverClash)
{
    makeSettings();
    MessageBoxWatch watch;
    press("HotKeyRange", Qt::Key_D, Qt::ControlModifier);
    press("HotKeySelected", Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(watch.seen, 0);
    EXPECT_EQ(stored("HotKeys", "Range"), QString::number(kCtrlD));
    EXPECT_EQ(stored("HotKeys", "SelectedWindow"), QString::number(kAltD));

    // Emptying a field stores 0 while the others are empty too.
    press("HotKeyRange", Qt::Key_Backspace, Qt::NoModifier);
    press("HotKeySelected", Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(watch.seen, 0);
    EXPECT_EQ(stored("HotKeys", "Range"), QStringLiteral("0"));
    EXPECT_EQ(stored("HotKeys", "SelectedWindow"), QStringLiteral("0"));
    for (const char *field : kFields)
        EXPECT_EQ(hotKey(field)->value(), 0) << field;
}

TEST_F(HotKeyFieldTest, KeysThatTypeAloneAreRefusedAndKeysThatTypeNothingAreTaken)
{
    writeIni(QStringLiteral("[HotKeys]\nDesktop=%1\n").arg(kCtrlAltD).toUtf8());
    makeSettings();
    // Refused: the field and the stored value stay.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Left, Qt::Key_PageUp, Qt::Key_A, Qt::Key_7,
                              Qt::Key_Slash, Qt::Key_Insert}) {
        press("HotKeyDesktop", key, Qt::NoModifier);
        EXPECT_EQ(hotKey("HotKeyDesktop")->value(), kCtrlAltD) << QKeySequence(key).toString().toStdString();
        EXPECT_EQ(hotKey("HotKeyDesktop")->keySequence(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
        EXPECT_EQ(stored("HotKeys", "Desktop"), QString::number(kCtrlAltD));
    }
    press("HotKeyDesktop", Qt::Key_5, Qt::KeypadModifier);
    EXPECT_EQ(stored("HotKeys", "Desktop"), QString::number(kCtrlAltD)) << "a numpad digit";
    // Tab alone moves on and changes nothing.
    press("HotKeyDesktop", Qt::Key_Tab, Qt::NoModifier);
    EXPECT_EQ(stored("HotKeys", "Desktop"), QString::number(kCtrlAltD));
    EXPECT_FALSE(hotKey("HotKeyDesktop")->hasFocus());

    // Keys that type nothing are hotkeys alone; Shift makes a typing key one.
    const std::pair<Qt::Key, int> taken[] = {{Qt::Key_F5, 0x74}, {Qt::Key_Print, 0x2C}, {Qt::Key_Pause, 0x13},
                                             {Qt::Key_F12, 0x7B}};
    for (const auto &[key, value] : taken) {
        press("HotKeyRange", key, Qt::NoModifier);
        EXPECT_EQ(stored("HotKeys", "Range"), QString::number(value)) << QKeySequence(key).toString().toStdString();
    }
    press("HotKeyRange", Qt::Key_A, Qt::ShiftModifier);
    EXPECT_EQ(stored("HotKeys", "Range"), QString::number(0x2041));
}

TEST_F(HotKeyFieldTest, EscapeLeavesTheFieldAsItWasAndClosesTheDialog)
{
    writeIni(QStringLiteral("[HotKeys]\nDesktop=%1\n").arg(kCtrlAltD).toUtf8());
    TfrmSettings &dialog = makeSettings();
    control<QTabWidget>("PageControl")->setCurrentIndex(1);
    bool closedByEscape = false;
    QTimer::singleShot(0, &dialog, [&] {
        press("HotKeyDesktop", Qt::Key_Escape, Qt::NoModifier);
        closedByEscape = !dialog.isVisible();
        if (dialog.isVisible())
            dialog.reject();
    });
    dialog.exec();
    EXPECT_TRUE(closedByEscape);
    EXPECT_EQ(hotKey("HotKeyDesktop")->value(), kCtrlAltD);
    EXPECT_EQ(stored("HotKeys", "Desktop"), QString::number(kCtrlAltD));
}

TEST_F(HotKeyFieldTest, EmptyFieldShowsNoneWhateverHappenedInIt)
{
    TfrmSettings &dialog = makeSettings();
    control<QTabWidget>("PageControl")->setCurrentIndex(1);
    dialog.show();
    THotKeyField *field = hotKey("HotKeyDesktop");
    auto placeholder = [&] { return field->findChild<QLineEdit *>()->placeholderText(); };
    EXPECT_EQ(placeholder(), QStringLiteral("нет"));
    // A modifier pressed and released, then the focus gone; a combination
    // emptied again.
    field->setFocus();
    QTest::keyPress(field, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyRelease(field, Qt::Key_Control, Qt::NoModifier);
    hotKey("HotKeyActiveWindow")->setFocus();
    EXPECT_EQ(placeholder(), QStringLiteral("нет"));
    press("HotKeyDesktop", Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    press("HotKeyDesktop", Qt::Key_Backspace, Qt::NoModifier);
    EXPECT_EQ(placeholder(), QStringLiteral("нет"));
    hotKey("HotKeyActiveWindow")->setFocus();
    EXPECT_EQ(placeholder(), QStringLiteral("нет"));
    EXPECT_EQ(field->value(), 0);
    dialog.hide();
}

TEST_F(HotKeyFieldTest, OnlyOneCombinationIsKept)
{
    makeSettings();
    press("HotKeyDesktop", Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    press("HotKeyDesktop", Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(hotKey("HotKeyDesktop")->keySequence().count(), 1);
    EXPECT_EQ(stored("HotKeys", "Desktop"), QString::number(hotKey("HotKeyDesktop")->value()));
}

TEST_F(HotKeyFieldTest, StoredBits8To12AreIgnoredWhenLoaded)
{
    writeIni(QStringLiteral("[HotKeys]\nDesktop=%1\nRange=%2\n[VideoDevices]\nHotKey=%3\n")
                 .arg(kCtrlAltD | 0x1F00)
                 .arg(0x207B | 0x0100)
                 .arg(0x6070)
                 .toUtf8());
    makeSettings();
    EXPECT_EQ(hotKey("HotKeyDesktop")->value(), kCtrlAltD);
    EXPECT_EQ(hotKey("HotKeyDesktop")->keySequence(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
    EXPECT_EQ(hotKey("HotKeyRange")->value(), 0x207B);
    EXPECT_EQ(hotKey("HotKeyRange")->keySequence(), QKeySequence(Qt::SHIFT | Qt::Key_F12));
    // Loading does not write; the stored value stays as the user left it.
    EXPECT_EQ(stored("HotKeys", "Desktop"), QString::number(kCtrlAltD | 0x1F00));

    // Deleting the HotKeys section empties its four fields at the next
    // load; the video field keeps its own key.
    writeIni("[VideoDevices]\nHotKey=24688\n");
    settings_->FormCreate();
    for (const char *field : {"HotKeyDesktop", "HotKeyActiveWindow", "HotKeyRange", "HotKeySelected"})
        EXPECT_EQ(hotKey(field)->value(), 0) << field;
    EXPECT_EQ(hotKey("HotKeyDevice")->value(), 0x6070);
}

// ---- combinations another program holds ------------------------------------

// Another X client holding a passive grab of one combination on the root.
class ForeignGrab {
public:
    ForeignGrab(xcb_keysym_t keysym, std::uint16_t modifiers) : modifiers_(modifiers)
    {
        conn_.reset(xcb_connect(nullptr, nullptr));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_.get())).data->root;
        std::unique_ptr<xcb_key_symbols_t, void (*)(xcb_key_symbols_t *)> symbols(
            xcb_key_symbols_alloc(conn_.get()), xcb_key_symbols_free);
        x11::Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols.get(), keysym));
        code_ = codes ? codes.get()[0] : 0;
        ok_ = code_ && x11::succeeded(conn_.get(), xcb_grab_key_checked(conn_.get(), 0, root_, modifiers, code_,
                                                                          XCB_GRAB_MODE_ASYNC,
                                                                          XCB_GRAB_MODE_ASYNC));
    }
    void release()
    {
        xcb_ungrab_key(conn_.get(), code_, root_, modifiers_);
        xcb_aux_sync();
    }
    bool ok() const { return ok_; }

private:
    void xcb_aux_sync() { free(xcb_get_input_focus_reply(conn_.get(), xcb_get_input_focus(conn_.get()), nullptr)); }
    x11::ConnectionPtr conn_;
    xcb_window_t root_ = 0;
    xcb_keycode_t code_ = 0;
    std::uint16_t modifiers_;
    bool ok_ = false;
};

TEST_F(HotKeyFieldTest, ProbeTellsAGrabbedCombinationFromAFreeOne)
{
    auto probe = createGrabProbe();
    ForeignGrab grab(XK_k, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    ASSERT_TRUE(grab.ok());
    EXPECT_TRUE(probe->heldByAnotherClient(0xC04B));   // Ctrl+Alt+K
    EXPECT_FALSE(probe->heldByAnotherClient(0x404B));  // Ctrl+K
    EXPECT_FALSE(probe->heldByAnotherClient(0xC04C));  // Ctrl+Alt+L
    EXPECT_FALSE(probe->heldByAnotherClient(0));
    // The probe's own grab of a free combination is gone at once: another
    // client can take it.
    ForeignGrab after(XK_l, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    EXPECT_TRUE(after.ok());
    after.release();
    grab.release();
    EXPECT_FALSE(probe->heldByAnotherClient(0xC04B));
}

TEST_F(HotKeyFieldTest, CombinationAnotherProgramHoldsIsStoredWithAHint)
{
    ForeignGrab grab(XK_k, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    ASSERT_TRUE(grab.ok());
    TfrmSettings &dialog = makeSettings();
    control<QTabWidget>("PageControl")->setCurrentIndex(1);
    dialog.show();
    QLabel *hint = control<QLabel>("HotKeyDesktopHint");
    press("HotKeyDesktop", Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(stored("HotKeys", "Desktop"), QString::number(0xC04B)) << "nothing is refused";
    EXPECT_TRUE(hint->isVisible());
    EXPECT_FALSE(hint->toolTip().isEmpty());

    press("HotKeyDesktop", Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(hint->isVisible());
    grab.release();
    dialog.hide();
}

} // namespace
} // namespace pictorum::testing
