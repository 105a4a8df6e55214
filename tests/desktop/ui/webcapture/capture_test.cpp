// Captures of pages served from loopback, into a file and into the
// program: the picture is the whole painted page, the height found in its
// pixels, the size scaled as asked; bad addresses and unruly pages end
// without a frozen dialog and without a half-made snapshot.
#include "webcapture_fixture.h"

#include "support/peer_process.h"

#include <QBuffer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

namespace pictorum::testing {
namespace {

const QRgb kBlue = qRgb(0, 0, 200);
const QRgb kWhite = qRgb(255, 255, 255);

QByteArray Page(const QByteArray &body, const QByteArray &head = {})
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">" + head + "</head><body style=\"margin:0\">" + body +
           "</body></html>";
}

QByteArray Png(QSize size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class PageCaptureTest : public WebCaptureTest {
protected:
    // Automatic height over a viewport of width x depth, scaling off.
    TfrmWebScrn &makeAutomatic(int width = 1280, int depth = 2000, const QByteArray &more = {})
    {
        writeIni("[WebSiteScreenshot]\nWebSiteWidth=" + QByteArray::number(width) +
                 "\nWebSiteHeightAutoThreshold=" + QByteArray::number(depth) + "\n" + more);
        return makeDialog();
    }
    TfrmWebScrn &makeManual(int width, int height, const QByteArray &more = {})
    {
        writeIni("[WebSiteScreenshot]\nWebSiteHeightManual=1\nWebSiteHeightAuto=0\nWebSiteWidth=" +
                 QByteArray::number(width) + "\nWebSiteHeight=" + QByteArray::number(height) + "\n" + more);
        return makeDialog();
    }
    QString target(const char *name) const { return folder_ + QString::fromLatin1(name); }

    // The number of pixels in rect that are far from white.
    static int Inked(const QImage &image, QRect rect)
    {
        int n = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                n += qGray(image.pixel(x, y)) < 128;
        return n;
    }
};

TEST_F(PageCaptureTest, IntoAFileThePlainPageEndsFiveRowsBelowItsContentWithEveryRowLogged)
{
    server_.html("/plain", Page("<div style=\"height:700px;background:rgb(0,0,200)\"></div>"));
    makeAutomatic(1280, 4000);
    const QString file = capture(server_.url("/plain"), true, target("plain.jpg"));
    ASSERT_EQ(file, target("plain.jpg"));
    EXPECT_EQ(saveDirectory_ + QLatin1Char('/'), folder_);  // the save dialog opens in the program folder
    const QImage image = Decode(file);
    ASSERT_EQ(image.size(), QSize(1280, 705));
    for (int y : {0, 350, 695})
        for (int x : {0, 640, 1279})
            EXPECT_TRUE(Near(image.pixel(x, y), kBlue)) << x << "," << y;
    for (int x : {0, 640, 1279})
        EXPECT_TRUE(Near(image.pixel(x, 704), kWhite)) << x;
    EXPECT_EQ(logEvents(), (QStringList{TextConstant("TEXT_WSCRN_DOWNLOADINGPAGE"),
                                        TextConstant("TEXT_WSCRN_DOWNLOADCOMPLETECREATINGSCREENSHOT"),
                                        TextConstant("TEXT_WSCRN_CALCULATINGHEIGHT"),
                                        TextConstant("TEXT_WSCRN_SAVING")}));
    // The host's options: no menu of the browser's own, no text selection.
    ASSERT_NE(dialog_->session().page(), nullptr);
    EXPECT_EQ(dialog_->session().page()->widget()->contextMenuPolicy(), Qt::CustomContextMenu);
    QVariant selection;
    dialog_->session().page()->runJavaScript(QStringLiteral("getComputedStyle(document.body).userSelect"),
                                   [&](const QVariant &value) { selection = value; });
    EXPECT_TRUE(WaitFor([&] { return selection.isValid(); }, 10s));
    EXPECT_EQ(selection.toString(), QStringLiteral("none"));
    // The dialog stays for the next capture; nothing was made a snapshot.
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_TRUE(dialog_->btnMakeWebSiteScreenshot->isEnabled());
    EXPECT_TRUE(services_->loop.pendingSnapshot().isEmpty());
    EXPECT_TRUE(QDir(shots_).isEmpty());
}

TEST_F(PageCaptureTest, IntoTheProgramTheNextSnapshotIsWrittenPendingAndPublishedOnTheNextTick)
{
    server_.html("/plain", Page("<div style=\"height:500px;background:rgb(0,0,200)\"></div>"));
    makeAutomatic();
    const QString file = capture(server_.url("/plain"), false);
    ASSERT_EQ(file, shots_ + "0.jpg");
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(services_->loop.pendingSnapshot(), file);
    const QImage image = Decode(file);
    ASSERT_EQ(image.size(), QSize(1280, 505));
    EXPECT_TRUE(Near(image.pixel(640, 250), kBlue));

    services_->loop.tmrScreenTimer();
    EXPECT_EQ(calls_, (Log{"publish 0.jpg"}));
    EXPECT_TRUE(services_->loop.pendingSnapshot().isEmpty());
    output_.finishAll();

    // The dialog shown again captures again, into the next number.
    const QString second = capture(server_.url("/plain"), false);
    EXPECT_EQ(second, shots_ + "1.jpg");
    EXPECT_EQ(Decode(second).size(), QSize(1280, 505));
}

TEST_F(PageCaptureTest, AFailedWriteIntoTheProgramLeavesNoSnapshotPendingAndTheDialogOpen)
{
    server_.html("/plain", Page("<div style=\"height:300px;background:rgb(0,0,200)\"></div>"));
    writeIni("");
    makeDialog();
    // The snapshot folder is gone by the time the capture writes.
    services_->settings.write(keys::MainTempFolder, folder_ + QStringLiteral("gone/"));
    EXPECT_EQ(capture(server_.url("/plain"), false), QString());
    EXPECT_TRUE(services_->loop.pendingSnapshot().isEmpty());
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_TRUE(dialog_->btnMakeWebSiteScreenshot->isEnabled());
    EXPECT_FALSE(QDir(folder_ + QStringLiteral("gone")).exists());
}

TEST_F(PageCaptureTest, HeightEdgeCasesOfSidebarsBackgroundsAndTheLastRow)
{
    const QByteArray sidebar =
        "<div style=\"position:absolute;left:0;top:0;width:100px;height:100vh;background:rgb(200,0,0)\"></div>"
        "<div style=\"margin-left:100px;height:300px;background:rgb(0,150,0)\"></div>";
    server_.html("/sidebar", Page(sidebar));
    server_.html("/background", "<html><body style=\"margin:0;background:rgb(200,0,0)\">"
                                "<div style=\"width:600px;height:300px;background:rgb(0,150,0)\"></div></body></html>");
    server_.html("/lastrow", Page("<div style=\"position:absolute;right:0;top:990px;width:200px;height:10px;"
                                  "background:black\"></div>"));
    makeAutomatic(1000, 1000);

    // Every row has white beside the sidebar: nothing is cut, five white rows are added.
    QImage image = Decode(capture(server_.url("/sidebar"), true, target("sidebar.jpg")));
    ASSERT_EQ(image.size(), QSize(1000, 1005));
    EXPECT_TRUE(Near(image.pixel(50, 995), qRgb(200, 0, 0)));
    EXPECT_TRUE(Near(image.pixel(50, 1003), kWhite));

    // Rows entirely of the bottom-left colour are cut away.
    image = Decode(capture(server_.url("/background"), true, target("background.jpg")));
    ASSERT_EQ(image.size(), QSize(1000, 305));
    EXPECT_TRUE(Near(image.pixel(300, 150), qRgb(0, 150, 0)));
    EXPECT_TRUE(Near(image.pixel(800, 150), qRgb(200, 0, 0)));

    image = Decode(capture(server_.url("/lastrow"), true, target("lastrow.jpg")));
    ASSERT_EQ(image.size(), QSize(1000, 1005));
    EXPECT_TRUE(Near(image.pixel(900, 995), qRgb(0, 0, 0)));
    for (int x : {10, 900})
        EXPECT_TRUE(Near(image.pixel(x, 1002), kWhite)) << x;
}

TEST_F(PageCaptureTest, AnEmptyWhitePageIsAnEmptyFileOrWithScalingToAHeightNothingAtAll)
{
    server_.html("/empty", Page(""));
    makeAutomatic(800, 1000);
    const QString file = capture(server_.url("/empty"), true, target("empty.jpg"));
    ASSERT_EQ(file, target("empty.jpg"));
    EXPECT_EQ(QFileInfo(file).size(), 0);

    makeAutomatic(800, 1000, "ImageScale=1\nImageScaleType=3\n");
    EXPECT_EQ(capture(server_.url("/empty"), false), QString());
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_TRUE(dialog_->btnMakeWebSiteScreenshot->isEnabled());
    EXPECT_TRUE(services_->loop.pendingSnapshot().isEmpty());
    EXPECT_TRUE(QDir(shots_).isEmpty());
}

TEST_F(PageCaptureTest, ScaledSizesOfTheWidthTheHeightAndTheHalves)
{
    server_.html("/tall", Page("<div style=\"height:100%;min-height:100vh;background:linear-gradient(rgb(0,0,200),"
                               "rgb(200,0,0))\"></div>"));
    struct Case {
        QSize viewport;
        QByteArray scale;
        QSize expected;
    } cases[] = {
        {{1280, 3000}, "ImageScaleType=2\nImageScaleWidth=480\n", {480, 1125}},
        {{1280, 4000}, "ImageScaleType=3\nImageScaleHeight=320\n", {102, 320}},
        {{1000, 1001}, "ImageScaleType=2\nImageScaleWidth=500\n", {500, 500}},
        {{1000, 1003}, "ImageScaleType=2\nImageScaleWidth=500\n", {500, 502}},
        {{1280, 3000}, "ImageScaleType=1\nImageScaleWidth=480\nImageScaleHeight=320\n", {137, 320}},
        {{1280, 3000}, "ImageScaleType=9\n", {1280, 3000}},
    };
    int n = 0;
    for (const Case &c : cases) {
        makeManual(c.viewport.width(), c.viewport.height(), "ImageScale=1\n" + c.scale);
        const QString file = capture(server_.url("/tall"), true, target("scaled") + QString::number(n++) + ".jpg");
        const QImage image = Decode(file);
        EXPECT_EQ(image.size(), c.expected) << c.scale.toStdString();
        if (!image.isNull()) {
            EXPECT_TRUE(Near(image.pixel(image.width() / 2, 0), kBlue, 40));
            EXPECT_TRUE(Near(image.pixel(image.width() / 2, image.height() - 1), qRgb(200, 0, 0), 40));
        }
    }
}

TEST_F(PageCaptureTest, FramesWebFontsAndLazyImagesArePaintedBeforeTheDraw)
{
    server_.html("/inner", "<html><body style=\"margin:0;background:rgb(0,150,0)\"></body></html>", 300);
    server_.html("/frames", Page("<iframe src=\"/inner\" style=\"display:block;border:0;width:600px;height:400px\">"
                                 "</iframe>"));
    QFile font(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    ASSERT_TRUE(font.open(QIODevice::ReadOnly));
    server_.file("/late.ttf", "font/ttf", font.readAll(), 1500);
    server_.html("/fonts", Page("<div style=\"font:200px Late;line-height:1\">WWWW</div>",
                                "<style>@font-face { font-family: Late; src: url(/late.ttf); font-display: block; }"
                                "</style>"));
    server_.file("/slow.png", "image/png", Png({400, 300}, qRgb(200, 0, 200)), 1000);
    server_.html("/lazy", Page("<img loading=\"lazy\" src=\"/slow.png\" style=\"position:absolute;left:0;top:1500px;"
                               "width:400px;height:300px\">"));
    makeAutomatic(1280, 2000);

    QImage image = Decode(capture(server_.url("/frames"), true, target("frames.jpg")));
    ASSERT_EQ(image.size(), QSize(1280, 405));
    EXPECT_TRUE(Near(image.pixel(300, 200), qRgb(0, 150, 0)));

    image = Decode(capture(server_.url("/fonts"), true, target("fonts.jpg")));
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.height(), 150);
    EXPECT_GT(Inked(image, QRect(0, 0, std::min(image.width(), 1000), std::min(image.height(), 200))), 5000);
    EXPECT_TRUE(server_.requested().contains("/late.ttf"));

    image = Decode(capture(server_.url("/lazy"), true, target("lazy.jpg")));
    ASSERT_EQ(image.size(), QSize(1280, 1805));
    EXPECT_TRUE(Near(image.pixel(200, 1650), qRgb(200, 0, 200)));
}

TEST_F(PageCaptureTest, ATallViewportDrawnInBandsComesOutWhole)
{
    QByteArray stripes;
    const QRgb colours[] = {qRgb(200, 0, 0), qRgb(0, 150, 0), qRgb(0, 0, 200), qRgb(200, 200, 0), qRgb(0, 200, 200),
                            qRgb(200, 0, 200)};
    for (QRgb c : colours)
        stripes += QStringLiteral("<div style=\"height:500px;background:rgb(%1,%2,%3)\"></div>")
                       .arg(qRed(c))
                       .arg(qGreen(c))
                       .arg(qBlue(c))
                       .toLatin1();
    server_.html("/stripes", Page(stripes));
    makeManual(1280, 3000);
    dialog_->session().setBandLimit(700);
    const QImage image = Decode(capture(server_.url("/stripes"), true, target("bands.jpg")));
    ASSERT_EQ(image.size(), QSize(1280, 3000));
    for (int i = 0; i < 6; ++i)
        for (int y : {i * 500 + 3, i * 500 + 250, i * 500 + 496})
            for (int x : {0, 1279})
                EXPECT_TRUE(Near(image.pixel(x, y), colours[i])) << "stripe " << i << " y " << y;
}

TEST_F(PageCaptureTest, AddressesThatAreNoWebPagesStartNoCapture)
{
    makeAutomatic();
    for (const char *address : {"", "not a url", "about:blank", "file:///etc/hostname", "javascript:alert(1)",
                                "http://", "data:text/html,<b>x</b>"}) {
        EXPECT_EQ(capture(QString::fromLatin1(address), false, {}, 5000), QString()) << address;
        EXPECT_TRUE(dialog_->isVisible()) << address;
        EXPECT_TRUE(dialog_->btnMakeWebSiteScreenshot->isEnabled()) << address;
        EXPECT_EQ(dialog_->session().state(), WebCaptureSession::State::Idle) << address;
    }
    EXPECT_TRUE(QDir(shots_).isEmpty());
    EXPECT_TRUE(services_->loop.pendingSnapshot().isEmpty());
}

TEST_F(PageCaptureTest, ASiteThatNeverAnswersEndsWithARowAndAMessageAndStoresNothing)
{
    makeAutomatic();
    // Typed as one would, without a scheme.
    const QString typed = QStringLiteral("127.0.0.1:%1/").arg(test::ClosedLoopbackPort());
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool iconDrawn = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto *box = dialog_->findChild<QMessageBox *>(QStringLiteral("NoAnswerBox")); box && box->isVisible()) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            iconDrawn = !box->iconPixmap().isNull();
            box->button(QMessageBox::Ok)->click();
        }
    });
    watch.start(20);
    EXPECT_EQ(capture(typed, false), QString());
    EXPECT_TRUE(WaitFor([&] { return !text.isEmpty(); }, 10s)) << "no message";
    EXPECT_EQ(title, services_->applicationTitle);
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_TRUE(iconDrawn) << "no picture for the icon";
    EXPECT_TRUE(text.contains(QStringLiteral("http://") + typed)) << text.toStdString();
    ASSERT_FALSE(logEvents().isEmpty());
    EXPECT_TRUE(logEvents().last().startsWith(TextConstant("TEXT_WSCRN_NOANSWER").section(QLatin1Char('%'), 0, 0)))
        << logEvents().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_TRUE(dialog_->btnMakeWebSiteScreenshot->isEnabled());
    EXPECT_TRUE(QDir(shots_).isEmpty());
    EXPECT_TRUE(services_->loop.pendingSnapshot().isEmpty());
}

