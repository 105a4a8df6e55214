// The interactive capture's overlay built in the test process on the real
// desktop: a view on every screen holding the keyboard, the region shown as
// it will be stored, the tool bar beside it in the current language, no
// paused dialog over it, and every way out giving everything back. With
// PICTORUM_SCREENSHOTS_DIR set, the overlay with a pixelated region is saved
// there (the README's picture).
#include "desktop/ui/main/shell_fixture.h"

#include "ui/interactive/untInteractive.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

namespace pictorum::testing {
namespace {

class OverlayTest : public ShellTest {
protected:
    void TearDown() override
    {
        overlay_.reset();
        ShellTest::TearDown();
    }
    TfrmInteractive &open(const std::function<void()> &before = {})
    {
        makeMain();
        if (before)
            before();
        overlay_ = std::make_unique<TfrmInteractive>(services());
        services().loop.tmrScreenTimer();  // past the start-up delay
        services().loop.requestTrigger(RequestedTrigger{Capture::Interactive});
        EXPECT_TRUE(WaitFor([&] { return overlay_->isOpen(); }, 10s));
        return *overlay_;
    }
    static void send(QWidget *view, QEvent::Type type, QPoint at)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), QPointF(view->mapToGlobal(at)), Qt::LeftButton, held, {});
        QApplication::sendEvent(view, &event);
    }
    static void drag(QWidget *view, QPoint from, QPoint to)
    {
        send(view, QEvent::MouseButtonPress, from);
        send(view, QEvent::MouseMove, to);
        send(view, QEvent::MouseButtonRelease, to);
    }
    static void key(QWidget *view, int key, const QString &text = {})
    {
        QKeyEvent event(QEvent::KeyPress, key, {}, text);
        QApplication::sendEvent(view, &event);
    }
    // Whether the dialog showed when its menu item was chosen (it is then
    // closed at once).
    bool opens(QDialog &dialog, const char *item)
    {
        bool shown = false;
        QTimer::singleShot(0, &dialog, [&] {
            shown = dialog.isVisible();
            dialog.reject();
        });
        child<QAction>(item)->trigger();
        QCoreApplication::processEvents();
        return shown;
    }

    std::unique_ptr<TfrmInteractive> overlay_;
};

TEST_F(OverlayTest, EveryScreenGetsAViewThatTakesTheKeysAndTheToolBarFollowsTheRegion)
{
    TfrmInteractive &overlay = open();
    const std::vector<TInteractiveView *> views = overlay.views();
    ASSERT_EQ(views.size(), std::size_t(QGuiApplication::screens().size()));
    for (TInteractiveView *view : views) {
        EXPECT_TRUE(view->isVisible());
        EXPECT_EQ(view->geometry(), view->shownOn()->geometry());
    }
    ASSERT_TRUE(WaitFor([&] {
        return std::find(views.begin(), views.end(), QWidget::keyboardGrabber()) != views.end();
    }, 5s)) << "the keys go to the overlay";
    EXPECT_FALSE(overlay.isVisible()) << "no tool bar before there is a region";

    TInteractiveView *view = views.front();
    drag(view, {100, 100}, {500, 400});
    EXPECT_EQ(overlay.session()->region(), QRect(view->toPicture({100, 100}), QSize(400, 300)));
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.parentWidget(), view);
    const QRect bar = overlay.geometry();
    EXPECT_GE(bar.top(), 400) << "below the region";
    EXPECT_LE(bar.right(), 500);

    // Its buttons work the session: P chooses pixelate, so does the button.
    key(view, Qt::Key_P, QStringLiteral("p"));
    auto *pixelate = overlay.findChild<QToolButton *>(QStringLiteral("btnPixelate"));
    ASSERT_NE(pixelate, nullptr);
    EXPECT_TRUE(pixelate->isChecked());
    pixelate->click();
    EXPECT_EQ(overlay.session()->tool(), markup::Tool::None);

    key(view, Qt::Key_Escape);
    EXPECT_FALSE(overlay.isOpen());
    EXPECT_FALSE(services().loop.paused());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return overlay.views().empty(); }, 5s));
}

// A window with lines of text, as a user might have on the screen.
class NoteWindow : public QWidget {
public:
    NoteWindow(QRect geometry, QColor paper, QStringList lines)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint),
          paper_(paper), lines_(std::move(lines))
    {
        setGeometry(geometry);
        show();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), paper_);
        QFont big = font();
        big.setPixelSize(26);
        painter.setFont(big);
        painter.setPen(QColor(40, 40, 40));
        for (int i = 0; i < lines_.size(); ++i)
            painter.drawText(QPoint(24, 48 + 48 * i), lines_[i]);
    }

