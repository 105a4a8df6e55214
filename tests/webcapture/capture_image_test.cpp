// The steps after the page is drawn: automatic height, target sizes, the
// stretch, the log rows and the two ways the picture is stored.
#include "output/snapshot_files.h"
#include "settings/settings_store.h"
#include "webcapture/capture_image.h"
#include "webcapture/capture_pipeline.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

namespace pictorum::testing {
namespace {

Bitmap Filled(int w, int h, QRgb colour)
{
    Bitmap b(w, h, kBitmapFormat);
    b.fill(colour);
    return b;
}

void Paint(Bitmap &b, QRect r, QRgb colour)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            b.setPixel(x, y, colour);
}

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kInk = qRgb(20, 30, 40);

TEST(HeightDetectionTest, KeepsTheLowestDifferingRowAndFiveBelowIt)
{
    Bitmap page = Filled(300, 1000, kWhite);
    Paint(page, QRect(100, 400, 5, 1), kInk);  // one short mark, row 400
    EXPECT_EQ(DetectedHeight(page), 406);

    // A single pixel off by one in one channel counts as different.
    Bitmap faint = Filled(300, 1000, kWhite);
    faint.setPixel(299, 10, qRgb(255, 255, 254));
    EXPECT_EQ(DetectedHeight(faint), 16);
}

TEST(HeightDetectionTest, ContentOnTheLastRowAddsFiveWhiteRows)
{
    Bitmap page = Filled(200, 500, qRgb(0, 0, 200));
    Paint(page, QRect(150, 499, 1, 1), kInk);
    const int height = DetectedHeight(page);
    EXPECT_EQ(height, 505);
    const Bitmap cut = WithHeight(page, height);
    ASSERT_EQ(cut.size(), QSize(200, 505));
    EXPECT_EQ(cut.pixel(150, 499), kInk);
    EXPECT_EQ(cut.pixel(10, 498), qRgb(0, 0, 200));
    for (int y = 500; y < 505; ++y)
        for (int x : {0, 100, 199})
            EXPECT_EQ(cut.pixel(x, y), kWhite) << x << "," << y;
}

TEST(HeightDetectionTest, ASidebarDownTheLeftEdgeCutsOnlyRowsEntirelyOfItsColour)
{
    const QRgb sidebar = qRgb(200, 0, 0);
    Bitmap page = Filled(400, 800, kWhite);
    Paint(page, QRect(0, 0, 50, 800), sidebar);  // the bottom-left pixel is the sidebar's
    // Every row has white beside the sidebar: nothing is uniform.
    EXPECT_EQ(DetectedHeight(page), 805);
    // A footer of the sidebar colour across the whole width is cut away.
    Paint(page, QRect(0, 600, 400, 200), sidebar);
    EXPECT_EQ(DetectedHeight(page), 605);
}

TEST(HeightDetectionTest, AUniformRenderHasHeightZeroAndTheHookKeepsBeingCalled)
{
    int calls = 0;
    const Bitmap empty = Filled(1280, 4000, kWhite);
    EXPECT_EQ(DetectedHeight(empty, [&] { ++calls; }), 0);
    EXPECT_GT(calls, 10);
    EXPECT_TRUE(WithHeight(empty, 0).isNull());
    EXPECT_EQ(DetectedHeight(Bitmap()), 0);
}

TEST(ScaledSizeTest, TableOfCases)
{
    struct Case {
        QSize source;
        int type;
        QSize box;
        QSize expected;
    } cases[] = {
        {{1280, 3000}, ScaleToWidth, {480, 320}, {480, 1125}},
        {{1280, 4000}, ScaleToHeight, {480, 320}, {102, 320}},  // 102.4
        {{1000, 1001}, ScaleToWidth, {500, 320}, {500, 500}},   // 500.5 to the even neighbour
        {{1000, 1003}, ScaleToWidth, {500, 320}, {500, 502}},   // 501.5
        {{1000, 1000}, ScaleToWidth, {3000, 1}, {3000, 3000}},  // enlarging has no bound
        // Fitting inside the box: the side that reaches its bound first.
        {{1280, 4000}, ScaleFitInside, {480, 320}, {102, 320}},
        {{1280, 300}, ScaleFitInside, {480, 320}, {480, 112}},  // 112.5 to the even neighbour
        {{480, 320}, ScaleFitInside, {480, 320}, {480, 320}},
        {{100, 50}, ScaleFitInside, {1000, 1000}, {1000, 500}},
        // An unknown type keeps the size.
        {{1280, 3000}, 0, {480, 320}, {1280, 3000}},
        {{1280, 3000}, 7, {480, 320}, {1280, 3000}},
        // An empty render scaled to a width stays empty.
        {{1280, 0}, ScaleToWidth, {480, 320}, {480, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ScaledSize(c.source, c.type, c.box), c.expected)
            << c.source.width() << "x" << c.source.height() << " type " << c.type;
    EXPECT_THROW(ScaledSize({1280, 0}, ScaleToHeight, {480, 320}), std::domain_error);
}

TEST(ScaledSizeTest, RoundHalfEven)
{
    EXPECT_EQ(RoundHalfEven(0.5), 0);
    EXPECT_EQ(RoundHalfEven(1.5), 2);
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(2.4999), 2);
    EXPECT_EQ(RoundHalfEven(102.4), 102);
    EXPECT_EQ(RoundHalfEven(101.6), 102);
}

TEST(StretchTest, NearestNeighbourRepeatsAndDropsWholeRowsAndColumns)
{
    // Four stripes of one column each, doubled: every pixel a copy, no blend.
    Bitmap stripes(4, 2, kBitmapFormat);
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(9, 9, 9)};
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y)
            stripes.setPixel(x, y, colours[x]);
    const Bitmap wide = StretchNearest(stripes, {8, 3});
    ASSERT_EQ(wide.size(), QSize(8, 3));
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(wide.pixel(x, y), colours[x / 2]) << x;
    const Bitmap narrow = StretchNearest(stripes, {2, 1});
    ASSERT_EQ(narrow.size(), QSize(2, 1));
    EXPECT_EQ(narrow.pixel(0, 0), colours[0]);
    EXPECT_EQ(narrow.pixel(1, 0), colours[2]);
    EXPECT_TRUE(StretchNearest(stripes, {0, 5}).isNull());
    EXPECT_EQ(StretchNearest(stripes, {4, 2}), stripes);
}

class CapturePipelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path() + QLatin1Char('/');
    }
    SettingsStore store() { return SettingsStore(folder_ + "pictorum.ini", folder_, nullptr); }

    QTemporaryDir dir_;
    QString folder_;
    std::vector<std::string> log_;
    std::function<void(const char *)> logger_ = [this](const char *key) { log_.push_back(key); };
};

TEST_F(CapturePipelineTest, SettingsAreReadInTheirRangesWithTheHeightOfTheMode)
{
    SettingsStore s = store();
    CaptureSettings fresh = ReadCaptureSettings(s, true);
    EXPECT_EQ(fresh.viewport, QSize(1280, 4000));  // the depth 10000 is brought to 4000
    EXPECT_FALSE(fresh.scale);
    EXPECT_EQ(fresh.scaleType, 2);
    EXPECT_EQ(fresh.scaleBox, QSize(480, 320));
    EXPECT_EQ(ReadCaptureSettings(s, false).viewport, QSize(1280, 2000));
    s.write(keys::WebSiteWidth, 0);
    s.write(keys::WebSiteHeight, 9999);
    s.write(keys::WebSiteImageScaleType, 9);
    const CaptureSettings odd = ReadCaptureSettings(s, false);
    EXPECT_EQ(odd.viewport, QSize(1, 4000));
    EXPECT_EQ(odd.scaleType, 9);
}

TEST_F(CapturePipelineTest, RowsComeAtTheirMomentsAndTheEmptyPageStaysEmpty)
{
    Bitmap page = Filled(1280, 3000, kWhite);
    Paint(page, QRect(0, 0, 1280, 1200), kInk);
    CaptureSettings settings{{1280, 3000}, true, true, ScaleToWidth, {480, 320}};
    const Bitmap picture = ProcessRender(page, settings, logger_);
    EXPECT_EQ(picture.size(), QSize(480, 452));  // 1205 * 480 / 1280 = 451.875
    EXPECT_EQ(log_, (std::vector<std::string>{"TEXT_WSCRN_CALCULATINGHEIGHT", "TEXT_WSCRN_SCALING"}));

    log_.clear();
    settings.autoHeight = false;
    settings.scale = false;
    EXPECT_EQ(ProcessRender(page, settings, logger_).size(), QSize(1280, 3000));
    EXPECT_TRUE(log_.empty());

    const Bitmap white = Filled(1280, 3000, kWhite);
    settings = {{1280, 3000}, true, false, ScaleToWidth, {480, 320}};
    EXPECT_TRUE(ProcessRender(white, settings, logger_).isNull());
    settings.scale = true;
    EXPECT_TRUE(ProcessRender(white, settings, logger_).isNull());
    settings.scaleType = ScaleToHeight;
    EXPECT_THROW(ProcessRender(white, settings, logger_), std::domain_error);
}

