// The history file: the queue's rules, the schema upgraded in place, files
// that are damaged, from a newer version or cannot be written, two copies of
// the program on one file.
#include "output/history.h"
#include "output/sqlite_db.h"
#include "print_qt.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace pictorum;

namespace {

class HistoryFile : public ::testing::Test {
protected:
    QString path() const { return dir_.filePath("history.sqlite"); }
    QStringList asideFiles() const
    {
        return QDir(dir_.path()).entryList({"history.sqlite.*"}, QDir::Files, QDir::Name);
    }
    static std::vector<HistoryNotice::Kind> kinds(History &h)
    {
        std::vector<HistoryNotice::Kind> out;
        for (const HistoryNotice &n : h.takeNotices())
            out.push_back(n.kind);
        return out;
    }
    QTemporaryDir dir_;
};

QDateTime At(int seconds)
{
    return QDateTime(QDate(2026, 5, 1), QTime(12, 0)).addSecs(seconds);
}

} // namespace

TEST_F(HistoryFile, PassesComeInOrderAndRetriesWhenTheirTimeComes)
{
    History h(path(), "DISPLAY=:1");
    ASSERT_TRUE(h.recording());
    EXPECT_EQ(SqliteDb(path()).pragma("journal_mode"), "wal");
    const qint64 a = h.addSnapshot("/shots/0.jpg", 0, At(0));
    const qint64 b = h.addSnapshot("/shots/1.jpg", 1, At(1));
    EXPECT_EQ(h.passesWaiting(), 2);
    EXPECT_EQ(h.nextPass(), a);

    const auto pass = h.beginPass(a, {"ftp", "s3"});
    ASSERT_TRUE(pass);
    ASSERT_EQ(pass->targets.size(), 2u);
    EXPECT_EQ(pass->targets[0].target, "ftp");
    EXPECT_EQ(pass->targets[1].target, "s3");
    const qint64 ftp = pass->targets[0].id, s3 = pass->targets[1].id;
    // Taken up again (after a kill), a pass keeps its rows and adds none twice.
    EXPECT_EQ(h.beginPass(a, {"ftp", "s3"})->targets.size(), 2u);

    EXPECT_TRUE(h.claim(ftp));
    EXPECT_FALSE(h.claim(ftp)) << "a running row is claimed once";
    h.plan(ftp, "shot-0.jpg");
    h.setClaimed(ftp, "shot-0-1.jpg");
    h.finish(ftp, true, {"http://files/shot-0-1.jpg", "a\nb"}, "ftp://h:21/shots/shot-0-1.jpg", {}, std::nullopt);
    EXPECT_TRUE(h.claim(s3));
    const QDateTime soon = QDateTime::currentDateTime().addSecs(30);
    h.finish(s3, false, {}, {}, "HTTP 403 SignatureDoesNotMatch", soon);
    h.endPass(a);
    EXPECT_EQ(h.nextPass(), b);
    EXPECT_EQ(h.passesWaiting(), 1);

    // The retry is due only once its time has come.
    EXPECT_FALSE(h.nextRetry(QDateTime::currentDateTime()));
    EXPECT_EQ(h.earliestRetry()->toMSecsSinceEpoch(), soon.toMSecsSinceEpoch());
    const auto due = h.nextRetry(soon.addSecs(1));
    ASSERT_TRUE(due);
    EXPECT_EQ(due->id, a);
    ASSERT_EQ(due->targets.size(), 1u);
    EXPECT_EQ(due->targets[0].id, s3);
    EXPECT_EQ(due->targets[0].attempts, 1);
    EXPECT_EQ(due->targets[0].reason, "HTTP 403 SignatureDoesNotMatch");

    // The last retry failed: left for a retry by hand.
    EXPECT_TRUE(h.claim(s3));
    h.finish(s3, false, {}, {}, "still refused", std::nullopt);
    EXPECT_EQ(h.target(s3)->state, PublishState::Failed);
    EXPECT_FALSE(h.earliestRetry());
    EXPECT_FALSE(h.claim(s3));
    EXPECT_TRUE(h.retryNow(s3));
    EXPECT_EQ(h.nextRetry(QDateTime::currentDateTime())->targets.at(0).id, s3);

    // What the window shows, newest first, links and names as kept.
    const std::vector<HistorySnapshot> all = h.snapshots();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, b);
    const HistoryTarget row = all[1].targets[0];
    EXPECT_EQ(row.state, PublishState::Done);
    EXPECT_EQ(row.links, (QStringList{"http://files/shot-0-1.jpg", "a\nb"}));
    EXPECT_EQ(row.plannedName, "shot-0.jpg");
    EXPECT_EQ(row.claimedName, "shot-0-1.jpg");
    EXPECT_EQ(row.remote, "ftp://h:21/shots/shot-0-1.jpg");
    EXPECT_EQ(all[1].taken, At(0));

    h.removed(ftp);
    EXPECT_EQ(h.target(ftp)->state, PublishState::Removed);
    h.forget(a);
    EXPECT_FALSE(h.snapshot(a));
    EXPECT_FALSE(h.target(s3)) << "the rows go with their snapshot";
}

