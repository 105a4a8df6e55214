// The marks: the list with undo and redo, and what is drawn into the
// stored picture.
#include "markup/marks.h"
#include "markup/pixelate.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace pictorum::markup {
namespace {

Mark MarkOf(Tool tool, std::vector<QPoint> points, QColor colour = Qt::red, int width = 4)
{
    Mark mark;
    mark.tool = tool;
    mark.points = std::move(points);
    mark.colour = colour;
    mark.width = width;
    return mark;
}

Mark TextMark(QPoint at, const QString &text, QColor colour = Qt::black)
{
    Mark mark = MarkOf(Tool::Text, {at}, colour);
    mark.text = text;
    return mark;
}

QImage Plain(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

int CountPixels(const QImage &image, const std::function<bool(QRgb)> &match)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += match(image.pixel(x, y));
    return n;
}

bool CanDrawText()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

TEST(MarkListTest, UndoAndRedoWalkTheMarksAndANewMarkDropsWhatWasUndone)
{
    MarkList list;
    EXPECT_FALSE(list.undo());
    EXPECT_FALSE(list.redo());
    list.add(MarkOf(Tool::Rectangle, {{0, 0}, {5, 5}}));
    list.add(MarkOf(Tool::Arrow, {{0, 0}, {5, 5}}));
    list.add(MarkOf(Tool::FreeLine, {{0, 0}, {5, 5}}));
    ASSERT_TRUE(list.undo());
    ASSERT_TRUE(list.undo());
    ASSERT_EQ(list.marks().size(), 1u);
    EXPECT_TRUE(list.canRedo());
    ASSERT_TRUE(list.redo());
    EXPECT_EQ(list.marks().back().tool, Tool::Arrow);
    list.add(MarkOf(Tool::Pixelate, {{0, 0}, {5, 5}}));
    EXPECT_FALSE(list.canRedo()) << "the free line was undone before a new mark came";
    EXPECT_FALSE(list.redo());
    EXPECT_EQ(list.marks().size(), 3u);
}

TEST(MarkRenderTest, TheRegionIsCutFromThePictureAndMarksStayWhereTheyWereDrawn)
{
    QImage picture = Plain(QSize(800, 600), Qt::white);
    picture.setPixel(150, 120, qRgb(1, 2, 3));
    const QRect region(100, 100, 400, 300);
    EXPECT_EQ(renderRegion(picture, region, {}), picture.copy(region));
    // Partly off the picture: only what lies on it.
    EXPECT_EQ(renderRegion(picture, QRect(700, 500, 300, 300), {}).size(), QSize(100, 100));
    EXPECT_TRUE(renderRegion(picture, QRect(900, 900, 10, 10), {}).isNull());

    // A blue rectangle drawn at picture (200, 200)-(300, 260) lies at
    // (100, 100)-(200, 160) of the stored image.
    const QImage marked = renderRegion(picture, region, {MarkOf(Tool::Rectangle, {{200, 200}, {300, 260}}, Qt::blue, 2)});
    EXPECT_EQ(qBlue(marked.pixel(100, 130)), 255);
    EXPECT_EQ(qRed(marked.pixel(100, 130)), 0);
    EXPECT_EQ(marked.pixel(150, 130), qRgb(255, 255, 255)) << "a rectangle mark is an outline";
    EXPECT_EQ(marked.pixel(50, 20), qRgb(1, 2, 3));
}

TEST(MarkRenderTest, EveryToolDrawsInItsColourAndMarksWithoutExtentDrawNothing)
{
    const QImage picture = Plain(QSize(200, 200), Qt::white);
    const auto green = [](QRgb p) { return qGreen(p) > 200 && qRed(p) < 60 && qBlue(p) < 60; };
    const Mark drawing[] = {MarkOf(Tool::Rectangle, {{20, 20}, {120, 90}}, Qt::green),
                            MarkOf(Tool::Arrow, {{20, 20}, {150, 150}}, Qt::green),
                            MarkOf(Tool::FreeLine, {{20, 20}, {60, 80}, {120, 30}}, Qt::green)};
    for (const Mark &mark : drawing)
        EXPECT_GT(CountPixels(renderRegion(picture, picture.rect(), {mark}), green), 100) << int(mark.tool);
    const Mark empty[] = {MarkOf(Tool::Rectangle, {{20, 20}, {20, 90}}, Qt::green),
                          MarkOf(Tool::Arrow, {{20, 20}, {20, 20}}, Qt::green),
                          MarkOf(Tool::FreeLine, {{20, 20}}, Qt::green),
                          MarkOf(Tool::Pixelate, {{20, 20}, {20, 20}}, Qt::green),
                          TextMark({20, 20}, QString(), Qt::green)};
    for (const Mark &mark : empty) {
        EXPECT_FALSE(hasExtent(mark)) << int(mark.tool);
        EXPECT_EQ(renderRegion(picture, picture.rect(), {mark}), picture) << int(mark.tool);
    }
}

TEST(MarkRenderTest, TextIsDrawnAsTheCharactersTyped)
{
    if (!CanDrawText())
        GTEST_SKIP() << "letters need a window-system application";
    const QImage picture = Plain(QSize(600, 80), Qt::white);
    const auto ink = [](QRgb p) { return qGray(p) < 128; };
    const auto inkOf = [&](const QString &text) {
        return CountPixels(renderRegion(picture, picture.rect(), {TextMark({10, 10}, text)}), ink);
    };
    // Tags and entities stay characters; a mnemonic sign stays a sign.
    EXPECT_GT(inkOf(QStringLiteral("<b>x</b>")), inkOf(QStringLiteral("x")) * 3);
    EXPECT_GT(inkOf(QStringLiteral("&amp;")), inkOf(QStringLiteral("&")) * 2);
    EXPECT_GT(inkOf(QStringLiteral("&x")), inkOf(QStringLiteral("x")));
    EXPECT_GT(inkOf(QStringLiteral("Пароль: %1 %n")), 0);
}

TEST(MarkRenderTest, PixelateHidesWhatWasDrawnBelowItAndMarksAfterItStayOnTop)
{
    if (!CanDrawText())
        GTEST_SKIP() << "letters need a window-system application";
    QImage picture = Plain(QSize(640, 120), Qt::white);
    {
        QPainter painter(&picture);
        QFont font = painter.font();
        font.setPixelSize(28);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(20, 60), QStringLiteral("secret token 7f3a91c2"));
    }
    const QRect region(0, 0, 640, 120);
    const Mark hide = MarkOf(Tool::Pixelate, {{0, 20}, {640, 80}}, Qt::red, 4);
    const int block = pixelateBlock(hide.width);
    const QImage hidden = renderRegion(picture, region, {hide});
    for (int y0 = 32; y0 + block <= 80; y0 += block)
        for (int x0 = 0; x0 + block <= 640; x0 += block) {
            const QRgb first = hidden.pixel(x0, y0);
            for (int y = y0; y < y0 + block; ++y)
                for (int x = x0; x < x0 + block; ++x)
                    ASSERT_EQ(hidden.pixel(x, y), first) << "block " << x0 << "," << y0;
        }
    EXPECT_NE(hidden, picture);

    // A text mark drawn after the blocks lies on top of them.
    const QImage covered =
        renderRegion(picture, region, {hide, TextMark({20, 40}, QStringLiteral("hidden"), Qt::red)});
    const auto red = [](QRgb p) { return qRed(p) > 150 && qGreen(p) < 100; };
    EXPECT_GT(CountPixels(covered, red), 20);
    // Drawn before, it turns into blocks too: no pixel of it is left pure.
    const QImage underneath =
        renderRegion(picture, region, {TextMark({20, 40}, QStringLiteral("hidden"), Qt::red), hide});
    EXPECT_LT(CountPixels(underneath.copy(0, 20, 640, 60), [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 60; }),
              CountPixels(covered.copy(0, 20, 640, 60), [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 60; }));
}

} // namespace
} // namespace pictorum::markup
