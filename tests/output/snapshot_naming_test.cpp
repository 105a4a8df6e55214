// Snapshot names, the exclusive store step and its failures, on real folders.
#include "output/snapshot_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictorum {
namespace {

Bitmap smallBitmap(QRgb colour = qRgb(40, 120, 200))
{
    Bitmap b(32, 16, kBitmapFormat);
    b.fill(colour);
    return b;
}

void touch(const QString &path, const QByteArray &content = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SnapshotFolder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }
    QString folder() const { return tmp_.path() + "/"; }
    QString file(const QString &name) const { return folder() + name; }
    QStringList entries() const
    {
        return QDir(tmp_.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                                           QDir::Name);
    }

    QTemporaryDir tmp_;
    JpegEncoder encoder_;
};

struct NamingCase {
    const char *title;
    std::vector<const char *> existing;
    std::vector<const char *> expected;  // names of successive snapshots
};

class SnapshotNaming : public SnapshotFolder, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(SnapshotNaming, StoresUnderTheNextFreeNumbers)
{
    for (const char *name : GetParam().existing)
        touch(file(name));
    SnapshotNamer namer([this] { return folder(); });
    for (const char *name : GetParam().expected) {
        const QString stored = StoreSnapshot(encoder_, namer, smallBitmap());
        EXPECT_EQ(stored, file(name));
        EXPECT_EQ(namer.counter(), QFileInfo(name).baseName().toInt());
    }
    for (const char *name : GetParam().existing)
        EXPECT_EQ(readAll(file(name)), "x") << name << " was overwritten";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotNaming,
    ::testing::Values(NamingCase{"EmptyFolder", {}, {"0.jpg", "1.jpg", "2.jpg"}},
                      NamingCase{"ZeroToFourExist",
                                 {"0.jpg", "1.jpg", "2.jpg", "3.jpg", "4.jpg"},
                                 {"5.jpg"}},
                      NamingCase{"GapIsFilledFirst", {"0.jpg", "2.jpg"}, {"1.jpg", "3.jpg"}},
                      NamingCase{"OtherFilesDoNotMatter", {"00.jpg", "1.JPG", "0.jpeg"},
                                 {"0.jpg", "1.jpg"}}),
    [](const auto &info) { return std::string(info.param.title); });

TEST_F(SnapshotFolder, NamerReadsTheFolderAfreshAndNeverCountsDown)
{
    QString current = folder();
    SnapshotNamer namer([&current] { return current; });
    touch(file("0.jpg"));
    EXPECT_EQ(namer.NextSnapshotFileName(), file("1.jpg"));

    QTemporaryDir other;
    current = other.path() + "/";
    EXPECT_EQ(namer.NextSnapshotFileName(), other.path() + "/1.jpg");
    EXPECT_EQ(namer.counter(), 1);
}

TEST_F(SnapshotFolder, FolderValueWithoutSeparatorIsAPrefix)
{
    const QString prefix = tmp_.path() + "/Shots";
    SnapshotNamer namer([&] { return prefix; });
    EXPECT_EQ(StoreSnapshot(encoder_, namer, smallBitmap()), prefix + "0.jpg");
    EXPECT_EQ(StoreSnapshot(encoder_, namer, smallBitmap()), prefix + "1.jpg");
    EXPECT_EQ(entries(), (QStringList{"Shots0.jpg", "Shots1.jpg"}));
}

TEST_F(SnapshotFolder, AFolderNamedLikeTheSnapshotIsSkippedAsATakenName)
{
    ASSERT_TRUE(QDir(tmp_.path()).mkdir("0.jpg"));
    ASSERT_TRUE(QDir(tmp_.path()).mkdir("1.jpg"));
    SnapshotNamer namer([this] { return folder(); });
    EXPECT_EQ(StoreSnapshot(encoder_, namer, smallBitmap()), file("2.jpg"));
    EXPECT_EQ(StoreSnapshot(encoder_, namer, smallBitmap()), file("3.jpg"));
    EXPECT_TRUE(QFileInfo(file("0.jpg")).isDir());
    EXPECT_EQ(entries(), (QStringList{"0.jpg", "1.jpg", "2.jpg", "3.jpg"}));
}

TEST_F(SnapshotFolder, MissingFolderFailsAndLeavesNoFile)
{
    const QString missing = tmp_.path() + "/missing/";
    SnapshotNamer namer([&] { return missing; });
    EXPECT_THROW(StoreSnapshot(encoder_, namer, smallBitmap()), SnapshotWriteError);
    EXPECT_TRUE(entries().isEmpty());
}

