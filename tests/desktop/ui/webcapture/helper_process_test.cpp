// The browser engine of a website capture runs in a helper process: the
// program's own memory never holds it, the helper ends when the dialog
// closes, and a helper that dies or stops answering ends the capture with a
// log row while the dialog stays usable and the next capture starts another.
#include "webcapture_fixture.h"

#include "core/texts.h"
#include "support/engine_maps.h"
#include "ui/web/helper_web_page.h"

#include <csignal>

namespace pictorum::testing {
namespace {

const QByteArray kBluePage = "<!DOCTYPE html><html><body style=\"margin:0;background:rgb(0,0,200)\">"
                             "<div style=\"height:300px\"></div></body></html>";

class HelperProcessTest : public WebCaptureTest {
protected:
    HelperWebPage *helperPage() const { return dynamic_cast<HelperWebPage *>(dialog_->session().page()); }
};

TEST_F(HelperProcessTest, TheEngineRunsInAHelperThatEndsWhenTheDialogCloses)
{
    server_.html(QStringLiteral("/"), kBluePage);
    writeIni("[WebSiteScreenshot]\nWebSiteWidth=800\nWebSiteHeightAutoThreshold=600\n");
    TfrmWebScrn &dialog = makeDialog();
    qint64 helper = 0;
    bool helperHeldTheEngine = false;
    QObject::connect(&dialog.session(), &WebCaptureSession::stateChanged, [&](WebCaptureSession::State state) {
        if (state == WebCaptureSession::State::Capturing && helperPage()) {
            helper = helperPage()->processId();
            helperHeldTheEngine = WebEngineMapped(helper);
        }
    });
    const QString file = capture(server_.url(), false);
    ASSERT_FALSE(file.isEmpty());
    EXPECT_GT(helper, 0);
    EXPECT_TRUE(helperHeldTheEngine);
    EXPECT_FALSE(WebEngineMapped(QCoreApplication::applicationPid()));
    // Into the program the dialog closes after the capture, and its helper goes.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(WaitFor([&] { return dialog.session().page() == nullptr && !ProcessExists(helper); }, 20s));
    EXPECT_FALSE(WebEngineMapped(QCoreApplication::applicationPid()));
}

TEST_F(HelperProcessTest, AHelperThatDiesOrHangsEndsTheCaptureWithALogRow)
{
    struct Case {
        const char *name;
        int signal;
    };
    const Case cases[] = {{"killed", SIGKILL}, {"stopped", SIGSTOP}};
    server_.never(QStringLiteral("/never"));
    server_.html(QStringLiteral("/blue"), kBluePage);
    writeIni("[WebSiteScreenshot]\nWebSiteWidth=800\nWebSiteHeightAutoThreshold=600\n");
    TfrmWebScrn &dialog = makeDialog();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialog.show();
        dialog.WebSiteURL->setText(server_.url(QStringLiteral("/never")));
        dialog.btnMakeWebSiteScreenshotFile->click();
        ASSERT_TRUE(WaitFor([&] { return !dialog.btnMakeWebSiteScreenshot->isEnabled(); }, 30s));
        ASSERT_NE(helperPage(), nullptr);
        helperPage()->setAnswerTimeLimit(2000);
        const qint64 helper = helperPage()->processId();
        ASSERT_GT(helper, 0);
        ::kill(pid_t(helper), c.signal);

        ASSERT_TRUE(WaitFor([&] { return dialog.btnMakeWebSiteScreenshot->isEnabled(); }, 30s));
        EXPECT_TRUE(logEvents().contains(TextConstant("TEXT_WEB_ENGINELOST"))) << logEvents().join('|').toStdString();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(WaitFor([&] { return dialog.session().page() == nullptr && !ProcessExists(helper); }, 20s));
        EXPECT_TRUE(QDir(shots_).isEmpty());

        // The next capture starts a helper of its own.
        const QString target = folder_ + QString::fromLatin1(c.name) + QStringLiteral(".jpg");
        EXPECT_EQ(capture(server_.url(QStringLiteral("/blue")), true, target), target);
        EXPECT_TRUE(QFile::exists(target));
    }
}

} // namespace
} // namespace pictorum::testing