TEST_F(HistoryFile, ARowLeftRunningByAKilledCopyIsTriedAgainByTheNextOneOfItsDisplay)
{
    qint64 mine = 0, theirs = 0;
    {
        History one(path(), "DISPLAY=:1");
        History two(path(), "DISPLAY=:2");
        const qint64 a = one.addSnapshot("/a/0.jpg", 0, At(0));
        const qint64 b = two.addSnapshot("/b/0.jpg", 0, At(1));
        // Each copy publishes only what it took; both see everything.
        EXPECT_EQ(one.nextPass(), a);
        EXPECT_EQ(two.nextPass(), b);
        EXPECT_EQ(one.snapshots().size(), 2u);
        mine = one.beginPass(a, {"ftp"})->targets[0].id;
        theirs = two.beginPass(b, {"ftp"})->targets[0].id;
        EXPECT_TRUE(one.claim(mine));
        EXPECT_TRUE(two.claim(theirs));
        one.plan(mine, "shot-0.jpg");
        // Both end here without a word, as a kill would leave them.
    }
    History again(path(), "DISPLAY=:1");
    EXPECT_EQ(again.target(mine)->state, PublishState::Waiting);
    EXPECT_EQ(again.target(mine)->plannedName, "shot-0.jpg") << "the name recorded before the try stays";
    EXPECT_EQ(again.target(theirs)->state, PublishState::Running) << "the other display's copy may still run";
}

TEST_F(HistoryFile, AnOlderSchemaIsUpgradedInPlace)
{
    {
        // The first version of the file, as the first release wrote it.
        SqliteDb db(path());
        db.exec("PRAGMA journal_mode = WAL");
        db.exec("CREATE TABLE snapshots(id INTEGER PRIMARY KEY AUTOINCREMENT, file TEXT NOT NULL,"
                " counter INTEGER NOT NULL, taken INTEGER NOT NULL, owner TEXT NOT NULL,"
                " pass_done INTEGER NOT NULL DEFAULT 0);"
                "CREATE TABLE targets(id INTEGER PRIMARY KEY AUTOINCREMENT,"
                " snapshot INTEGER NOT NULL REFERENCES snapshots(id) ON DELETE CASCADE, target TEXT NOT NULL,"
                " position INTEGER NOT NULL, state TEXT NOT NULL CHECK (state IN ('waiting', 'running', 'done',"
                " 'failed', 'removed')), attempts INTEGER NOT NULL DEFAULT 0, next_try INTEGER, planned TEXT,"
                " claimed TEXT, links TEXT NOT NULL DEFAULT '[]', remote TEXT NOT NULL DEFAULT '',"
                " reason TEXT NOT NULL DEFAULT '', updated INTEGER NOT NULL, UNIQUE(snapshot, target));"
                "CREATE INDEX targets_state ON targets(state, next_try);"
                "CREATE INDEX snapshots_owner ON snapshots(owner, pass_done);"
                "INSERT INTO snapshots(file, counter, taken, owner, pass_done) VALUES ('/old/4.jpg', 4, 0, 'x', 1);"
                "INSERT INTO targets(snapshot, target, position, state, links, updated)"
                " VALUES (1, 'ftp', 0, 'done', '[\"http://old/4\"]', 0);"
                "PRAGMA user_version = 1;");
    }
    History h(path(), "x");
    EXPECT_TRUE(h.recording());
    EXPECT_TRUE(h.takeNotices().empty());
    EXPECT_EQ(SqliteDb(path()).pragma("user_version").toInt(), History::kSchemaVersion);
    const auto old = h.snapshot(1);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->file, "/old/4.jpg");
    EXPECT_EQ(old->targets.at(0).links, QStringList{"http://old/4"});
    h.setThumbnail(1, "jpeg bytes");
    EXPECT_EQ(h.snapshot(1)->thumbnail, "jpeg bytes");
}