TEST_F(PageCaptureTest, AnErrorPageTheServerSentIsCapturedLikeAnyOther)
{
    server_.error("/gone", "404 Not Found", Page("<div style=\"height:300px;background:rgb(0,0,200)\"></div>"));
    makeAutomatic(800, 800);
    const QImage image = Decode(capture(server_.url("/gone"), true, target("gone.jpg")));
    ASSERT_EQ(image.size(), QSize(800, 305));
    EXPECT_TRUE(Near(image.pixel(400, 150), kBlue));
}

TEST_F(PageCaptureTest, TheBrowserBorderAndScrollBarsChosenAtTheStartAreInThePicture)
{
    server_.html("/tall", Page("<div style=\"height:3000px;background:rgb(0,0,200)\"></div>"));
    makeManual(640, 400, "Show3DBorder=1\nShowScrollBars=1\n");
    QImage image = Decode(capture(server_.url("/tall"), true, target("framed.jpg")));
    ASSERT_EQ(image.size(), QSize(640, 400));
    EXPECT_FALSE(Near(image.pixel(0, 0), kBlue)) << "no border";
    EXPECT_FALSE(Near(image.pixel(320, 399), kBlue)) << "no border";
    EXPECT_TRUE(Near(image.pixel(300, 200), kBlue));
    // The bar at the right, its thumb near the top of a document taller than the view.
    EXPECT_FALSE(Near(image.pixel(630, 200), kBlue)) << "no scroll bar";
    EXPECT_FALSE(Near(image.pixel(630, 40), image.pixel(630, 300), 8)) << "no thumb";

    // Without them the page reaches every edge.
    makeManual(640, 400);
    image = Decode(capture(server_.url("/tall"), true, target("plain.jpg")));
    ASSERT_EQ(image.size(), QSize(640, 400));
    for (const QPoint at : {QPoint(0, 0), QPoint(639, 200), QPoint(320, 399)})
        EXPECT_TRUE(Near(image.pixel(at), kBlue)) << at.x() << "," << at.y();
}

