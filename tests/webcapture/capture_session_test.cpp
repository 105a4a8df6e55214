// The capture session without a window: what it does when there is no
// browser engine, when the time limit gives a page up and the page speaks
// up later, and when a page navigates again or draws nothing while it is
// captured. The page is played by the test: the real one is a widget of the
// engine's module, which a window-free program cannot show; the dialog's
// tests capture real pages.
#include "output/snapshot_files.h"
#include "settings/settings_store.h"
#include "support/wait.h"
#include "webcapture/capture_session.h"
#include "webengine/web_page.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <optional>
#include <utility>

namespace pictorum::testing {
namespace {

using State = WebCaptureSession::State;

class PlayedPage final : public WebPage {
public:
    QWidget *widget() override { return nullptr; }
    void load(const QUrl &url) override { url_ = url; }
    QUrl url() const override { return url_; }
    void setLoadStarted(std::function<void(const QUrl &)> handler) override { started_ = std::move(handler); }
    void setLoadFinished(std::function<void(bool)> handler) override { finished_ = std::move(handler); }
    QString loadError() const override { return error_; }
    void runJavaScript(const QString &, std::function<void(const QVariant &)>) override {}
    void setHostOptions(const WebHostOptions &) override {}
    void stop() override { ++stops_; }
    void renderViewport(int, std::function<void(const QImage &)> done) override
    {
        draw_ = std::move(done);
        ++draws_;
    }

    // What the engine would report.
    void navigate(const QString &address)
    {
        url_ = QUrl(address);
        started_(url_);
    }
    void complete() { finished_(true); }
    // The engine's own page for a site that never answered.
    void fail(const QString &error)
    {
        error_ = error;
        finished_(false);
    }
    void draw(const QImage &image) { std::exchange(draw_, {})(image); }

    int stops_ = 0;
    int draws_ = 0;

private:
    QUrl url_;
    QString error_;
    std::function<void(const QUrl &)> started_;
    std::function<void(bool)> finished_;
    std::function<void(const QImage &)> draw_;
};

class Host final : public WebCaptureSession::Host {
public:
    std::unique_ptr<WebPage> createPage() override
    {
        if (!engine)
            return nullptr;
        auto page = std::make_unique<PlayedPage>();
        this->page = page.get();
        ++pages;
        return page;
    }
    void showPage(QSize) override {}
    void hidePage() override { ++hides; }
    void pageReleased() override
    {
        page = nullptr;
        ++releases;
    }
    QString chooseFile() override { return {}; }

    bool engine = true;
    PlayedPage *page = nullptr;
    int pages = 0;
    int hides = 0;
    int releases = 0;
};

struct Ended {
    bool completed;
    QString file;
};

class CaptureSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        QDir().mkpath(shots_);
        settings_.write(keys::MainTempFolder, shots_);
        QObject::connect(&session_, &WebCaptureSession::stateChanged, [this](State s) { states_.push_back(s); });
        QObject::connect(&session_, &WebCaptureSession::logCleared, [this] { log_.clear(); });
        QObject::connect(&session_, &WebCaptureSession::logRow, [this](const char *key) { log_ << key; });
        QObject::connect(&session_, &WebCaptureSession::finished,
                         [this](bool completed, const QString &file) { ended_ = Ended{completed, file}; });
        QObject::connect(&session_, &WebCaptureSession::noAnswer,
                         [this](const QString &address, const QString &) { noAnswer_ << address; });
    }

    // Processes events until the capture has ended or 30 s have passed.
    bool waitForEnd()
    {
        return WaitFor([&] { return ended_.has_value(); }, 30s);
    }

    bool nothingStored() const { return pending_.isEmpty() && QDir(shots_).isEmpty(); }

