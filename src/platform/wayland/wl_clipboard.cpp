#include "platform/wayland/wl_clipboard.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <memory>
#include <optional>

#include <csignal>
#include <sys/prctl.h>

namespace pictorum {

namespace {

constexpr int kToolTimeoutMs = 5000;

// The tool's standard output, or nullopt when it failed or hung.
std::optional<QByteArray> runTool(const QString &program, const QStringList &arguments,
                                  const QByteArray &input = {}, bool readOutput = true)
{
    QProcess tool;
    // wl-copy leaves a child serving the selection: it must not hold our pipes.
    if (!readOutput)
        tool.setStandardOutputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(program, arguments);
    if (!tool.waitForStarted(kToolTimeoutMs))
        return std::nullopt;
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(kToolTimeoutMs)) {
        tool.kill();
        tool.waitForFinished(1000);
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return readOutput ? tool.readAllStandardOutput() : QByteArray();
}

QString imageType()
{
    const auto types = runTool(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")});
    if (!types)
        return {};
    for (const QByteArray &type : types->split('\n'))
        if (type.startsWith("image/"))
            return QString::fromUtf8(type.trimmed());
    return {};
}

class WlClipboard final : public IClipboard {
public:
    WlClipboard()
    {
        // A line for every new selection, the one there now included.
        watch_.setStandardErrorFile(QProcess::nullDevice());
        // It ends with the program, however the program ends.
        watch_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        watch_.start(QStringLiteral("wl-paste"), {QStringLiteral("--watch"), QStringLiteral("echo")});
        if (!watch_.waitForStarted(kToolTimeoutMs))
            return;
        // The first line is the content before the program began.
        watch_.waitForReadyRead(1000);
        readChanges();
    }
    ~WlClipboard() override
    {
        endOwnImage();
        if (watch_.state() != QProcess::NotRunning) {
            watch_.kill();
            watch_.waitForFinished(1000);
        }
    }

    ClipboardStamp stamp() override
    {
        watch_.waitForReadyRead(0);
        readChanges();
        return {0, changes_};
    }

    bool hasImage() override { return !imageType().isEmpty(); }

    Bitmap image() override
    {
        const QString type = imageType();
        if (type.isEmpty())
            return {};
        const auto bytes = runTool(QStringLiteral("wl-paste"), {QStringLiteral("--type"), type});
        if (!bytes)
            return {};
        const QImage image = QImage::fromData(*bytes);
        return image.isNull() ? Bitmap() : image.convertToFormat(kBitmapFormat);
    }

    void clear() override { runTool(QStringLiteral("wl-copy"), {QStringLiteral("--clear")}, {}, false); }

    void setText(const QString &text) override
    {
        runTool(QStringLiteral("wl-copy"), {QStringLiteral("--type"), QStringLiteral("text/plain;charset=utf-8")},
                text.toUtf8(), false);
    }

    QString text() override
    {
        const auto bytes = runTool(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
        return bytes ? QString::fromUtf8(*bytes) : QString();
    }

    // A wl-copy in the foreground serves the image until another client
    // takes the selection, and then ends.
    void setOwnImage(const Bitmap &image) override
    {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return;
        endOwnImage();
        own_ = std::make_unique<QProcess>();
        own_->setStandardOutputFile(QProcess::nullDevice());
        own_->setStandardErrorFile(QProcess::nullDevice());
        own_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        own_->start(QStringLiteral("wl-copy"),
                    {QStringLiteral("--foreground"), QStringLiteral("--type"), QStringLiteral("image/png")});
        if (!own_->waitForStarted(kToolTimeoutMs)) {
            own_.reset();
            return;
        }
        own_->write(png);
        own_->closeWriteChannel();
    }

    bool holdsOwnImage() override { return own_ && own_->state() == QProcess::Running; }

private:
    void readChanges()
    {
        changes_ += std::uint64_t(watch_.readAllStandardOutput().count('\n'));
    }

    void endOwnImage()
    {
        if (!own_)
            return;
        if (own_->state() != QProcess::NotRunning) {
            own_->kill();
            own_->waitForFinished(1000);
        }
        own_.reset();
    }

    // Used on the thread that made it, as the trigger loop does.
    QProcess watch_;
    std::uint64_t changes_ = 0;
    std::unique_ptr<QProcess> own_;
};

} // namespace

bool wlClipboardToolsFound()
{
    return !QStandardPaths::findExecutable(QStringLiteral("wl-copy")).isEmpty()
           && !QStandardPaths::findExecutable(QStringLiteral("wl-paste")).isEmpty();
}

std::unique_ptr<IClipboard> createWlClipboard()
{
    return std::make_unique<WlClipboard>();
}

} // namespace pictorum
