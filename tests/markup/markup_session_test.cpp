// The user's side of the interactive capture without a window: pointer and
// key events in, the region, the marks and how it ends out.
#include "markup/markup_session.h"

#include <QImage>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace pictorum::markup {
namespace {

const QSize kDesktop(1920, 1080);

void Drag(MarkupSession &session, QPoint from, QPoint to)
{
    session.press(from);
    session.move((from + to) / 2);
    session.move(to);
    session.release(to);
}

void Click(MarkupSession &session, QPoint at)
{
    session.press(at);
    session.release(at);
}

Outcome Key(MarkupSession &session, int key, Qt::KeyboardModifiers modifiers = {}, const QString &text = {})
{
    return session.key(key, modifiers, text);
}

TEST(MarkupSessionTest, ADragChoosesTheRegionAndEnterAcceptsIt)
{
    MarkupSession session(kDesktop, {}, std::nullopt);
    EXPECT_FALSE(session.hasRegion());
    EXPECT_EQ(Key(session, Qt::Key_Return), Outcome::None) << "nothing to accept yet";
    Drag(session, {100, 100}, {500, 400});
    EXPECT_EQ(session.region(), QRect(100, 100, 400, 300));
    EXPECT_EQ(Key(session, Qt::Key_Return), Outcome::Accept);
    EXPECT_EQ(Key(session, Qt::Key_Enter), Outcome::Accept);
    EXPECT_EQ(session.doubleClick({300, 300}), Outcome::Accept);
    EXPECT_EQ(Key(session, Qt::Key_Escape), Outcome::Cancel);
}

TEST(MarkupSessionTest, RegionsWithoutAreaAreNotAcceptedAndDragsOffThePictureAreClipped)
{
    MarkupSession session(kDesktop, {}, std::nullopt);
    Drag(session, {300, 100}, {300, 700});
    EXPECT_FALSE(session.hasRegion()) << "a vertical line has no area";
    EXPECT_EQ(session.doubleClick({300, 300}), Outcome::None);
    Drag(session, {1800, 1000}, {2500, 1600});
    EXPECT_EQ(session.region(), QRect(1800, 1000, 120, 80));
    Drag(session, {10, 10}, {-400, -400});
    EXPECT_EQ(session.region(), QRect(0, 0, 10, 10));
    // A line-thin drag keeps the region there was.
    Drag(session, {600, 600}, {900, 600});
    EXPECT_EQ(session.region(), QRect(0, 0, 10, 10));
}

TEST(MarkupSessionTest, AClickWithoutDragChoosesTheWindowFrameUnderIt)
{
    const std::vector<QRect> frames = {QRect(300, 200, 500, 400), QRect(0, 0, 1920, 1080)};
    MarkupSession session(kDesktop, frames, std::nullopt);
    EXPECT_EQ(session.frameUnder({400, 300}), QRect(300, 200, 500, 400));
    Click(session, {400, 300});
    EXPECT_EQ(session.region(), QRect(300, 200, 500, 400));
    // A press that moves no further than the slop is still a click.
    session.press({100, 100});
    session.move({101, 101});
    session.release({101, 101});
    EXPECT_EQ(session.region(), QRect(0, 0, 1920, 1080));

    // Inside the region too, while no tool is on.
    MarkupSession offered(kDesktop, frames, QRect(100, 100, 900, 900));
    Click(offered, {400, 300});
    EXPECT_EQ(offered.region(), QRect(300, 200, 500, 400));
    offered.chooseTool(Tool::Arrow);
    EXPECT_EQ(offered.frameUnder({400, 300}), std::nullopt);
    Click(offered, {400, 300});
    EXPECT_EQ(offered.region(), QRect(300, 200, 500, 400));

    MarkupSession bare(kDesktop, {}, QRect(10, 10, 50, 50));
    Click(bare, {900, 900});
    EXPECT_EQ(bare.region(), QRect(10, 10, 50, 50)) << "no frame there: the region stays";
    Click(bare, {30, 30});
    EXPECT_EQ(bare.region(), QRect(10, 10, 50, 50));
}

TEST(MarkupSessionTest, TheOfferedRegionIsCutToTheScreensAsTheyAreNow)
{
    // Last time's region on a screen that is gone now.
    MarkupSession session(QSize(1024, 768), {}, QRect(900, 600, 400, 300));
    EXPECT_EQ(session.region(), QRect(900, 600, 124, 168));
    MarkupSession gone(QSize(1024, 768), {}, QRect(1920, 0, 400, 300));
    EXPECT_FALSE(gone.hasRegion());
}

TEST(MarkupSessionTest, TheRegionMovesByItsInsideAndResizesByItsEdgesAndTheArrowKeys)
{
    MarkupSession session(kDesktop, {}, QRect(100, 100, 400, 300));
    Drag(session, {300, 250}, {320, 260});
    EXPECT_EQ(session.region(), QRect(120, 110, 400, 300));
    Drag(session, {520, 300}, {620, 300});
    EXPECT_EQ(session.region(), QRect(120, 110, 500, 300));
    Drag(session, {120, 110}, {100, 100});
    EXPECT_EQ(session.region(), QRect(100, 100, 520, 310));
    EXPECT_EQ(session.cursorAt({100, 300}), Qt::SizeHorCursor);
    EXPECT_EQ(session.cursorAt({300, 300}), Qt::SizeAllCursor);
    EXPECT_EQ(session.cursorAt({900, 900}), Qt::CrossCursor);

    Key(session, Qt::Key_Right);
    Key(session, Qt::Key_Down);
    EXPECT_EQ(session.region(), QRect(101, 101, 520, 310));
    Key(session, Qt::Key_Left, Qt::ShiftModifier);
    Key(session, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(session.region(), QRect(101, 101, 519, 309));
}

TEST(MarkupSessionTest, ToolsDrawInsideTheRegionWithTheChosenColourAndWidth)
{
    MarkupSession session(kDesktop, {}, QRect(100, 100, 400, 300));
    session.chooseTool(Tool::Rectangle);
    session.nextColour();
    session.nextWidth();
    EXPECT_EQ(session.cursorAt({300, 300}), Qt::CrossCursor);
    Drag(session, {150, 150}, {250, 200});
    ASSERT_EQ(session.marks().marks().size(), 1u);
    const Mark &rect = session.marks().marks()[0];
    EXPECT_EQ(rect.tool, Tool::Rectangle);
    EXPECT_EQ(rect.colour, markColours()[1]);
    EXPECT_EQ(rect.width, markWidths()[2]);
    EXPECT_EQ(markRect(rect), QRect(150, 150, 100, 50));
    EXPECT_EQ(session.region(), QRect(100, 100, 400, 300)) << "drawing does not move the region";

    session.chooseTool(Tool::FreeLine);
    session.press({200, 300});
    for (int x = 201; x < 260; ++x)
        session.move({x, 300 + x % 7});
    EXPECT_EQ(session.visibleMarks().size(), 2u) << "the line shows while it is drawn";
    session.release({260, 300});
    EXPECT_GT(session.marks().marks()[1].points.size(), 50u);

    // A click with a tool draws nothing; an edge still resizes.
    Click(session, {300, 300});
    EXPECT_EQ(session.marks().marks().size(), 2u);
    Drag(session, {500, 250}, {520, 250});
    EXPECT_EQ(session.region().width(), 420);

    // Choosing the tool again switches it off: the inside moves again.
    session.chooseTool(Tool::FreeLine);
    EXPECT_EQ(session.tool(), Tool::None);
    Drag(session, {300, 250}, {310, 250});
    EXPECT_EQ(session.region().left(), 110);

    // Letters choose the tools too.
    const std::pair<int, Tool> letters[] = {{Qt::Key_R, Tool::Rectangle}, {Qt::Key_A, Tool::Arrow},
                                            {Qt::Key_D, Tool::FreeLine},  {Qt::Key_T, Tool::Text},
                                            {Qt::Key_P, Tool::Pixelate}};
    for (const auto &[key, tool] : letters) {
        Key(session, key);
        EXPECT_EQ(session.tool(), tool) << key;
    }
    Key(session, Qt::Key_P);
    EXPECT_EQ(session.tool(), Tool::None);
}

TEST(MarkupSessionTest, UndoAndRedoFollowTheKeys)
{
    MarkupSession session(kDesktop, {}, QRect(100, 100, 400, 300));
    session.chooseTool(Tool::Arrow);
    Drag(session, {150, 150}, {250, 200});
    Drag(session, {160, 150}, {260, 200});
    Key(session, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(session.marks().marks().size(), 1u);
    Key(session, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(session.marks().marks().size(), 2u);
    Key(session, Qt::Key_Z, Qt::ControlModifier);
    Key(session, Qt::Key_Z, Qt::ControlModifier);
    Key(session, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(session.marks().marks().size(), 1u);
    EXPECT_EQ(Key(session, Qt::Key_C, Qt::ControlModifier), Outcome::Copy);
}

TEST(MarkupSessionTest, CtrlATakesTheWholeDesktopWithoutThePointer)
{
    MarkupSession session(kDesktop, {}, std::nullopt);
    EXPECT_EQ(Key(session, Qt::Key_C, Qt::ControlModifier), Outcome::None) << "nothing to copy yet";
    Key(session, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(session.region(), QRect(QPoint(0, 0), kDesktop));
    EXPECT_EQ(session.tool(), Tool::None) << "Ctrl+A is no arrow";
    EXPECT_EQ(Key(session, Qt::Key_Return), Outcome::Accept);
}

TEST(MarkupSessionTest, TypedTextIsKeptAsTypedAndEscapeStillEndsEverything)
{
    MarkupSession session(kDesktop, {}, QRect(100, 100, 400, 300));
    session.chooseTool(Tool::Text);
    EXPECT_EQ(session.cursorAt({300, 300}), Qt::IBeamCursor);
    Click(session, {150, 150});
    ASSERT_TRUE(session.typing());
    const QString typed = QStringLiteral("<b>&amp;%1</b> ё");
    for (QChar c : typed)
        Key(session, 0, {}, QString(c));
    Key(session, Qt::Key_Tab, {}, QStringLiteral("\t"));
    Key(session, 0, {}, QStringLiteral("\x1b"));
    Key(session, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    Key(session, Qt::Key_X, {}, QStringLiteral("x"));
    Key(session, Qt::Key_Backspace);
    EXPECT_EQ(Key(session, Qt::Key_Right), Outcome::None);
    EXPECT_EQ(session.region(), QRect(100, 100, 400, 300)) << "arrows type nothing and move nothing";
    EXPECT_EQ(Key(session, Qt::Key_Return), Outcome::None) << "Enter ends the text first";
    EXPECT_FALSE(session.typing());
    ASSERT_EQ(session.marks().marks().size(), 1u);
    EXPECT_EQ(session.marks().marks()[0].text, typed);
    EXPECT_EQ(session.marks().marks()[0].points.front(), QPoint(150, 150));

    // A text left empty is no mark; Escape while typing ends the capture.
    Click(session, {200, 200});
    Click(session, {250, 250});
    EXPECT_EQ(session.marks().marks().size(), 1u);
    Key(session, Qt::Key_Q, {}, QStringLiteral("q"));
    EXPECT_EQ(Key(session, Qt::Key_Escape), Outcome::Cancel);

    // Long texts stop growing.
    MarkupSession longText(kDesktop, {}, QRect(100, 100, 400, 300));
    longText.chooseTool(Tool::Text);
    Click(longText, {150, 150});
    for (int i = 0; i < kMaxTextLength + 20; ++i)
        Key(longText, Qt::Key_A, {}, QStringLiteral("a"));
    longText.chooseTool(Tool::Text);
    EXPECT_EQ(longText.marks().marks().at(0).text.size(), kMaxTextLength);
}

TEST(MarkupSessionTest, TheResultIsTheRegionWithItsMarks)
{
    QImage picture(kDesktop, QImage::Format_RGB32);
    picture.fill(Qt::white);
    MarkupSession session(kDesktop, {}, std::nullopt);
    EXPECT_TRUE(session.result(picture).isNull());
    Drag(session, {100, 100}, {500, 400});
    session.chooseTool(Tool::Pixelate);
    Drag(session, {120, 120}, {300, 200});
    const QImage stored = session.result(picture);
    EXPECT_EQ(stored.size(), QSize(400, 300));
    EXPECT_EQ(stored, renderRegion(picture, QRect(100, 100, 400, 300), session.marks().marks()));
}

} // namespace
} // namespace pictorum::markup

namespace pictorum::markup {
namespace {

TEST(MarkupSessionTest, AnyInputKeepsTheRegionOnThePictureAndOnceChosenNeverLost)
{
    // Presses, moves and releases anywhere (far off the picture too), keys
    // and tools in any order, on a picture smaller than the pointer's reach.
    const QSize picture(640, 360);
    QImage frozen(picture, QImage::Format_RGB32);
    frozen.fill(Qt::gray);
    const int keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_R, Qt::Key_A, Qt::Key_D,
                        Qt::Key_T, Qt::Key_P, Qt::Key_Z, Qt::Key_Y, Qt::Key_X, Qt::Key_Backspace, Qt::Key_Return};
    const Qt::KeyboardModifiers modifiers[] = {{}, Qt::ShiftModifier, Qt::ControlModifier,
                                               Qt::ControlModifier | Qt::ShiftModifier};
    for (quint32 seed = 1; seed <= 20; ++seed) {
        QRandomGenerator random(seed);
        const auto point = [&] { return QPoint(random.bounded(-200, 900), random.bounded(-200, 600)); };
        MarkupSession session(picture, {QRect(-50, -50, 200, 200), QRect(100, 80, 300, 200)}, std::nullopt);
        bool chosen = false;
        for (int step = 0; step < 400; ++step) {
            switch (random.bounded(6)) {
            case 0: session.press(point()); break;
            case 1: session.move(point()); break;
            case 2: session.release(point()); break;
            case 3: session.doubleClick(point()); break;
            case 4: session.nextColour(), session.nextWidth(); break;
            default:
                session.key(keys[random.bounded(int(std::size(keys)))],
                            modifiers[random.bounded(int(std::size(modifiers)))], QStringLiteral("k"));
            }
            const QRect region = session.region();
            ASSERT_TRUE(region.isEmpty() || QRect(QPoint(0, 0), picture).contains(region))
                << "seed " << seed << " step " << step;
            // While the button is down the drag may pass through no area.
            if (session.dragging())
                continue;
            ASSERT_TRUE(!chosen || session.hasRegion()) << "seed " << seed << " step " << step;
            chosen = chosen || session.hasRegion();
        }
        if (session.hasRegion())
            EXPECT_EQ(session.result(frozen).size(), session.region().size());
    }
}

} // namespace
} // namespace pictorum::markup