    QTemporaryDir dir_;
    QString shots_ = dir_.path() + QStringLiteral("/shots/");
    SettingsStore settings_{dir_.path() + QStringLiteral("/pictorum.ini"), dir_.path() + QLatin1Char('/'), nullptr};
    JpegEncoder encoder_{1};
    SnapshotNamer namer_{[this] { return settings_.read(keys::MainTempFolder); }};
    QString pending_;
    Host host_;
    WebCaptureSession session_{settings_,
                               {encoder_, namer_, [this](const QString &file) { pending_ = file; },
                                [this] { pending_.clear(); }},
                               host_};
    std::vector<State> states_;
    QStringList log_;
    QStringList noAnswer_;
    std::optional<Ended> ended_;
};

TEST_F(CaptureSessionTest, WithoutTheBrowserEngineACaptureEndsAtOnceAndCanBeStartedAgain)
{
    host_.engine = false;
    session_.start(QStringLiteral("http://127.0.0.1:9/"), false, true);
    ASSERT_TRUE(ended_.has_value());
    EXPECT_FALSE(ended_->completed);
    EXPECT_EQ(session_.state(), State::Idle);
    EXPECT_TRUE(states_.empty());
    EXPECT_EQ(session_.page(), nullptr);
    EXPECT_TRUE(nothingStored());

    // The engine is tried again at the next start.
    host_.engine = true;
    session_.start(QStringLiteral("http://127.0.0.1:9/"), false, true);
    EXPECT_EQ(session_.state(), State::Starting);
    EXPECT_NE(session_.page(), nullptr);
}

TEST_F(CaptureSessionTest, APageGivenUpAtTheTimeLimitIsIgnoredWhenItReportsLater)
{
    session_.setLoadTimeLimit(200);
    session_.start(QStringLiteral("http://127.0.0.1:9/"), false, true);
    ASSERT_EQ(session_.state(), State::Starting);
    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(ended_->completed);
    EXPECT_EQ(session_.state(), State::Idle);
    EXPECT_EQ(host_.page->stops_, 1);
    EXPECT_EQ(host_.hides, 1);
    // Said in the log and to the window: the site never answered.
    EXPECT_EQ(log_, QStringList{"TEXT_WSCRN_NOANSWER"});
    EXPECT_EQ(noAnswer_, QStringList{"http://127.0.0.1:9/"});

    ended_.reset();
    host_.page->navigate(QStringLiteral("http://127.0.0.1:9/"));
    host_.page->complete();
    EXPECT_EQ(session_.state(), State::Idle);
    EXPECT_EQ(log_, QStringList{"TEXT_WSCRN_NOANSWER"});
    EXPECT_EQ(host_.page->draws_, 0);
    EXPECT_FALSE(ended_.has_value());
    EXPECT_TRUE(nothingStored());
}

