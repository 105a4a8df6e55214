// The update switches, the hand-over's waits and failures, the instance
// lock and the autostart entry, driven in this process.
#include "core/file_utils.h"
#include "app/startup.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <chrono>
#include <thread>

namespace pictorum {
namespace {

using namespace std::chrono_literals;

struct SwitchCase {
    QStringList arguments;
    UpdateSwitch::Kind kind;
    const char *name;
};

class ParseUpdateSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(ParseUpdateSwitchTest, NeedsTheExactSwitchAndANonBlankName)
{
    const UpdateSwitch parsed = ParseUpdateSwitch(GetParam().arguments);
    EXPECT_EQ(parsed.kind, GetParam().kind) << GetParam().arguments.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(parsed.name, QString::fromUtf8(GetParam().name));
}

const QString kExe = QStringLiteral("/opt/p/pictorum");

INSTANTIATE_TEST_SUITE_P(
    Table, ParseUpdateSwitchTest,
    ::testing::Values(
        SwitchCase{{kExe, "/updatestart", "pictorum"}, UpdateSwitch::Start, "pictorum"},
        SwitchCase{{kExe, "/updatestart", "  my prog \t"}, UpdateSwitch::Start, "my prog"},
        SwitchCase{{kExe, "/updateclean", "pictorum.upd"}, UpdateSwitch::Clean, "pictorum.upd"},
        SwitchCase{{kExe, "/updatestart", "pictorum", "extra"}, UpdateSwitch::Start, "pictorum"},
        SwitchCase{{kExe, "/updatestart"}, UpdateSwitch::None, ""},
        SwitchCase{{kExe, "/updatestart", "   "}, UpdateSwitch::None, ""},
        SwitchCase{{kExe, "/updateclean", ""}, UpdateSwitch::None, ""},
        SwitchCase{{kExe, "/UPDATESTART", "pictorum"}, UpdateSwitch::None, ""},
        SwitchCase{{kExe, "/UpdateClean", "pictorum"}, UpdateSwitch::None, ""},
        SwitchCase{{kExe, " /updatestart", "pictorum"}, UpdateSwitch::None, ""},
        SwitchCase{{kExe, "-h", "/updatestart"}, UpdateSwitch::None, ""},
        SwitchCase{{kExe}, UpdateSwitch::None, ""}));

// Records what the hand-over asked the desktop to start.
class RecordingShell : public IShell {
public:
    bool open(const QString &file, const QStringList &parameters,
              const QString &workingFolder) override
    {
        ++calls;
        this->file = file;
        this->parameters = parameters;
        this->workingFolder = workingFolder;
        return true;
    }
    int calls = 0;
    QString file;
    QStringList parameters;
    QString workingFolder;
};

QString UniqueLockName()
{
    return QStringLiteral("pictorum_test_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        update_ = dir_.filePath(QStringLiteral("pictorum.upd"));
        QFile file(update_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("new program");
        file.close();
        ASSERT_TRUE(QFile::setPermissions(update_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // Probes a lock name of its own, so that programs started by other
    // tests on this display are neither disturbed nor waited for.
    HandOver MakeHandOver(const QString &runningExecutable)
    {
        return {runningExecutable, QStringLiteral("pictorum"), shell_, *probe_, lockName_};
    }

    QTemporaryDir dir_;
    QString update_;
    QString lockName_ = UniqueLockName();
    RecordingShell shell_;
    std::unique_ptr<IInstanceLock> probe_ = createInstanceLock();
};

TEST_F(HandOverTest, ReplacesTheOldFileAndStartsItWithTheCleanSwitch)
{
    const QString old = dir_.filePath(QStringLiteral("pictorum"));
    QFile file(old);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old program, longer than the new one");
    file.close();
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(old, mode));
    // What a killed hand-over left beside it.
    QFile stale(dir_.filePath(QStringLiteral(".pictorum.new-Ab12Cd")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    FinishUpdate(MakeHandOver(update_));

    QFile replaced(old);
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_EQ(replaced.readAll(), "new program");
    const QFile::Permissions userBits = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    EXPECT_EQ(QFile::permissions(old) & ~userBits, mode) << "the program file keeps its mode";
    EXPECT_EQ(shell_.calls, 1);
    EXPECT_EQ(shell_.file, old);
    EXPECT_EQ(shell_.parameters, QStringList({"/updateclean", "pictorum.upd"}));
    EXPECT_EQ(shell_.workingFolder, dir_.path());
    EXPECT_TRUE(QFile::exists(update_)); // the restarted program deletes it
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"pictorum", "pictorum.upd"}));
}

TEST_F(HandOverTest, AMissingProgramFileIsWrittenWithTheUpdatesMode)
{
    FinishUpdate(MakeHandOver(update_));
    const QString written = dir_.filePath(QStringLiteral("pictorum"));
    EXPECT_TRUE(FileHasAttributes(written, Executable));
    EXPECT_EQ(shell_.calls, 1);
}

TEST_F(HandOverTest, AFolderInTheProgramsPlaceStopsTheHandOver)
{
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("pictorum/inside")));
    EXPECT_THROW(FinishUpdate(MakeHandOver(update_)), HandOverError);
    EXPECT_EQ(shell_.calls, 0);
    EXPECT_TRUE(QFileInfo::exists(dir_.filePath(QStringLiteral("pictorum/inside"))));
}

TEST_F(HandOverTest, CopyFailureStartsNothing)
{
    HandOver handOver = MakeHandOver(dir_.filePath(QStringLiteral("gone.upd")));
    try {
        FinishUpdate(handOver);
        ADD_FAILURE() << "no error";
    } catch (const FileCopyError &error) {
        EXPECT_EQ(error.what(), "Cannot open file " + handOver.runningExecutable.toStdString());
    }
    EXPECT_EQ(shell_.calls, 0);
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("pictorum"))));
}