TEST_F(CapturePipelineTest, TheBorderAndTheScrollBarAreDrawnAroundThePageAsTheBrowserFrameDrawsThem)
{
    const QSize browser(640, 400);
    const QRgb kBlue = qRgb(0, 0, 200);
    struct Case {
        BrowserFrame frame;
        QSize page;
    };
    const Case cases[] = {
        {{false, false}, {640, 400}},
        {{true, false}, {636, 396}},
        {{false, true}, {625, 400}},
        {{true, true}, {621, 396}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.frame.border) + "/" + std::to_string(c.frame.scrollBars));
        EXPECT_EQ(c.frame.pageArea(browser), c.page);
        CaptureSettings settings{browser, false, false, ScaleToWidth, {480, 320}, c.frame};
        const Bitmap picture = ProcessRender(Filled(c.page.width(), c.page.height(), kBlue), settings, logger_);
        // Manual height: the browser's size, whatever the frame takes of it.
        ASSERT_EQ(picture.size(), browser);
        const QRgb corner = picture.pixel(0, 0);
        EXPECT_EQ(corner == kBlue, !c.frame.border);
        if (c.frame.border) {
            // Sunken: darker above and at the left than below and at the right.
            EXPECT_LT(qGray(picture.pixel(320, 0)), qGray(picture.pixel(320, 399)));
            EXPECT_LT(qGray(picture.pixel(0, 200)), qGray(picture.pixel(639, 200)));
            EXPECT_EQ(picture.pixel(2, 2), kBlue) << "the page starts inside the border";
        }
        const int inside = c.frame.border ? 2 : 0;
        const QRgb bar = picture.pixel(639 - inside - 7, 200);
        EXPECT_EQ(bar != kBlue, c.frame.scrollBars) << "a scroll bar at the right";
    }

    // A document taller than what is shown puts a thumb on the bar, at the top.
    CaptureSettings settings{browser, false, false, ScaleToWidth, {480, 320}, {false, true}};
    const Bitmap fits = ProcessRender(Filled(625, 400, kBlue), settings, logger_, {}, 400);
    const Bitmap scrolls = ProcessRender(Filled(625, 400, kBlue), settings, logger_, {}, 1600);
    EXPECT_EQ(fits.pixel(632, 40), fits.pixel(632, 300)) << "no thumb when the page shows it all";
    EXPECT_NE(scrolls.pixel(632, 40), scrolls.pixel(632, 300)) << "the thumb near the top";
}

TEST_F(CapturePipelineTest, TheAutomaticHeightIsFoundOnThePageWithTheFrameDrawnAroundTheCut)
{
    CaptureSettings settings{{640, 400}, true, false, ScaleToWidth, {480, 320}, {true, true}};
    Bitmap page = Filled(621, 396, kWhite);
    Paint(page, QRect(0, 0, 621, 100), kInk);
    const Bitmap picture = ProcessRender(page, settings, logger_);
    EXPECT_EQ(picture.size(), QSize(640, 105 + 4));
    EXPECT_EQ(picture.pixel(300, 2 + 104), kWhite) << "the five rows below the content";
    EXPECT_NE(picture.pixel(300, 107), kWhite) << "the border under them";
    // An empty page stays empty: no frame around nothing.
    EXPECT_TRUE(ProcessRender(Filled(621, 396, kWhite), settings, logger_).isNull());
}

TEST_F(CapturePipelineTest, IntoTheProgramRecordsTheNameBeforeWritingAndWithdrawsItWhenTheWriteFails)
{
    JpegEncoder encoder;
    QString folder = folder_ + "shots/";
    QDir().mkpath(folder);
    SnapshotNamer namer([&] { return folder; });
    QString pending;
    bool existedWhenRecorded = true;
    auto record = [&](const QString &file) {
        pending = file;
        existedWhenRecorded = QFile::exists(file);
    };
    const QString file =
        StoreCaptureAsSnapshot(encoder, namer, Filled(64, 32, kInk), record, [&] { pending.clear(); });
    EXPECT_EQ(file, folder + "0.jpg");
    EXPECT_EQ(pending, file);
    EXPECT_FALSE(existedWhenRecorded);
    EXPECT_GT(QFile(file).size(), 0);

    // An empty picture is an empty file.
    EXPECT_EQ(QFile(StoreCaptureAsSnapshot(encoder, namer, Bitmap(), record, [] {})).size(), 0);

    // A folder that is not there: nothing pending, nothing left.
    folder = folder_ + "missing/";
    pending.clear();
    EXPECT_THROW(StoreCaptureAsSnapshot(encoder, namer, Filled(64, 32, kInk), record, [&] { pending.clear(); }),
                 SnapshotWriteError);
    EXPECT_TRUE(pending.isEmpty());
    EXPECT_FALSE(QDir(folder).exists());
}

TEST_F(CapturePipelineTest, IntoAFileReplacesItWholeOrLeavesNothing)
{
    JpegEncoder encoder;
    const QString file = folder_ + "page.jpg";
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    SaveCaptureToFile(encoder, Filled(64, 32, kInk), file);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith("\xFF\xD8"));
    EXPECT_THROW(SaveCaptureToFile(encoder, Filled(8, 8, kInk), folder_ + "missing/page.jpg"), SnapshotWriteError);
    EXPECT_FALSE(QFile::exists(folder_ + "missing/page.jpg"));
}

} // namespace
} // namespace pictorum::testing