TEST(WebAddressTest, AnAddressWithoutASchemeGetsHttpAsInAnAddressBar)
{
    const std::pair<const char *, const char *> cases[] = {
        {"localhost:8001", "http://localhost:8001"},
        {"localhost:8001/a/b?c=1", "http://localhost:8001/a/b?c=1"},
        {"www.example.com", "http://www.example.com"},
        {"  example.com/page  ", "http://example.com/page"},
        {"127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://example.com/", "http://example.com/"},
        {"HTTPS://example.com/", "https://example.com/"},
        {"about:blank", "about:blank"},
        {"javascript:alert(1)", "javascript:alert(1)"},
        {"file:///etc/passwd", "file:///etc/passwd"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
    };
    for (const auto &[typed, loaded] : cases)
        EXPECT_EQ(WebCaptureSession::WebAddressOf(QString::fromLatin1(typed)).toString(), QString::fromLatin1(loaded))
            << typed;
}

TEST_F(CaptureSessionTest, AnAddressThatIsNoWebPageIsRefusedWithARowAndStartsNothing)
{
    for (const char *address : {"javascript:alert(1)", "file:///etc/passwd", "mailto:someone@example.com", "   ",
                                "http://"}) {
        ended_.reset();
        session_.start(QString::fromLatin1(address), false, true);
        ASSERT_TRUE(ended_.has_value()) << address;
        EXPECT_FALSE(ended_->completed) << address;
        EXPECT_EQ(log_, QStringList{"TEXT_WSCRN_ADDRESSREFUSED"}) << address;
        EXPECT_EQ(session_.state(), State::Idle);
    }
    EXPECT_EQ(host_.pages, 0);
    EXPECT_TRUE(noAnswer_.isEmpty());
    EXPECT_TRUE(nothingStored());
}

TEST_F(CaptureSessionTest, ASiteThatNeverAnsweredEndsWithARowAndAWordStoringNothing)
{
    session_.start(QStringLiteral("localhost:9"), false, true);
    ASSERT_NE(host_.page, nullptr);
    EXPECT_EQ(host_.page->url(), QUrl(QStringLiteral("http://localhost:9")));
    host_.page->navigate(QStringLiteral("http://localhost:9/"));
    host_.page->fail(QStringLiteral("net::ERR_CONNECTION_REFUSED"));
    ASSERT_TRUE(ended_.has_value());
    EXPECT_FALSE(ended_->completed);
    EXPECT_EQ(log_, (QStringList{"TEXT_WSCRN_DOWNLOADINGPAGE", "TEXT_WSCRN_NOANSWER"}));
    EXPECT_EQ(noAnswer_, QStringList{"http://localhost:9"});
    EXPECT_EQ(host_.page->draws_, 0);
    EXPECT_EQ(session_.state(), State::Idle);
    EXPECT_TRUE(nothingStored());

    // An error page the server sent itself is a page like any other.
    ended_.reset();
    session_.start(QStringLiteral("http://localhost:9/missing"), false, true);
    host_.page->navigate(QStringLiteral("http://localhost:9/missing"));
    host_.page->fail(QString());
    EXPECT_EQ(session_.state(), State::Capturing);
    EXPECT_EQ(host_.page->draws_, 1);
    EXPECT_EQ(noAnswer_.size(), 1);
}

TEST_F(CaptureSessionTest, ANavigationOfACompletedPageIsNoNewCaptureAndANullDrawingEndsItWithoutAFile)
{
    session_.start(QStringLiteral("http://127.0.0.1:9/a"), true, false);
    PlayedPage &page = *host_.page;
    page.navigate(QStringLiteral("http://127.0.0.1:9/a"));
    page.complete();
    ASSERT_EQ(session_.state(), State::Capturing);
    const QStringList rows{"TEXT_WSCRN_DOWNLOADINGPAGE", "TEXT_WSCRN_DOWNLOADCOMPLETECREATINGSCREENSHOT"};
    EXPECT_EQ(log_, rows);

    // A script of the finished page moves on while it is drawn.
    page.navigate(QStringLiteral("http://127.0.0.1:9/b"));
    page.complete();
    EXPECT_EQ(session_.state(), State::Capturing);
    EXPECT_EQ(log_, rows);
    EXPECT_EQ(page.draws_, 1);
    // The page stays while it is needed.
    session_.releasePage();
    EXPECT_EQ(host_.releases, 0);

    page.draw(QImage());
    ASSERT_TRUE(ended_.has_value());
    EXPECT_TRUE(ended_->completed);
    EXPECT_TRUE(ended_->file.isEmpty());
    EXPECT_EQ(states_, (std::vector<State>{State::Starting, State::Loading, State::Capturing, State::Idle}));
    EXPECT_EQ(log_, rows);
    EXPECT_TRUE(nothingStored());

    session_.releasePage();
    EXPECT_EQ(host_.releases, 1);
    EXPECT_EQ(session_.page(), nullptr);
    session_.start(QStringLiteral("http://127.0.0.1:9/a"), true, false);
    EXPECT_EQ(host_.pages, 2);
}

} // namespace
} // namespace pictorum::testing