TEST_F(HandOverTest, WaitsUntilTheOldCopyLetsGoOfTheLock)
{
    HandOver handOver = MakeHandOver(update_);
    auto oldCopy = createInstanceLock();
    ASSERT_TRUE(oldCopy->tryAcquire(handOver.lockName));

    handOver.limit = 200ms;
    EXPECT_THROW(FinishUpdate(handOver), HandOverError);
    EXPECT_EQ(shell_.calls, 0);

    handOver.limit = 10s;
    std::thread ending([&] {
        std::this_thread::sleep_for(300ms);
        oldCopy->release();
    });
    FinishUpdate(handOver);
    ending.join();
    EXPECT_EQ(shell_.calls, 1);
}

TEST(InstanceLock, OneHolderPerNameUntilReleased)
{
    const QString name = UniqueLockName();
    auto first = createInstanceLock();
    auto second = createInstanceLock();
    auto other = createInstanceLock();
    ASSERT_TRUE(first->tryAcquire(name));
    EXPECT_FALSE(second->tryAcquire(name));
    EXPECT_TRUE(other->tryAcquire(name + QStringLiteral("_other")));
    first->release();
    EXPECT_TRUE(second->tryAcquire(name));
    second.reset(); // the destructor lets go too
    EXPECT_TRUE(first->tryAcquire(name));
}

class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = qgetenv("XDG_CONFIG_HOME");
        hadPrevious_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    }
    void TearDown() override
    {
        if (hadPrevious_)
            qputenv("XDG_CONFIG_HOME", previous_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    QByteArray Entry() const
    {
        QFile file(config_.filePath(QStringLiteral("autostart/PICTORUM.desktop")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir config_;
    QByteArray previous_;
    bool hadPrevious_ = false;
    std::unique_ptr<IAutostart> autostart_ = createAutostart();
};

TEST_F(AutostartTest, EntryStartsTheProgramHiddenAndIsNeverReplaced)
{
    EXPECT_FALSE(autostart_->exists());
    autostart_->enable(QStringLiteral("/opt/my tools/pictorum"));
    EXPECT_TRUE(autostart_->exists());
    EXPECT_TRUE(Entry().contains("\nExec=\"/opt/my tools/pictorum\" -h\n")) << Entry().toStdString();
    EXPECT_TRUE(Entry().startsWith("[Desktop Entry]\n"));

    autostart_->enable(QStringLiteral("/elsewhere/pictorum"));
    EXPECT_TRUE(Entry().contains("/opt/my tools/pictorum"));

    autostart_->disable();
    EXPECT_FALSE(autostart_->exists());
    autostart_->disable(); // nothing there: silent
}

TEST_F(AutostartTest, ExecQuotesCharactersTheLauncherWouldReadAsSyntax)
{
    autostart_->enable(QStringLiteral("/opt/a\"b$c`d\\e%f/pictorum"));
    EXPECT_TRUE(Entry().contains("\nExec=\"/opt/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f/pictorum\" -h\n"))
        << Entry().toStdString();
}

TEST_F(AutostartTest, FailuresAreSilent)
{
    // The autostart folder's place is taken by a file: nothing can be written.
    QFile blocker(config_.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    autostart_->enable(QStringLiteral("/opt/pictorum"));
    EXPECT_FALSE(autostart_->exists());
    autostart_->disable();
}

} // namespace
} // namespace pictorum
