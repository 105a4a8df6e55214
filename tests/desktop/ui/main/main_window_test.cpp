// The main window driven in-process: caption and clipboard at creation,
// tray hiding, the links list, languages, paused dialogs, the close.
#include "shell_fixture.h"

#include "app/tray_icon.h"
#include "ui/main/untAbout.h"
#include "ui/main/untLoader.h"
#include "ui/update/untUpdate.h"
#include "build_config.h"
#include "output/output_stage.h"
#include "capture/trigger_loop.h"
#include "selection/window_list.h"
#include "output/publisher.h"
#include "support/peer_process.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

namespace pictorum::testing {
namespace {

const QString kCaption = QStringLiteral("Pictorum (" PICTORUM_VERSION "beta)");

QString clipboardText() { return QGuiApplication::clipboard()->text(); }
void setClipboardText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    WaitFor([&] { return clipboardText() == text; }, 2s);
}

QStringList checkedItems(QMenu *menu)
{
    QStringList checked;
    for (QAction *item : menu->actions())
        if (item->isChecked())
            checked << item->objectName();
    return checked;
}

using MainWindowTest = ShellTest;

TEST_F(MainWindowTest, CreationComposesCaptionAndLeavesTheUsersClipboardAlone)
{
    setClipboardText(QStringLiteral("left over"));
    TfrmMain &main = makeMain();
    EXPECT_EQ(main.windowTitle(), kCaption);
    EXPECT_EQ(main.size(), QSize(510, 359));
    QCoreApplication::processEvents();
    EXPECT_EQ(clipboardText(), QStringLiteral("left over")) << "what the user copied is not replaced";
    EXPECT_TRUE(services().loop.tmrScreen().isActive());
    EXPECT_EQ(services().loop.tmrScreen().interval(), TriggerLoop::kFirstTickMs);
    EXPECT_EQ(services().programFolder, folder_);
    EXPECT_EQ(services().settings.filePath(), iniPath());
    EXPECT_TRUE(services().tray.isVisible());
    EXPECT_TRUE(main.linksText().isEmpty());
    auto *pb = child<QProgressBar>("pb");
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pb->minimum(), 0);
    EXPECT_EQ(pb->maximum(), 100);
    EXPECT_EQ(pb->value(), 0);
}

TEST_F(MainWindowTest, ClipboardStaysWhenLeavingItAloneAtStartIsOff)
{
    writeIni("[Main]\nClearClipboardOnLoad=0\n");
    setClipboardText(QStringLiteral("keep me"));
    makeMain();
    QCoreApplication::processEvents();
    EXPECT_EQ(clipboardText(), QStringLiteral("keep me"));
}

TEST_F(MainWindowTest, HidesToTrayAndComesBack)
{
    TfrmMain &main = makeMain();
    main.show();
    ASSERT_TRUE(WaitFor([&] { return main.isVisible(); }));

    child<QPushButton>("btnHide")->click();
    EXPECT_FALSE(main.isVisible());
    EXPECT_TRUE(services().tray.isVisible());

    emit services().tray.clicked();
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(main.isMinimized());

    // Minimising goes to the tray as well.
    main.showMinimized();
    EXPECT_TRUE(WaitFor([&] { return !main.isVisible(); }));
    main.ShowFromTray();
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(main.isMinimized());

    child<QAction>("MenuItemHide")->trigger();
    EXPECT_FALSE(main.isVisible());
}

