// The clipboard against another program (xclip) on the CLIPBOARD selection.
#include "desktop_helpers.h"

#include "platform/x11/qt_clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <memory>

namespace pictorum {
namespace {

using namespace testing_desktop;

QImage patternImage(int width, int height, bool noise = false)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, noise ? (random.generate() | 0xFF000000u)
                                       : qRgb(x * 255 / width, y * 255 / height, (x ^ y) & 0xFF));
    return image;
}

class Clipboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        ASSERT_TRUE(qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
        ASSERT_TRUE(dir_.isValid());
        clipboard_ = createQtClipboard();
        watch_ = QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged,
                                  [this] { ++changes_; });
    }

    void TearDown() override
    {
        QObject::disconnect(watch_);
        // xclip serves the selection until another owner takes it.
        for (auto &owner : owners_) {
            if (owner->state() != QProcess::NotRunning) {
                owner->kill();
                owner->waitForFinished(2000);
            }
        }
    }

    // Lets xclip own the clipboard with the given data and target.
    QProcess *offer(const QByteArray &data, const QString &target)
    {
        const QString path = dir_.filePath(QString("offer%1").arg(owners_.size()));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return nullptr;
        file.close();
        auto owner = std::make_unique<QProcess>();
        const int changesBefore = changes_;
        owner->start("xclip", {"-quiet", "-selection", "clipboard", "-t", target, "-i", path});
        if (!owner->waitForStarted(5000))
            return nullptr;
        // Qt drops what it knew of the previous owner when it hears of the new one.
        if (!WaitFor([&] { return changes_ > changesBefore; }))
            return nullptr;
        owners_.push_back(std::move(owner));
        return owners_.back().get();
    }

    QByteArray encoded(const QImage &image, const char *format)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    }

    static ToolResult readFromOutside(const QString &target)
    {
        return runTool("xclip", {"-selection", "clipboard", "-o", "-t", target});
    }

    QTemporaryDir dir_;
    std::unique_ptr<IClipboard> clipboard_;
    std::vector<std::unique_ptr<QProcess>> owners_;
    QMetaObject::Connection watch_;
    int changes_ = 0;
};

TEST_F(Clipboard, ImageOfAnotherProgramArrivesWithItsPixels)
{
    struct Case {
        const char *format;
        const char *target;
        QImage image;
    };
    const Case cases[] = {
        {"PNG", "image/png", patternImage(64, 48)},
        {"BMP", "image/bmp", patternImage(33, 17)},
        // Random pixels do not compress: several MB, sent in INCR chunks.
        {"PNG", "image/png", patternImage(1400, 1000, true)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.target << " " << c.image.width() << "x" << c.image.height());
        ASSERT_TRUE(offer(encoded(c.image, c.format), c.target));
        ASSERT_TRUE(WaitFor([&] { return clipboard_->hasImage(); }));
        const QImage got = clipboard_->image();
        ASSERT_EQ(got.size(), c.image.size());
        EXPECT_EQ(got.format(), QImage::Format_RGB32);
        EXPECT_TRUE(got == c.image);
    }
}

TEST_F(Clipboard, HoldsAnImageFollowsEveryChangeOfOwner)
{
    // The answer is kept between changes; each new owner must replace it.
    const QByteArray png = encoded(patternImage(20, 10), "PNG");
    ASSERT_TRUE(offer(png, "image/png"));
    EXPECT_TRUE(WaitFor([&] { return clipboard_->hasImage(); }));
    EXPECT_TRUE(clipboard_->hasImage());
    ASSERT_TRUE(offer("text now", "UTF8_STRING"));
    EXPECT_TRUE(WaitFor([&] { return !clipboard_->hasImage(); }));
    EXPECT_FALSE(clipboard_->hasImage());
    ASSERT_TRUE(offer(png, "image/png"));
    EXPECT_TRUE(WaitFor([&] { return clipboard_->hasImage(); }));
    // The owner goes away without handing the selection on.
    QProcess *last = owners_.back().get();
    last->kill();
    last->waitForFinished(5000);
    EXPECT_TRUE(WaitFor([&] { return !clipboard_->hasImage(); }));
    clipboard_->setText("links");
    EXPECT_FALSE(clipboard_->hasImage());
}

TEST_F(Clipboard, TextIsNoImage)
{
    QProcess *owner = offer("just text", "UTF8_STRING");
    ASSERT_TRUE(owner);
    ASSERT_TRUE(WaitFor([&] { return clipboard_->text() == "just text"; }));
    EXPECT_FALSE(clipboard_->hasImage());
    EXPECT_TRUE(clipboard_->image().isNull());
}

TEST_F(Clipboard, ClearLeavesTheClipboardWithoutOwner)
{
    QProcess *owner = offer(encoded(patternImage(20, 10), "PNG"), "image/png");
    ASSERT_TRUE(owner);
    ASSERT_TRUE(WaitFor([&] { return clipboard_->hasImage(); }));

    clipboard_->clear();

    // The owner learns it lost the selection and ends; nobody answers.
    EXPECT_TRUE(WaitFor([&] { return owner->state() == QProcess::NotRunning; }));
    EXPECT_NE(readFromOutside("TARGETS").exitCode, 0);
    EXPECT_TRUE(WaitFor([&] { return !clipboard_->hasImage(); }));
    EXPECT_TRUE(clipboard_->image().isNull());
}

TEST_F(Clipboard, ClearAfterOwnTextEmptiesTheClipboard)
{
    clipboard_->setText("links");
    ASSERT_EQ(readFromOutside("UTF8_STRING").output, "links");
    clipboard_->clear();
    EXPECT_NE(readFromOutside("TARGETS").exitCode, 0);
}

TEST_F(Clipboard, TextSetHereIsReadByAnotherProgram)
{
    const QString links = QString::fromUtf8("ftp://127.0.0.1/снимок 1.jpg\r\nhttp://example.test/a.jpg");
    clipboard_->setText(links);
    const ToolResult read = readFromOutside("UTF8_STRING");
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(read.output), links);
    EXPECT_EQ(clipboard_->text(), links);
}

// The stamp tells one content from the next: the same while nothing is
// copied, new with every copy, even of the same bytes by the same tool.
TEST_F(Clipboard, StampChangesWithEveryCopyAndOnlyThen)
{
    const QByteArray png = encoded(patternImage(20, 10), "PNG");
    ASSERT_TRUE(offer(png, "image/png"));
    const ClipboardStamp first = clipboard_->stamp();
    EXPECT_NE(first.owner, 0u);
    ASSERT_TRUE(WaitFor([&] { return clipboard_->hasImage(); }));
    clipboard_->image();
    EXPECT_EQ(clipboard_->stamp(), first) << "reading the image changes nothing";

    ASSERT_TRUE(offer(png, "image/png"));
    ASSERT_TRUE(WaitFor([&] { return clipboard_->stamp() != first; }));
    const ClipboardStamp second = clipboard_->stamp();
    EXPECT_EQ(clipboard_->stamp(), second);

    // Our own text is a new content too.
    clipboard_->setText(QStringLiteral("links"));
    EXPECT_TRUE(WaitFor([&] { return clipboard_->stamp() != second; }));
}

} // namespace
} // namespace pictorum
