// The banner of the main window against a page served on loopback: the
// right body id brings the browser up, anything else leaves the picture.
#include "shell_fixture.h"

#include "webcapture/UContainer.h"

#include <QLabel>
#include <QWebEnginePage>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QMouseEvent>

namespace pictorum::testing {
namespace {

const QByteArray kBannerPage =
    "<html><body id=\"PictorumBannerBody\" style=\"margin:0\">"
    "<p id=\"words\">Pictorum banner</p></body></html>";

class BannerTest : public ShellTest {
protected:
    // Shows the window and waits for the verdict on the page.
    std::optional<bool> showAndCheck(TfrmMain &main)
    {
        std::optional<bool> verdict;
        QObject::connect(&main, &TfrmMain::bannerChecked, &main, [&](bool online) { verdict = online; });
        main.show();
        WaitFor([&] { return verdict.has_value(); }, 30000);
        return verdict;
    }

    QVariant evaluate(QWebEngineView *view, const QString &script)
    {
        QVariant result;
        bool done = false;
        view->page()->runJavaScript(script, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        WaitFor([&] { return done; }, 10000);
        return result;
    }
};

TEST_F(BannerTest, PageWithTheBannerBodyIdShowsTheBrowser)
{
    BannerServer server(kBannerPage);
    qputenv("PICTORUM_SITE_URL", (server.url() + "/").toUtf8());
    TfrmMain &main = makeMain();
    EXPECT_EQ(main.bannerBrowser(), nullptr);  // nothing before the window is shown

    const std::optional<bool> verdict = showAndCheck(main);
    ASSERT_TRUE(verdict.has_value());
    EXPECT_TRUE(*verdict);
    EXPECT_TRUE(main.bannerOnline());
    EXPECT_TRUE(server.paths().contains(QStringLiteral("/downloads/pictorum/index.php")));
    EXPECT_TRUE(child<QLabel>("BannerOffline")->isHidden());

    // The banner's host: no menu, no scroll bars, no text selection.
    QWebEngineView *view = main.bannerBrowser();
    EXPECT_EQ(view->size(), QSize(468, 60));
    EXPECT_EQ(view->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_FALSE(view->settings()->testAttribute(QWebEngineSettings::ShowScrollBars));
    EXPECT_EQ(evaluate(view, QStringLiteral("getComputedStyle(document.getElementById('words')).userSelect"))
                  .toString(),
              QStringLiteral("none"));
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
    EXPECT_TRUE(main.bannerBrowser()->isHidden());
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
    EXPECT_EQ(main.bannerBrowser(), nullptr);
    EXPECT_TRUE(child<QLabel>("BannerOffline")->isVisible());
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(child<QLabel>("BannerOffline"), &release);
    EXPECT_TRUE(shell_->opened.isEmpty());
}

TEST_F(BannerTest, HiddenStartLeavesTheWebEngineAloneUntilShownFromTheTray)
{
    BannerServer server(kBannerPage);
    qputenv("PICTORUM_SITE_URL", server.url().toUtf8());
    TfrmMain &main = makeMain({QStringLiteral("-h")});
    main.show();  // as the program entry does; the first tick hides it
    WaitFor([&] { return main.isVisible(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(main.bannerBrowser(), nullptr);
    EXPECT_TRUE(server.paths().isEmpty());

    main.HideToTray();
    std::optional<bool> verdict;
    QObject::connect(&main, &TfrmMain::bannerChecked, &main, [&](bool online) { verdict = online; });
    main.ShowFromTray();
    ASSERT_NE(main.bannerBrowser(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return verdict.has_value(); }, 30000));
    EXPECT_TRUE(main.bannerOnline());
}

TEST(BrowserHostTest, NeedsABrowser)
{
    EXPECT_THROW(TWBContainer(nullptr), std::logic_error);
    EXPECT_THROW(TNulWBContainer(nullptr), std::logic_error);
}

TEST(BrowserHostTest, OptionsReachTheViewAndComeBackOff)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test desktop";
    QWebEngineView view;
    {
        TWBContainer host(&view);
        EXPECT_EQ(view.contextMenuPolicy(), Qt::DefaultContextMenu);
        EXPECT_TRUE(view.page()->scripts().find(TWBContainer::kHostScriptName).isEmpty());

        host.CustomContextMenu = true;
        host.ScrollBarsVisible = false;
        host.HostStyleSheet = QStringLiteral("body { color: red; }");
        host.Apply();
        EXPECT_EQ(view.contextMenuPolicy(), Qt::CustomContextMenu);
        EXPECT_FALSE(view.settings()->testAttribute(QWebEngineSettings::ShowScrollBars));
        EXPECT_EQ(view.page()->scripts().find(TWBContainer::kHostScriptName).size(), 1);
        EXPECT_FALSE(host.HostCss().contains(QLatin1String("user-select")));
        host.TextSelectable = false;
        EXPECT_TRUE(host.HostCss().contains(QLatin1String("user-select: none")));
        EXPECT_TRUE(host.HostCss().contains(QLatin1String("color: red")));
    }
    // Gone with its host.
    EXPECT_EQ(view.contextMenuPolicy(), Qt::DefaultContextMenu);
    EXPECT_TRUE(view.settings()->testAttribute(QWebEngineSettings::ShowScrollBars));
    EXPECT_TRUE(view.page()->scripts().find(TWBContainer::kHostScriptName).isEmpty());
}

} // namespace
} // namespace pictorum::testing
