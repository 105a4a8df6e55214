// The banner of the main window against a page served on loopback: the
// right body id brings the browser up, anything else leaves the picture.
// The page runs in a helper process whose pictures the banner shows.
#include "shell_fixture.h"

#include "ui/web/helper_web_page.h"

#include <QLabel>
#include <QMouseEvent>

namespace pictorum::testing {
namespace {

// Taller than the banner, so that scroll bars would take room if shown.
const QByteArray kBannerPage =
    "<html><body id=\"PictorumBannerBody\" style=\"margin:0\""
    " onclick=\"this.style.background='rgb(0,0,200)'\">"
    "<p id=\"words\">Pictorum banner</p><div style=\"height:300px\"></div></body></html>";

class BannerTest : public ShellTest {
protected:
    // Shows the window and waits for the verdict on the page.
    std::optional<bool> showAndCheck(TfrmMain &main)
    {
        std::optional<bool> verdict;
        const auto connection =
            QObject::connect(&main, &TfrmMain::bannerChecked, &main, [&](bool online) { verdict = online; });
        main.show();
        WaitFor([&] { return verdict.has_value(); }, 30s);
        QObject::disconnect(connection);
        return verdict;
    }

    QVariant evaluate(WebPage *page, const QString &script)
    {
        QVariant result;
        bool done = false;
        page->runJavaScript(script, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        WaitFor([&] { return done; }, 10s);
        return result;
    }
};

TEST_F(BannerTest, PageWithTheBannerBodyIdShowsTheBrowser)
{
    BannerServer server(kBannerPage);
    qputenv("PICTORUM_SITE_URL", (server.url() + "/").toUtf8());
    TfrmMain &main = makeMain();
    EXPECT_EQ(main.bannerPage(), nullptr);  // nothing before the window is shown

    const std::optional<bool> verdict = showAndCheck(main);
    ASSERT_TRUE(verdict.has_value());
    EXPECT_TRUE(*verdict);
    EXPECT_TRUE(main.bannerOnline());
    EXPECT_TRUE(server.paths().contains(QStringLiteral("/downloads/pictorum/index.php")));
    EXPECT_TRUE(child<QLabel>("BannerOffline")->isHidden());

    // The banner's host: no menu, no scroll bars, no text selection.
    WebPage *page = main.bannerPage();
    QWidget *view = page->widget();
    EXPECT_EQ(view->parentWidget()->objectName(), QStringLiteral("BannerPanel"));
    EXPECT_EQ(view->size(), QSize(468, 60));
    EXPECT_EQ(view->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(evaluate(page, QStringLiteral("window.innerWidth - document.documentElement.clientWidth")).toInt(),
              0);
    EXPECT_EQ(evaluate(page, QStringLiteral("getComputedStyle(document.getElementById('words')).userSelect"))
                  .toString(),
              QStringLiteral("none"));

    // The view shows the helper's pictures of the page and hands clicks on to it.
    auto *helper = static_cast<HelperWebPage *>(page);
    ASSERT_TRUE(WaitFor([&] { return !helper->picture().isNull(); }, 20s));
    EXPECT_EQ(helper->picture().size(), QSize(468, 60));
    EXPECT_EQ(helper->picture().pixel(400, 50), qRgb(255, 255, 255));
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, QPointF(400, 50), view->mapToGlobal(QPointF(400, 50)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &click);
    }
    EXPECT_TRUE(WaitFor([&] { return helper->picture().pixel(400, 50) == qRgb(0, 0, 200); }, 20s));
}

TEST_F(BannerTest, ABannerWhoseBrowserProcessDiesFallsBackToTheOfflinePicture)
{
    BannerServer server(kBannerPage);
    qputenv("PICTORUM_SITE_URL", server.url().toUtf8());
    TfrmMain &main = makeMain();
    const std::optional<bool> verdict = showAndCheck(main);
    ASSERT_TRUE(verdict.value_or(false));
    const qint64 helper = static_cast<HelperWebPage *>(main.bannerPage())->processId();
    ASSERT_GT(helper, 0);
    ::kill(pid_t(helper), SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return main.bannerPage() == nullptr && !ProcessExists(helper); }, 20s));
    EXPECT_FALSE(main.bannerOnline());
    EXPECT_TRUE(child<QLabel>("BannerOffline")->isVisible());
}

TEST_F(BannerTest, WrongBodyIdKeepsTheOfflinePictureWhichOpensTheDownloadPage)
{
    BannerServer server("<html><body id=\"SomethingElse\">not a banner</body></html>");
    qputenv("PICTORUM_SITE_URL", server.url().toUtf8());
    TfrmMain &main = makeMain();
    const std::optional<bool> verdict = showAndCheck(main);
    ASSERT_TRUE(verdict.has_value());
    EXPECT_FALSE(*verdict);
    EXPECT_FALSE(main.bannerOnline());
    auto *offline = child<QLabel>("BannerOffline");
    EXPECT_TRUE(offline->isVisible());
    EXPECT_TRUE(main.bannerPage()->widget()->isHidden());
    EXPECT_FALSE(offline->pixmap().isNull());

    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 20), offline->mapToGlobal(QPointF(20, 20)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(offline, &release);
    ASSERT_EQ(shell_->opened.size(), 1);
    EXPECT_EQ(shell_->opened.first(), server.url() + QStringLiteral("/downloads/pictorum.html"));
    EXPECT_EQ(shell_->folders.first(), folder_);
}

TEST_F(BannerTest, UnreachableSiteKeepsTheOfflinePicture)
{
    QString url;
    {
        BannerServer closed("");
        url = closed.url();  // the port is free again once the server is gone
    }
    qputenv("PICTORUM_SITE_URL", url.toUtf8());
    TfrmMain &main = makeMain();
    const std::optional<bool> verdict = showAndCheck(main);
    ASSERT_TRUE(verdict.has_value());
    EXPECT_FALSE(*verdict);
    EXPECT_TRUE(child<QLabel>("BannerOffline")->isVisible());
}

TEST_F(BannerTest, NoSiteMeansNoBrowserAtAll)
{
    qputenv("PICTORUM_SITE_URL", "");
    TfrmMain &main = makeMain();
    main.show();
    WaitFor([&] { return main.isVisible(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(main.bannerPage(), nullptr);
    EXPECT_TRUE(child<QLabel>("BannerOffline")->isVisible());
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(child<QLabel>("BannerOffline"), &release);
    EXPECT_TRUE(shell_->opened.isEmpty());
}

TEST_F(BannerTest, HiddenStartStartsNoEngineUntilShownAndTheTrayEndsItAgain)
{
    BannerServer server(kBannerPage);
    qputenv("PICTORUM_SITE_URL", server.url().toUtf8());
    TfrmMain &main = makeMain({QStringLiteral("-h")});
    main.show();  // as the program entry does; the first tick hides it
    WaitFor([&] { return main.isVisible(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(main.bannerPage(), nullptr);
    EXPECT_TRUE(server.paths().isEmpty());

    main.HideToTray();
    std::optional<bool> verdict;
    QObject::connect(&main, &TfrmMain::bannerChecked, &main, [&](bool online) { verdict = online; });
    main.ShowFromTray();
    ASSERT_NE(main.bannerPage(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return verdict.has_value(); }, 30s));
    EXPECT_TRUE(main.bannerOnline());
    // The engine is the helper's, never the program's, and goes with the window.
    const qint64 helper = static_cast<HelperWebPage *>(main.bannerPage())->processId();
    EXPECT_TRUE(WebEngineMapped(helper));
    EXPECT_FALSE(WebEngineMapped(QCoreApplication::applicationPid()));
    main.HideToTray();
    EXPECT_TRUE(WaitFor([&] { return main.bannerPage() == nullptr && !ProcessExists(helper); }, 20s));
    EXPECT_FALSE(child<QLabel>("BannerOffline")->isHidden());
}

} // namespace
} // namespace pictorum::testing