TEST_F(HistoryFile, ADamagedOrNewerFileIsKeptAsideAndANewOneBegun)
{
    struct Case {
        const char *what;
        std::function<void()> make;
        const char *asidePrefix;
    };
    const Case cases[] = {
        {"no database", [&] {
             QFile f(path());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(8192, 'x'));
         }, "history.sqlite.damaged-"},
        {"damaged pages", [&] {
             {
                 History h(path(), "x");
                 for (int i = 0; i < 200; ++i)
                     h.addSnapshot(QString(300, u'f') + QString::number(i), i, At(i));
             }
             // Leaves the header and scrambles the pages after it.
             QFile f(path());
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.seek(4096 + 100);
             f.write(QByteArray(20000, '\x5a'));
         }, "history.sqlite.damaged-"},
        {"newer version", [&] {
             History h(path(), "x");
             h.addSnapshot("/n/1.jpg", 1, At(0));
             SqliteDb(path()).exec("PRAGMA user_version = 99");
         }, "history.sqlite.newer-"},
    };
    for (const Case &c : cases) {
        for (const QString &name : QDir(dir_.path()).entryList(QDir::Files))
            QFile::remove(dir_.filePath(name));
        c.make();
        History h(path(), "x");
        EXPECT_TRUE(h.recording()) << c.what;
        const std::vector<HistoryNotice> notices = h.takeNotices();
        ASSERT_EQ(notices.size(), 1u) << c.what;
        EXPECT_EQ(notices[0].kind, HistoryNotice::Kind::KeptAside) << c.what;
        ASSERT_EQ(asideFiles().size(), 1) << c.what << ": " << asideFiles().join(' ').toStdString();
        EXPECT_TRUE(asideFiles()[0].startsWith(c.asidePrefix)) << asideFiles()[0].toStdString();
        EXPECT_EQ(notices[0].detail, dir_.filePath(asideFiles()[0]));
        EXPECT_TRUE(h.snapshots().empty()) << c.what;
        h.addSnapshot("/new/0.jpg", 0, At(0));
        EXPECT_EQ(h.snapshots().size(), 1u) << c.what;
        // Said once: the new file opens without a word.
        History again(path(), "x");
        EXPECT_TRUE(again.takeNotices().empty()) << c.what;
        EXPECT_EQ(again.snapshots().size(), 1u) << c.what;
    }
}

TEST_F(HistoryFile, AFileThatCannotBeOpenedLeavesAHistoryInMemory)
{
    // The folder of the file is a file.
    QFile blocker(dir_.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    History h(dir_.filePath("blocked/history.sqlite"), "x");
    EXPECT_FALSE(h.recording());
    EXPECT_EQ(kinds(h), std::vector<HistoryNotice::Kind>{HistoryNotice::Kind::CannotRecord});
    const qint64 id = h.addSnapshot("/m/0.jpg", 0, At(0));
    EXPECT_EQ(h.nextPass(), id);
    EXPECT_TRUE(h.takeNotices().empty()) << "said once";
}

TEST_F(HistoryFile, AFullDiskTurnsTheHistoryIntoOneInMemoryAndTheQueueGoesOn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString mountPoint = dir_.filePath("small");
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=256k"), 0);
    struct Unmount {
        QString at;
        ~Unmount() { ::umount2(QFile::encodeName(at).constData(), MNT_DETACH); }
    } unmount{mountPoint};

    History h(mountPoint + "/history.sqlite", "x");
    ASSERT_TRUE(h.recording());
    const qint64 first = h.addSnapshot("/f/0.jpg", 0, At(0));
    // The rest of the disk fills up.
    {
        QFile filler(mountPoint + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    // Rows big enough to need new pages.
    std::vector<qint64> ids{first};
    for (int i = 1; i < 40; ++i)
        ids.push_back(h.addSnapshot(QString(2000, u'p') + QString::number(i), i, At(i)));
    EXPECT_FALSE(h.recording());
    EXPECT_EQ(kinds(h), std::vector<HistoryNotice::Kind>{HistoryNotice::Kind::CannotRecord});
    // Nothing taken before the disk filled up is lost, and the queue goes on.
    EXPECT_EQ(h.passesWaiting(), 40);
    EXPECT_EQ(h.nextPass(), first);
    for (qint64 id : ids)
        EXPECT_TRUE(h.beginPass(id, {"ftp"}).has_value());
    EXPECT_TRUE(h.takeNotices().empty()) << "said once";
}