TEST_F(MainWindowTest, HiddenStartHidesAtTheFirstTickAndOnlyThen)
{
    writeIni("[Methods]\nClipBoard=0\n");
    for (const bool hidden : {false, true}) {
        TfrmMain &main = makeMain(hidden ? QStringList{QStringLiteral("-h")} : QStringList{});
        main.show();  // as the program entry does
        ASSERT_TRUE(WaitFor([&] { return main.isVisible(); }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(main.isVisible()) << hidden;
        services().loop.tmrScreenTimer();
        EXPECT_EQ(main.isVisible(), !hidden) << hidden;
        // Shown from the tray, it stays.
        main.ShowFromTray();
        services().loop.tmrScreenTimer();
        EXPECT_TRUE(main.isVisible()) << hidden;
    }
}

// Runs a way out of the program inside the application's event loop; the
// code the loop ended with, -1 when it did not end.
int RunWayOut(const std::function<void()> &wayOut)
{
    QTimer::singleShot(0, wayOut);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    guard.start(15000);
    return QCoreApplication::exec();
}

TEST_F(MainWindowTest, EveryWayOutLeavesNoTrayIconAndNoTick)
{
    writeIni("[Methods]\nClipBoard=0\n[Updates]\nAuto=0\n");
    const std::pair<const char *, std::function<void(TfrmMain &)>> ways[] = {
        {"btnExit", [this](TfrmMain &) { child<QPushButton>("btnExit")->click(); }},
        {"MenuItemExit", [this](TfrmMain &) { child<QAction>("MenuItemExit")->trigger(); }},
        {"PopupMenuExit", [this](TfrmMain &) { child<QAction>("PopupMenuExit")->trigger(); }},
        {"close", [](TfrmMain &main) { main.close(); }},
        {"update hand-over", [this](TfrmMain &) { emit services().updates.endRequested(); }},
    };
    for (const auto &[name, wayOut] : ways) {
        TfrmMain &main = makeMain();
        main.setWebUploadAbort([] { return false; });
        TfrmUpdate update(services(), nullptr);
        main.show();
        ASSERT_TRUE(WaitFor([&] { return main.isVisible(); })) << name;
        ASSERT_TRUE(services().tray.isVisible()) << name;
        ASSERT_TRUE(services().loop.tmrScreen().isActive()) << name;

        EXPECT_EQ(RunWayOut([&, &act = wayOut] { act(main); }), 0) << name;
        EXPECT_FALSE(services().tray.isVisible()) << name;
        EXPECT_FALSE(services().loop.tmrScreen().isActive()) << name;
        services().loop.tmrScreenTimer();
        EXPECT_FALSE(services().loop.tmrScreen().isActive()) << name;
    }
}

TEST_F(MainWindowTest, LinksListCopiesAndClears)
{
    TfrmMain &main = makeMain();
    auto *memo = child<QPlainTextEdit>("Memo");
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->isReadOnly());
    // Scroll bars only when the links need them.
    main.show();
    ASSERT_TRUE(WaitFor([&] { return main.isVisible(); }));
    EXPECT_FALSE(memo->verticalScrollBar()->isVisible());
    EXPECT_FALSE(memo->horizontalScrollBar()->isVisible());
    for (int i = 0; i < 30; ++i)
        main.AppendLink(QStringLiteral("http://img.test/a/long-name-of-a-picture-%1-").arg(i).repeated(3));
    EXPECT_TRUE(WaitFor([&] { return memo->verticalScrollBar()->isVisible(); }, 5s));
    EXPECT_TRUE(memo->horizontalScrollBar()->isVisible());
    main.ClearLinks();

    main.AppendLink(QStringLiteral("http://img.test/1.jpg"));
    main.AppendLink(QStringLiteral("http://img.test/2.jpg"));
    child<QAction>("MemoCopy")->trigger();
    EXPECT_TRUE(WaitFor([] {
        return clipboardText() == QStringLiteral("http://img.test/1.jpg\nhttp://img.test/2.jpg");
    }, 2s)) << clipboardText().toStdString();
    EXPECT_FALSE(memo->textCursor().hasSelection());

    child<QAction>("MemoClear")->trigger();
    EXPECT_TRUE(main.linksText().isEmpty());

    // Copying an empty list leaves the clipboard alone.
    setClipboardText(QStringLiteral("someone else's text"));
    child<QAction>("MemoCopy")->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(clipboardText(), QStringLiteral("someone else's text"));

    main.AppendLink(QStringLiteral("x"));
    child<QPushButton>("btnClear")->click();
    EXPECT_TRUE(main.linksText().isEmpty());
}

// Publishes nothing; says at once that the stage is over.
class FinishedOutput : public IOutputStage {
public:
    void publish(const QString &file, int, std::function<void()> done) override
    {
        files << file;
        done();
    }
    QStringList files;
};

TEST_F(MainWindowTest, LanguageChoiceTranslatesAtOnceAndSurvivesRestart)
{
    installEnglish();
    writeIni(("[Main]\nTempFolder=" + folder_ + "\n").toUtf8());
    FinishedOutput output;
    TfrmMain &main = makeMain({}, {.output = &output});
    QMenu *languages = child<QMenu>("MenuItemLanguage");
    ASSERT_NE(languages, nullptr);
    ASSERT_EQ(languages->actions().size(), 2);
    EXPECT_EQ(checkedItems(languages), QStringList{"LanguageMenuItem0"});
    EXPECT_EQ(child<QPushButton>("btnHide")->text(), QStringLiteral("спрятать в трей"));

    int announced = 0;
    QObject::connect(&services().languages, &Languages::changed, [&] { ++announced; });
    TfrmAbout about(services(), nullptr);
    languages->actions().at(1)->trigger();

    EXPECT_EQ(announced, 1);
    EXPECT_EQ(checkedItems(languages), QStringList{"LanguageMenuItem1"});
    EXPECT_EQ(store().read(keys::MainLanguage), 1);
    EXPECT_EQ(child<QAction>("MenuItemExit")->text(), QStringLiteral("Exit"));
    EXPECT_EQ(child<QMenu>("MenuItemParameters")->title(), QStringLiteral("Options"));
    EXPECT_EQ(child<QPushButton>("btnHide")->text(), QStringLiteral("hide to tray"));
    EXPECT_EQ(child<QLabel>("SkinShadowLabel")->text(), QStringLiteral("Links to the image:"));
    EXPECT_EQ(main.windowTitle(), kCaption);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(about.findChild<QLabel *>("VLabel")->text(),
              QStringLiteral("Version: " PICTORUM_VERSION));

    // The next balloon of the trigger loop is in the new language.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QGuiApplication::clipboard()->setImage(picture);
    ASSERT_TRUE(WaitFor([&] { return platform_->clipboard->hasImage(); }, 2s));
    services().loop.tmrScreenTimer();
    ASSERT_TRUE(WaitFor([&] { return !output.files.isEmpty(); }));
    EXPECT_EQ(services().tray.lastBalloon().title, QStringLiteral("Clipboard"));
    EXPECT_EQ(services().tray.lastBalloon().text, QStringLiteral("Taking the image from the clipboard"));
    EXPECT_TRUE(QFile::exists(output.files.first())) << output.files.first().toStdString();

    // A new start comes up in English with the same item checked.
    TfrmMain &again = makeMain();
    languages = child<QMenu>("MenuItemLanguage");
    EXPECT_EQ(checkedItems(languages), QStringList{"LanguageMenuItem1"});
    EXPECT_EQ(child<QPushButton>("btnExit")->text(), QStringLiteral("exit"));
    EXPECT_EQ(TextConstant("TEXT_TI_DTSTART_TITLE"), QStringLiteral("Desktop capture"));

    // Back to the built-in language.
    languages->actions().at(0)->trigger();
    EXPECT_EQ(child<QPushButton>("btnExit")->text(), QStringLiteral("выход"));
    EXPECT_EQ(TextConstant("TEXT_TI_DTSTART_TITLE"), QStringLiteral("Захват изображения рабочего стола"));
    EXPECT_EQ(again.windowTitle(), kCaption);
}

TEST_F(MainWindowTest, StoredLanguagePastTheListChecksNothingAndKeepsRussian)
{
    installEnglish();
    writeIni("[Main]\nLanguage=5\n");
    makeMain();
    EXPECT_TRUE(checkedItems(child<QMenu>("MenuItemLanguage")).isEmpty());
    EXPECT_EQ(child<QPushButton>("btnHide")->text(), QStringLiteral("спрятать в трей"));
    EXPECT_EQ(TextConstant("TEXT_VERSION"), QStringLiteral("Версия:"));
}

// Opens through the menu item, looks at the timer while the dialog is up.
struct DuringDialog {
    bool timerActive = true;
    bool shown = false;
    QString pending;
};

DuringDialog OpenAndLook(Services &services, QAction *item, QDialog &dialog)
{
    DuringDialog seen;
    QTimer::singleShot(50, &dialog, [&] {
        seen.shown = dialog.isVisible();
        seen.timerActive = services.loop.tmrScreen().isActive();
        seen.pending = services.loop.pendingSnapshot();
        dialog.accept();
    });
    item->trigger();
    return seen;
}

TEST_F(MainWindowTest, PausedDialogsStopTheTimerAndRestoreIt)
{
    TfrmMain &main = makeMain();
    const std::pair<const char *, const char *> dialogs[] = {
        {"MenuItemWebScreenshot", "TfrmWebScrn"},
        {"MenuItemSettings", "TfrmSettings"},
        {"MenuItemUpdates", "TfrmUpdate"},
    };
    for (const auto &[item, name] : dialogs) {
        // Stand-ins for the dialogs of the other units.
        QDialog dialog;
        dialog.setObjectName(QString::fromLatin1(name));
        MainDialogs dialogs;
        (std::string(name) == "TfrmWebScrn" ? dialogs.webScreenshot
         : std::string(name) == "TfrmSettings" ? dialogs.settings
                                               : dialogs.update) = &dialog;
        main.setDialogs(dialogs);
        services().loop.setPendingSnapshot(QStringLiteral("/tmp/waiting.jpg"));

        ASSERT_TRUE(services().loop.tmrScreen().isActive());
        DuringDialog seen = OpenAndLook(services(), child<QAction>(item), dialog);
        EXPECT_TRUE(seen.shown) << name;
        EXPECT_FALSE(seen.timerActive) << name;
        EXPECT_TRUE(seen.pending.isEmpty()) << name;
        EXPECT_TRUE(services().loop.tmrScreen().isActive()) << name;

        // A timer that was off stays off.
        services().loop.tmrScreen().stop();
        seen = OpenAndLook(services(), child<QAction>(item), dialog);
        EXPECT_TRUE(seen.shown) << name;
        EXPECT_FALSE(services().loop.tmrScreen().isActive()) << name;
        services().loop.tmrScreen().start();
    }
}

TEST_F(MainWindowTest, AboutBoxLeavesTheTimerRunning)
{
    TfrmMain &main = makeMain();
    TfrmAbout about(services(), nullptr);
    main.setDialogs({.about = &about});
    DuringDialog seen = OpenAndLook(services(), child<QAction>("MenuItemAbout"), about);
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.timerActive);
    EXPECT_TRUE(services().loop.tmrScreen().isActive());
}