private:
    QColor paper_;
    QStringList lines_;
};

TEST_F(OverlayTest, TheRegionShowsExactlyWhatWillBeStoredWithItsMarks)
{
    const QRect note(240, 200, 560, 180);
    std::unique_ptr<NoteWindow> backdrop, window;
    TfrmInteractive &overlay = open([&] {
        backdrop = std::make_unique<NoteWindow>(
            QRect(90, 60, 960, 500), QColor(205, 220, 235),
            QStringList{"", "", "", "", "", "", "", "", "Release checklist:  staging, tests, notes, tag"});
        window = std::make_unique<NoteWindow>(note, QColor(255, 250, 220),
                                              QStringList{"Deploy to staging at 14:00", "token: 7f3a91c2-e8b4-4d1f",
                                                          "Build 1.4.2 passed all checks"});
        ASSERT_TRUE(WaitFor([&] {
            const QImage screen = services().platform.screen->grabAllScreens();
            return screen.pixel(note.topLeft() + QPoint(4, 4)) == qRgb(255, 250, 220);
        }, 10s));
    });
    TInteractiveView *view = overlay.views().front();
    ASSERT_EQ(view->pixels().topLeft(), QPoint(0, 0));
    drag(view, {200, 160}, {840, 420});
    key(view, Qt::Key_R, QStringLiteral("r"));
    drag(view, {254, 258}, {632, 306});
    key(view, Qt::Key_P, QStringLiteral("p"));
    drag(view, {344, 264}, {624, 302});
    key(view, Qt::Key_A, QStringLiteral("a"));
    drag(view, {760, 236}, {646, 276});
    ASSERT_EQ(overlay.session()->marks().marks().size(), 3u);
    QCoreApplication::processEvents();

    const QRect region = overlay.session()->region();
    const QImage stored = overlay.session()->result(overlay.picture());
    const QImage shown = view->grab(region).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), stored.size());
    // Inside the border and its handles, pixel for pixel.
    const QRect inner = QRect(QPoint(0, 0), stored.size()).adjusted(6, 6, -6, -6);
    EXPECT_EQ(shown.copy(inner), stored.copy(inner));
    EXPECT_NE(stored.copy(QRect(QPoint(144, 104), QSize(280, 38))),
              overlay.picture().copy(QRect(QPoint(344, 264), QSize(280, 38))))
        << "the secret is hidden in what will be stored";

    if (const QString folder = qEnvironmentVariable("PICTORUM_SCREENSHOTS_DIR"); !folder.isEmpty())
        view->grab(region.adjusted(-120, -70, 120, 90)).save(folder + QStringLiteral("/interactive-overlay.png"));
    overlay.dismiss();
}

TEST_F(OverlayTest, NoPausedDialogOpensOverItAndEveryWayOutEndsIt)
{
    TfrmInteractive &overlay = open();
    QDialog settings;
    main_->setDialogs({.settings = &settings});
    EXPECT_FALSE(opens(settings, "MenuItemSettings")) << "the settings cannot open over the overlay";
    EXPECT_TRUE(overlay.isOpen());

    // The tool bar's cancel, then the loop's end.
    drag(overlay.views().front(), {10, 10}, {200, 200});
    overlay.findChild<QToolButton *>(QStringLiteral("btnCancel"))->click();
    EXPECT_FALSE(overlay.isOpen());
    EXPECT_TRUE(opens(settings, "MenuItemSettings"));

    services().loop.requestTrigger(RequestedTrigger{Capture::Interactive});
    ASSERT_TRUE(WaitFor([&] { return overlay.isOpen(); }, 10s));
    EXPECT_EQ(overlay.session()->region(), QRect(overlay.views().front()->toPicture({10, 10}), QSize(190, 190)))
        << "the last region is offered again";
    services().loop.shutDown();
    EXPECT_FALSE(overlay.isOpen()) << "the program's end ends it";
    EXPECT_TRUE(WaitFor([&] { return overlay.views().empty(); }, 5s));
}

TEST_F(OverlayTest, TheToolBarSpeaksTheCurrentLanguage)
{
    installEnglish();
    TfrmInteractive &overlay = open();
    services().languages.scan(folder_);
    ASSERT_TRUE(services().languages.makeCurrentById(1033));
    EXPECT_EQ(overlay.findChild<QToolButton *>(QStringLiteral("btnPixelate"))->toolTip(),
              QStringLiteral("Hide under blocks: what lies below cannot be read (P)"));
    EXPECT_EQ(overlay.findChild<QToolButton *>(QStringLiteral("btnCancel"))->toolTip(), QStringLiteral("Cancel (Esc)"));
    overlay.dismiss();
}

} // namespace
} // namespace pictorum::testing
