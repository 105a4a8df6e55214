// The program's logic without a desktop: the services on the null platform
// take a clipboard image through a tick, and the real program starts with
// no display at all.
#include "platform/null/null_platform.h"
#include "support/fakes.h"
#include "support/program_folder.h"
#include "support/wait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <csignal>

namespace pictorum {
namespace {

using namespace std::chrono_literals;
using testing::HasEnded;
using testing::WaitFor;

class RecordingOutput : public IOutputStage {
public:
    void publish(const QString &file, int, std::function<void()> done) override
    {
        files << file;
        done();
    }
    QStringList files;
};

class NullPlatform : public testing::ProgramFolderFixture {
protected:
    RecordingOutput output_;
};

TEST_F(NullPlatform, ServicesTakeAClipboardImageThroughATick)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "the tray needs a QApplication";
    platform_ = std::make_unique<Platform>(createNullPlatform());
    auto *clipboard = static_cast<MemoryClipboard *>(platform_->clipboard.get());
    Services &services = makeServices({.output = &output_});
    services.settings.write(keys::MainTempFolder, folder_);

    Bitmap picture(64, 48, kBitmapFormat);
    picture.fill(Qt::darkMagenta);
    clipboard->setImage(picture);
    services.loop.tmrScreenTimer();

    ASSERT_TRUE(WaitFor([&] { return !output_.files.isEmpty(); }));
    EXPECT_EQ(output_.files.first(), folder_ + QStringLiteral("0.jpg"));
    EXPECT_GT(QFile(output_.files.first()).size(), 0);
    EXPECT_TRUE(clipboard->hasImage()) << "the image stays to be pasted";
    services.loop.tmrScreenTimer();
    EXPECT_EQ(output_.files.size(), 1) << "and is taken once";
}

TEST_F(NullPlatform, ProgramStartsWithoutADisplay)
{
    const QString &folder = folder_;
    const QString &program = executable_;
    ASSERT_TRUE(QFile::copy(QStringLiteral(PICTORUM_BINARY), program));
    const QString shots = folder + QStringLiteral("shots/");
    ASSERT_TRUE(QDir().mkpath(shots));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("PICTORUM_PLATFORM"), QStringLiteral("null"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("data"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {QStringLiteral("-h"), QStringLiteral("-p"), shots});
    ASSERT_TRUE(process.waitForStarted(10000));

    // -p is stored at creation; the process then keeps running its loop.
    const QString ini = program + QStringLiteral(".ini");
    const bool stored = WaitFor([&] {
        QFile file(ini);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(shots.toUtf8());
    });
    EXPECT_TRUE(stored);
    EXPECT_FALSE(HasEnded(process, 1s)) << "ended with " << process.exitCode();
    const qint64 pid = process.processId();
    if (process.state() == QProcess::Running && pid > 0)
        ::kill(pid_t(pid), SIGTERM);
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace
} // namespace pictorum