TEST_F(PageCaptureTest, CancellingTheSaveDialogWritesNothingAndKeepsTheDialog)
{
    server_.html("/plain", Page("<div style=\"height:300px;background:rgb(0,0,200)\"></div>"));
    makeAutomatic(800, 800);
    EXPECT_EQ(capture(server_.url("/plain"), true, QString()), QString());
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_TRUE(dialog_->btnMakeWebSiteScreenshotFile->isEnabled());
    EXPECT_EQ(QDir(folder_).entryList({"*.jpg", "*.jpeg"}, QDir::Files), QStringList());
}

TEST_F(PageCaptureTest, UnrulyPagesEndInACompletePicture)
{
    server_.html("/plain", Page("<div style=\"height:300px;background:rgb(0,0,200)\"></div>"));
    server_.html("/alerts", Page("<div style=\"height:300px;background:rgb(0,0,200)\"></div>"
                                 "<script>alert('a'); confirm('b'); prompt('c'); window.open('/plain');</script>"));
    server_.html("/moves", Page("<div id=\"d\" style=\"height:300px;background:rgb(0,0,200)\"></div><script>"
                                "setInterval(function() { d.style.height = (300 + Math.random() * 1000) + 'px'; }, 5);"
                                "setTimeout(function() { location = '/plain'; }, 400);</script>"));
    server_.html("/noise", Page("<canvas id=\"c\" width=\"1280\" height=\"4000\" style=\"display:block\"></canvas><script>"
                                "var x = c.getContext('2d'), d = x.createImageData(1280, 4000);"
                                "for (var i = 0; i < d.data.length; ++i) d.data[i] = Math.random() * 256 | 0;"
                                "x.putImageData(d, 0, 0);</script>"));
    makeAutomatic(1280, 1000);

    QImage image = Decode(capture(server_.url("/alerts"), true, target("alerts.jpg")));
    ASSERT_EQ(image.size(), QSize(1280, 305));
    EXPECT_TRUE(Near(image.pixel(640, 150), kBlue));
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_TRUE(!top->isVisible() || top == dialog_.get()) << top->metaObject()->className();

    image = Decode(capture(server_.url("/moves"), true, target("moves.jpg")));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 1280);
    EXPECT_TRUE(Near(image.pixel(640, 150), kBlue));

    makeAutomatic(1280, 4000);
    const QString file = capture(server_.url("/noise"), false);
    image = Decode(file);
    ASSERT_EQ(image.size(), QSize(1280, 4005));
    EXPECT_EQ(services_->loop.pendingSnapshot(), file);
}

} // namespace
} // namespace pictorum::testing