TEST_F(MainWindowTest, CloseDuringAWebUploadAbortsItStaysOpenAndCapturingGoesOn)
{
    // An image host that takes the upload and never answers.
    test::PeerProcess host{"http_peer.py", {"--mode", "hang"}};
    ASSERT_GT(host.port(), 0);
    qputenv("PICTORUM_IMAGESHACK_URL", host.url().toUtf8());
    const QString shots = folder_ + QStringLiteral("shots/");
    ASSERT_TRUE(QDir().mkpath(shots));
    writeIni(QStringLiteral("[Main]\nTempFolder=%1\nClearClipboardOnLoad=0\n[Methods]\nClipBoard=0\n"
                            "[Kartinex]\nEnabled=0\n[Updates]\nAuto=0\n")
                 .arg(shots)
                 .toUtf8());
    TfrmMain &main = makeMain();
    main.show();
    bool sending = false;
    QObject::connect(&services().publisher, &Publisher::progress, &main, [&](qint64 sent, qint64) {
        sending = sending || sent > 0;
    });
    services().loop.requestTrigger(RequestedTrigger{Capture::Desktop});
    services().loop.tmrScreenTimer();
    ASSERT_TRUE(QFileInfo::exists(shots + QStringLiteral("0.jpg")));
    ASSERT_TRUE(WaitFor([&] { return sending; }, 20s)) << "the upload did not start";

    EXPECT_FALSE(main.close());
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(services().tray.isVisible());
    EXPECT_TRUE(WaitFor([&] { return !services().publisher.running(); }, 20s)) << "the upload was not aborted";
    // The loop still runs: the next request gives the next file.
    EXPECT_TRUE(services().loop.tmrScreen().isActive());
    services().loop.requestTrigger(RequestedTrigger{Capture::Desktop});
    EXPECT_TRUE(WaitFor([&] { return QFileInfo(shots + QStringLiteral("1.jpg")).size() > 0; }, 20s));
}