// Makes a folder refuse new files, also for root (immutable flag), and
// undoes that at the end.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString &path) : path_(QFile::encodeName(path))
    {
        if (::geteuid() != 0) {
            ok_ = ::chmod(path_.constData(), 0555) == 0;
            return;
        }
        const int fd = ::open(path_.constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            ok_ = immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
    }
    ~ReadOnlyFolder()
    {
        if (!immutable_) {
            ::chmod(path_.constData(), 0755);
            return;
        }
        const int fd = ::open(path_.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close(fd);
    }
    bool ok() const { return ok_; }

private:
    QByteArray path_;
    bool ok_ = false;
    bool immutable_ = false;
};

TEST_F(SnapshotFolder, ReadOnlyFolderFailsAndLeavesNoFile)
{
    ReadOnlyFolder readOnly(tmp_.path());
    if (!readOnly.ok())
        GTEST_SKIP() << "cannot make a folder read-only here (no immutable flag support)";
    SnapshotNamer namer([this] { return folder(); });
    EXPECT_THROW(StoreSnapshot(encoder_, namer, smallBitmap()), SnapshotWriteError);
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(SnapshotFolder, FileAppearingAfterTheSearchIsNotClobbered)
{
    SnapshotNamer namer([this] { return folder(); });
    int calls = 0;
    // Another program takes the name right after our search handed it out.
    const QString stored = StoreSnapshot(
        encoder_,
        [&] {
            const QString name = namer.NextSnapshotFileName();
            if (calls++ == 0)
                touch(name, "theirs");
            return name;
        },
        smallBitmap());
    EXPECT_EQ(stored, file("1.jpg"));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(readAll(file("0.jpg")), "theirs");
    EXPECT_TRUE(readAll(file("1.jpg")).startsWith("\xFF\xD8"));
    EXPECT_EQ(namer.counter(), 1);
}

TEST_F(SnapshotFolder, WriteNewFileNeverOverwrites)
{
    touch(file("7.jpg"), "keep");
    EXPECT_THROW(WriteNewFile(file("7.jpg"), encoder_.encode(smallBitmap())), SnapshotWriteError);
    EXPECT_EQ(readAll(file("7.jpg")), "keep");
}

TEST_F(SnapshotFolder, ZeroSizeBitmapGivesAnEmptyFile)
{
    SnapshotNamer namer([this] { return folder(); });
    for (const Bitmap &empty : {Bitmap(), Bitmap(0, 10, kBitmapFormat), Bitmap(10, 0, kBitmapFormat)}) {
        const QString stored = StoreSnapshot(encoder_, namer, empty);
        EXPECT_TRUE(QFileInfo(stored).isFile());
        EXPECT_EQ(QFileInfo(stored).size(), 0);
    }
    EXPECT_EQ(entries(), (QStringList{"0.jpg", "1.jpg", "2.jpg"}));
}

// A write that fails half-way (file size limit) must not leave a cut-off
// JPEG behind.
TEST_F(SnapshotFolder, FailedWriteRemovesThePartialFile)
{
    Bitmap big(400, 300, kBitmapFormat);
    for (int y = 0; y < big.height(); ++y)
        for (int x = 0; x < big.width(); ++x)
            big.setPixel(x, y, qRgb((x * 7 + y * 13) & 255, (x * y) & 255, (x ^ y) & 255));
    ASSERT_GT(encoder_.encode(big).size(), 4096);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        WriteNewFile(file("0.jpg"), encoder_.encode(big));
    } catch (const SnapshotWriteError &) {
        threw = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(threw);
    EXPECT_FALSE(QFileInfo::exists(file("0.jpg")));
}

// The default folder of an installed copy is made when the first snapshot
// goes there; any other folder is used as it is.
TEST_F(SnapshotFolder, DefaultFolderIsMadeOnFirstUseOthersAreNot)
{
    const QString made = file(QStringLiteral("Pictures/Pictorum/"));
    QString current = made;
    SnapshotNamer namer([&] { return current; }, made);
    EXPECT_EQ(StoreSnapshot(encoder_, namer, smallBitmap()), made + QStringLiteral("0.jpg"));
    EXPECT_TRUE(QFileInfo(made).isDir());

    current = file(QStringLiteral("chosen/"));
    EXPECT_THROW(StoreSnapshot(encoder_, namer, smallBitmap()), SnapshotWriteError);
    EXPECT_FALSE(QFileInfo::exists(current)) << "a folder the user chose is never made";
}

TEST_F(SnapshotFolder, DefaultFolderThatCannotBeMadeGivesTheReason)
{
    touch(file(QStringLiteral("Pictures")));
    const QString made = file(QStringLiteral("Pictures/Pictorum/"));
    SnapshotNamer namer([&] { return made; }, made);
    try {
        StoreSnapshot(encoder_, namer, smallBitmap());
        ADD_FAILURE() << "stored below a plain file";
    } catch (const SnapshotWriteError &error) {
        EXPECT_TRUE(QString::fromLocal8Bit(error.what()).endsWith(QStringLiteral(": Not a directory")))
            << error.what();
    }
}

} // namespace
} // namespace pictorum