TEST_F(MainWindowTest, UploadGaugeFollowsBytesSent)
{
    TfrmMain &main = makeMain();
    auto *pb = child<QProgressBar>("pb");
    main.UploadWorkBegin(5000);
    EXPECT_EQ(pb->maximum(), 5000);
    EXPECT_EQ(pb->value(), 0);
    main.UploadWork(1234);
    EXPECT_EQ(pb->value(), 1234);
    main.UploadWorkEnd();
    EXPECT_EQ(pb->value(), 0);
    // Past the range of the gauge the bytes are shown in kilobytes.
    main.UploadWorkBegin(qint64(6) << 30);
    main.UploadWork(qint64(3) << 30);
    EXPECT_EQ(pb->value(), pb->maximum() / 2);
}

void ClickAt(QWidget *widget, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
}

TEST_F(MainWindowTest, AboutBoxShowsVersionAndOpensItsLinksWithTheShell)
{
    TfrmMain &main = makeMain();
    TfrmLoader loader(main.windowTitle());
    TfrmAbout about(services(), &loader);
    EXPECT_EQ(loader.progressText(), QStringLiteral("инициализация форм..."));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("О программе"));
    EXPECT_EQ(about.size(), QSize(244, 140));
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    auto *name = about.findChild<QLabel *>("SkinShadowLabel");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Pictorum"));
    EXPECT_TRUE(name->font().bold());
    EXPECT_EQ(about.findChild<QLabel *>("VLabel")->text(), QStringLiteral("Версия: " PICTORUM_VERSION));

    about.show();
    ASSERT_TRUE(WaitFor([&] { return about.isVisible(); }));
    const QStringList addresses{TfrmAbout::SiteAddress(), TfrmAbout::MailAddress(),
                                TfrmAbout::KartinexAddress()};
    for (int i = 0; i < 3; ++i) {
        auto *link = about.findChild<QLabel *>(QStringLiteral("SkinLinkLabel%1").arg(i + 1));
        ASSERT_NE(link, nullptr);
        ClickAt(link, QPoint(4, link->height() / 2));
        ASSERT_EQ(shell_->opened.size(), i + 1) << i;
        EXPECT_EQ(shell_->opened.last(), addresses.at(i));
    }
    EXPECT_TRUE(TfrmAbout::MailAddress().startsWith(QLatin1String("mailto:")));
}

TEST_F(MainWindowTest, SplashCaptionFollowsTheMainWindow)
{
    TfrmMain &main = makeMain();
    TfrmLoader loader(main.windowTitle());
    EXPECT_EQ(loader.windowTitle(), kCaption + QStringLiteral(" - загрузка..."));
    auto *gauge = loader.findChild<QProgressBar *>("SkinAnimateGauge");
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->minimum(), 0);
    EXPECT_EQ(gauge->maximum(), 0);
    loader.setProgressText(QStringLiteral("загрузка параметров..."));
    EXPECT_EQ(loader.progressText(), QStringLiteral("загрузка параметров..."));
}

TEST_F(MainWindowTest, TrayBalloonKeepsWhatTheTrayKeepsAndAnimationCycles)
{
    TfrmMain &main = makeMain();
    TrayIcon &tray = services().tray;
    tray.showBalloon(QString(80, QLatin1Char('t')), QString(300, QLatin1Char('x')), BalloonIcon::Error);
    EXPECT_EQ(tray.lastBalloon().title.size(), TrayIcon::kMaxTitleLength);
    EXPECT_EQ(tray.lastBalloon().text.size(), TrayIcon::kMaxTextLength);
    EXPECT_EQ(tray.lastBalloon().icon, BalloonIcon::Error);

    const qint64 resting = tray.icon().icon().cacheKey();
    tray.setAnimated(true);
    EXPECT_TRUE(WaitFor([&] { return tray.icon().icon().cacheKey() != resting; }, 3s));
    tray.setAnimated(false);
    EXPECT_FALSE(tray.isAnimated());
}

} // namespace
} // namespace pictorum::testing
