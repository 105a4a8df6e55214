// The whole output stage against real peers on loopback: an FTP server and
// an HTTP server standing in for both image hosts.
#include "output/publisher.h"
#include "platform/clipboard.h"
#include "settings/settings_store.h"
#include "output/upload_fixture.h"
#include "app/tray_icon.h"
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QEventLoop>
#include <QJsonArray>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace pictorum;
using namespace pictorum::test;
using namespace std::chrono_literals;

namespace {

class FakeClipboard : public IClipboard {
public:
    bool hasImage() override { return false; }
    Bitmap image() override { return {}; }
    void clear() override { text_.clear(); }
    void setText(const QString &text) override
    {
        text_ = text;
        ++writes;
    }
    QString text() override { return text_; }
    ClipboardStamp stamp() override { return {0, std::uint64_t(writes)}; }
    int writes = 0;

private:
    QString text_ = QStringLiteral("before");
};

struct HttpPeer {
    QTemporaryDir record;
    PeerProcess process;
    explicit HttpPeer(const QString &mode = "normal",
                      const QString &kartinexReply = "http://kartinex.test/i/1.jpg")
        : process("http_peer.py", {"--record", record.path(), "--mode", mode, "--kartinex-reply",
                                   kartinexReply, "--big-size", "1500000"})
    {
    }
    QString url() const { return process.url(); }
    QList<QJsonObject> requests() const { return RecordedRequests(record.path()); }
};

struct Progress {
    qint64 sent, total;
};

// What one publish() showed the window, in order.
struct RunLog {
    QStringList events;        // "cleared", "link <line>", "balloon <title> <icon>", "done"
    QStringList balloonTexts;  // the text of each balloon, in order
    std::vector<Progress> progress;
    bool allOnUiThread = true;
    bool finished = false;
    bool completed = false;
    // The snapshot's result, as one waiting for it hears it.
    int results = 0;
    QString resultFile;
    QStringList resultLinks;
    QString failure;
    QStringList links() const
    {
        QStringList out;
        for (const QString &e : events)
            if (e.startsWith("link "))
                out << e.mid(5);
        return out;
    }
    QStringList balloons() const { return events.filter(QRegularExpression("^balloon ")); }
};

// Each transfer shows (0,t), rising values up to t at most, then (0,t).
// Returns how many transfers reached their total.
int CheckProgress(const std::vector<Progress> &p)
{
    int reachedTotal = 0;
    bool inTransfer = false;
    qint64 total = 0, last = 0, highest = 0;
    for (const Progress &step : p) {
        EXPECT_GT(step.total, 0);
        if (!inTransfer) {
            EXPECT_EQ(step.sent, 0);
            inTransfer = true;
            total = step.total;
            last = highest = 0;
        } else if (step.sent == 0) {
            EXPECT_EQ(step.total, total);
            inTransfer = false;
            reachedTotal += highest == total;
        } else {
            EXPECT_GE(step.sent, last);
            EXPECT_LE(step.sent, total);
            last = highest = step.sent;
        }
    }
    EXPECT_FALSE(inTransfer) << "the gauge was not set back to 0";
    return reachedTotal;
}

class PublisherStage : public ::testing::Test {
protected:
    PublisherStage()
    {
        ftpSettings.host = ftp.host();
        ftpSettings.login = "shot";
        ftpSettings.password = "s3cret";
        ftpSettings.path = "shots";
        ftpSettings.filePattern = "shot-%n-%D";
        ftpSettings.passive = true;
        QDir(ftp.root).mkpath("shots");
    }

    std::unique_ptr<Publisher> makePublisher(TransferLimits limits = {2000ms, 2s, 16 << 20})
    {
        PublisherOptions options;
        options.limits = limits;
        options.texts = [](const char *key) { return QString::fromLatin1(key); };
        options.clock = [] { return QDateTime(QDate(2009, 3, 13), QTime(9, 5, 7)); };
        options.locale = QLocale(QLocale::German, QLocale::Germany);
        return std::make_unique<Publisher>(
            [this] {
                PublishSettings s;
                s.ftp = ftpSettings;
                s.imageShackEnabled = imageShackEnabled;
                s.kartinexEnabled = kartinexEnabled;
                s.services = services;
                return s;
            },
            &clipboard, nullptr, nullptr, options);
    }

    RunLog publish(Publisher &publisher, int counter = 7, std::chrono::milliseconds limit = 30s)
    {
        RunLog log;
        QObject context;
        QEventLoop loop;
        const auto onUi = [&log] {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                log.allOnUiThread = false;
        };
        QObject::connect(&publisher, &Publisher::linksCleared, &context, [&] {
            onUi();
            log.events << "cleared";
        });
        QObject::connect(&publisher, &Publisher::linkAdded, &context, [&](const QString &line) {
            onUi();
            log.events << "link " + line;
        });
        QObject::connect(&publisher, &Publisher::balloon, &context,
                         [&](const QString &title, const QString &text, BalloonIcon icon) {
                             onUi();
                             log.events << "balloon " + title
                                               + (icon == BalloonIcon::Error ? " error" : " info");
                             log.balloonTexts << text;
                         });
        QObject::connect(&publisher, &Publisher::progress, &context, [&](qint64 s, qint64 t) {
            onUi();
            log.progress.push_back({s, t});
        });
        QObject::connect(&publisher, &Publisher::snapshotPublished, &context,
                         [&](const QString &file, const QStringList &links, const QString &failure) {
                             ++log.results;
                             log.resultFile = file;
                             log.resultLinks = links;
                             log.failure = failure;
                         });
        QObject::connect(&publisher, &Publisher::finished, &context, [&](bool completed) {
            onUi();
            log.finished = true;
            log.completed = completed;
            loop.quit();
        });
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        publisher.publish(snapshot, counter, [&] {
            onUi();
            log.events << "done";
        });
        if (!log.finished)
            loop.exec();
        EXPECT_TRUE(log.finished) << "the stage did not end in time";
        EXPECT_TRUE(log.allOnUiThread);
        EXPECT_EQ(log.results, 1);
        EXPECT_EQ(log.resultFile, snapshot);
        EXPECT_EQ(log.resultLinks, log.links());
        return log;
    }

    // The pattern name for the fixed clock and locale (the long time format
    // ends in the time zone's name).
    static QString remoteName(int counter)
    {
        return FtpRemoteName("shot-%n-%D", counter,
                             FtpDateTimeText(QDateTime(QDate(2009, 3, 13), QTime(9, 5, 7)),
                                             QLocale(QLocale::German, QLocale::Germany)));
    }

    void useServices(const HttpPeer &imageShack, const HttpPeer &kartinex)
    {
        services.imageShack = imageShack.url();
        services.kartinex = kartinex.url();
    }

    FtpPeer ftp;
    QTemporaryDir local;
    QByteArray bytes = SnapshotBytes();
    QString snapshot = WriteFile(local.filePath("7.jpg"), bytes);
    FakeClipboard clipboard;
    FtpSettings ftpSettings;
    bool imageShackEnabled = true;
    bool kartinexEnabled = true;
    ServiceAddresses services;
};

const QStringList kPageLinks{"http://img.test/a/one.jpg", "http://img.test/a/two-20shot.jpg",
                             "http://img.test/a/three.jpg"};

} // namespace

TEST_F(PublisherStage, RunsFtpThenBothServicesAndCopiesTheLinks)
{
    HttpPeer web("normal", "http://kartinex.test/i/1.jpg\r\nhttp://kartinex.test/t/1.jpg\r\n");
    useServices(web, web);
    ftpSettings.httpPath = "http://www.example/shots/";
    auto publisher = makePublisher();
    const RunLog log = publish(*publisher);

    const QString name = remoteName(7);
    EXPECT_TRUE(name.startsWith("shot-7-13.03.09_09-05-07")) << name.toStdString();
    EXPECT_EQ(ReadFile(QDir(ftp.root).filePath("shots/" + name)), bytes);
    EXPECT_EQ(log.events, (QStringList{"cleared", "link http://www.example/shots/" + name,
                                       "balloon TEXT_TI_FTPCOMPLETE_TITLE info",
                                       "link " + kPageLinks[0], "link " + kPageLinks[1],
                                       "link " + kPageLinks[2],
                                       "balloon TEXT_TI_ISCOMPLETE_TITLE info",
                                       "link http://kartinex.test/i/1.jpg\nhttp://kartinex.test/t/1.jpg",
                                       "balloon TEXT_TI_TICOMPLETE_TITLE info", "done"}));
    EXPECT_TRUE(log.completed);
    EXPECT_TRUE(log.failure.isEmpty()) << log.failure.toStdString();
    EXPECT_EQ(clipboard.text(), log.links().join('\n'));
    EXPECT_EQ(publisher->links(), log.links());
    EXPECT_EQ(CheckProgress(log.progress), 3);
}

TEST_F(PublisherStage, SendsTheFormsFieldsInOrderAndTheCookieBack)
{
    HttpPeer web;
    useServices(web, web);
    ftpSettings.host.clear();
    auto publisher = makePublisher();
    publish(*publisher);
    publish(*publisher, 8);

    const QList<QJsonObject> requests = web.requests();
    ASSERT_EQ(requests.size(), 4);
    const QStringList imageShackFields{"fileupload", "uploadtype", "MAX_FILE_SIZE", "refer", "brand"};
    const QStringList imageShackValues{"", "", "3145728", "", ""};
    const QStringList kartinexFields{"fileupload", "MAX_FILE_SIZE"};
    const QStringList kartinexValues{"", "3145728"};
    for (int i = 0; i < requests.size(); ++i) {
        const QJsonObject &r = requests[i];
        const bool kartinex = i % 2 == 1;
        EXPECT_EQ(r["path"].toString(), kartinex ? "/imageshare.html" : "/");
        EXPECT_TRUE(r["content_type"].toString().startsWith("multipart/form-data; boundary="));
        const QJsonArray parts = r["parts"].toArray();
        const QStringList &fields = kartinex ? kartinexFields : imageShackFields;
        const QStringList &values = kartinex ? kartinexValues : imageShackValues;
        ASSERT_EQ(parts.size(), fields.size()) << i;
        for (int p = 0; p < parts.size(); ++p) {
            const QJsonObject part = parts[p].toObject();
            EXPECT_EQ(part["name"].toString(), fields[p]) << i << " " << p;
            if (p == 0) {
                EXPECT_EQ(part["filename"].toString(), QFileInfo(snapshot).fileName()) << "only the base name leaves the machine";
                EXPECT_EQ(part["content_type"].toString(), "image/jpeg");
                EXPECT_EQ(part["size"].toInt(), bytes.size());
                EXPECT_EQ(QByteArray::fromBase64(part["data"].toString().toLatin1()),
                          bytes.left(4096));
            } else {
                EXPECT_TRUE(part["filename"].isNull());
                EXPECT_EQ(QByteArray::fromBase64(part["data"].toString().toLatin1()),
                          values[p].toLatin1());
            }
        }
        // The first reply set the cookie; every later request carries it.
        if (i == 0)
            EXPECT_TRUE(r["cookie"].isNull());
        else
            EXPECT_EQ(r["cookie"].toString(), "peer_session=c00k1e") << i;
    }
}

TEST_F(PublisherStage, WrongPasswordShowsTheErrorAndTheServicesStillRun)
{
    HttpPeer web;
    useServices(web, web);
    ftpSettings.password = "wrong";
    auto publisher = makePublisher();
    const RunLog log = publish(*publisher);
    EXPECT_EQ(log.balloons(), (QStringList{"balloon TEXT_TI_FTPERROR_TITLE error",
                                           "balloon TEXT_TI_ISCOMPLETE_TITLE info",
                                           "balloon TEXT_TI_TICOMPLETE_TITLE info"}));
    EXPECT_EQ(log.links(), kPageLinks + QStringList{"http://kartinex.test/i/1.jpg"});
    EXPECT_TRUE(QDir(ftp.root + "/shots").isEmpty());
    EXPECT_TRUE(log.failure.startsWith("FTP: ")) << log.failure.toStdString();
}

TEST_F(PublisherStage, FtpLinkWithoutHttpPathAndEveryFailedStepSaysWhy)
{
    imageShackEnabled = kartinexEnabled = false;
    auto publisher = makePublisher();
    RunLog log = publish(*publisher, 3);
    EXPECT_EQ(log.links(), QStringList{"ftp://" + ftp.host() + "/" + remoteName(3)});
    EXPECT_EQ(clipboard.text(), log.links().join('\n'));

    // Logged in, then a step failed: the balloon names the command and the
    // server's reply (or the transfer's reason); the password never shows.
    ASSERT_TRUE(QDir(ftp.root).mkpath("shots/taken/" + remoteName(5)));
    struct Case {
        const char *what;
        QString path;
        QString host;
        QStringList reason;  // each must be in the balloon's text
    };
    const Case cases[] = {
        {"folder missing", "no/such/folder", ftp.host(), {"CWD no", "550"}},
        {"store refused", "shots/taken", ftp.host(), {"STOR " + remoteName(5), "550"}},
        {"nobody listens", "shots", QStringLiteral("127.0.0.1:%1").arg(ClosedLoopbackPort()),
         {"onnect"}},
    };
    int counter = 4;
    for (const Case &c : cases) {
        ftpSettings.path = c.path;
        ftpSettings.host = c.host;
        clipboard.writes = 0;
        log = publish(*publisher, c.path == "shots/taken" ? 5 : counter++);
        EXPECT_EQ(log.events, (QStringList{"cleared", "balloon TEXT_TI_FTPERROR_TITLE error", "done"})) << c.what;
        ASSERT_EQ(log.balloonTexts.size(), 1) << c.what;
        const QString text = log.balloonTexts[0];
        EXPECT_TRUE(text.startsWith("TEXT_TI_FTPERROR_TEXT\n")) << text.toStdString();
        for (const QString &part : c.reason)
            EXPECT_TRUE(text.contains(part)) << c.what << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(ftpSettings.password)) << text.toStdString();
        EXPECT_EQ(clipboard.writes, 0) << c.what;
        EXPECT_TRUE(log.failure.startsWith("FTP: ")) << c.what << ": one who waits is told";
    }
    ftpSettings.host = ftp.host();
    ftpSettings.path = "shots";
    ftpSettings.password = "wrong";
    log = publish(*publisher, 9);
    ASSERT_EQ(log.balloonTexts.size(), 1);
    EXPECT_TRUE(log.balloonTexts[0].contains("PASS ***: 530")) << log.balloonTexts[0].toStdString();
    EXPECT_FALSE(log.balloonTexts[0].contains("wrong"));
}

TEST_F(PublisherStage, NothingHappensWithoutHostOrPathOrServices)
{
    HttpPeer web;
    useServices(web, web);
    imageShackEnabled = kartinexEnabled = false;
    auto publisher = makePublisher();
    ftpSettings.path.clear();
    RunLog log = publish(*publisher);
    EXPECT_EQ(log.events, (QStringList{"cleared", "done"}));
    EXPECT_TRUE(log.completed);
    EXPECT_TRUE(log.progress.empty());
    EXPECT_TRUE(ftp.commands().isEmpty()); // not even a connection
    EXPECT_EQ(clipboard.text(), "before");

    // Enabled services without an address are not configured either.
    imageShackEnabled = kartinexEnabled = true;
    services = {};
    log = publish(*publisher);
    EXPECT_EQ(log.events, (QStringList{"cleared", "done"}));
    EXPECT_TRUE(web.requests().isEmpty());
    EXPECT_EQ(clipboard.writes, 0);
}

TEST_F(PublisherStage, FailedImageShackUploadKeepsTheClipboardHoldsBackNoOtherTargetAndTheNextOneWorks)
{
    struct Case {
        const char *what;
        QString mode; // empty: nobody listens
        const char *reason;
    };
    const Case cases[] = {
        {"down", QString(), "onnect"}, {"never answers", "hang", "(imeout|too slow)"},
        {"closes mid-transfer", "close", "."}, {"error status", "error", "HTTP 500"},
    };
    HttpPeer good;
    for (const Case &c : cases) {
        std::unique_ptr<HttpPeer> bad;
        if (!c.mode.isEmpty())
            bad = std::make_unique<HttpPeer>(c.mode);
        services.imageShack = bad ? bad->url()
                                  : QStringLiteral("http://127.0.0.1:%1").arg(ClosedLoopbackPort());
        services.kartinex = good.url();
        auto publisher = makePublisher({1000ms, 2s, 16 << 20});
        clipboard.writes = 0;

        RunLog log = publish(*publisher, 7, 20s);
        EXPECT_FALSE(log.completed) << c.what;
        // The FTP and Kartinex links are in the list, the clipboard is left
        // alone, the balloon names the reason.
        EXPECT_EQ(log.links(), (QStringList{"ftp://" + ftp.host() + "/" + remoteName(7),
                                            "http://kartinex.test/i/1.jpg"}))
            << c.what;
        EXPECT_EQ(log.balloons(), (QStringList{"balloon TEXT_TI_FTPCOMPLETE_TITLE info",
                                               "balloon TEXT_TI_ISERROR_TITLE error",
                                               "balloon TEXT_TI_TICOMPLETE_TITLE info"}))
            << c.what;
        const QString text = log.balloonTexts.value(1);
        EXPECT_TRUE(text.startsWith("TEXT_TI_ISERROR_TEXT\n")) << text.toStdString();
        EXPECT_GT(text.size(), QString("TEXT_TI_ISERROR_TEXT\n").size()) << c.what;
        EXPECT_TRUE(text.section(u'\n', 1).contains(QRegularExpression(c.reason)))
            << c.what << ": " << text.toStdString();
        EXPECT_EQ(log.events.last(), "done") << c.what;
        EXPECT_EQ(clipboard.writes, 0) << c.what;
        EXPECT_EQ(good.requests().size(), 1) << "Kartinex is not held back: " << c.what;
        EXPECT_TRUE(log.failure.startsWith(services.imageShack)) << log.failure.toStdString();
        CheckProgress(log.progress);

        services.imageShack = good.url();
        log = publish(*publisher, 8);
        EXPECT_TRUE(log.completed) << c.what;
        EXPECT_EQ(log.links().size(), 5) << c.what;
        EXPECT_EQ(clipboard.writes, 1) << c.what;
        for (const QString &name : QDir(good.record.path()).entryList(QDir::Files))
            QFile::remove(good.record.filePath(name));
    }
}

TEST_F(PublisherStage, RepliesOfEveryShape)
{
    ftpSettings.host.clear();
    struct Case {
        const char *what;
        QString mode;
        QString kartinexReply;
        QStringList links;
    };
    const Case cases[] = {
        {"megabyte page", "big", "k", {"http://img.test/a/big-tail.jpg", "k"}},
        {"page without tags", "notags", "k", {"k"}},
        {"one line", "normal", "http://k.test/1.jpg\n", kPageLinks + QStringList{"http://k.test/1.jpg"}},
    };
    for (const Case &c : cases) {
        HttpPeer web(c.mode, c.kartinexReply);
        useServices(web, web);
        auto publisher = makePublisher();
        const RunLog log = publish(*publisher);
        EXPECT_TRUE(log.completed) << c.what;
        EXPECT_EQ(log.links(), c.links) << c.what;
        EXPECT_EQ(log.balloons(), (QStringList{"balloon TEXT_TI_ISCOMPLETE_TITLE info",
                                               "balloon TEXT_TI_TICOMPLETE_TITLE info"}))
            << c.what;
    }

    // A reply beyond the kept size fails like a broken request.
    HttpPeer big("big");
    useServices(big, big);
    auto publisher = makePublisher({2000ms, 2s, 1 << 20});
    const RunLog log = publish(*publisher);
    EXPECT_FALSE(log.completed);
    EXPECT_EQ(log.balloons().value(0), "balloon TEXT_TI_ISERROR_TITLE error");
    EXPECT_TRUE(log.balloonTexts.value(0).contains("larger than")) << log.balloonTexts.value(0).toStdString();
    // Kartinex, whose reply is short, still gets its upload.
    EXPECT_EQ(big.requests().size(), 2);
}

TEST_F(PublisherStage, AbortFailsTheRunningWebUpload)
{
    ftpSettings.host.clear();
    HttpPeer silent("hang");
    HttpPeer good;
    services.imageShack = silent.url();
    services.kartinex = good.url();
    auto publisher = makePublisher({2000ms, 60s, 16 << 20});
    EXPECT_FALSE(publisher->abortWebUpload());

    int tries = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        ++tries;
        if (publisher->abortWebUpload())
            poll.stop();
    });
    poll.start(50);
    const auto started = std::chrono::steady_clock::now();
    const RunLog log = publish(*publisher, 7, 20s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_FALSE(log.completed);
    EXPECT_FALSE(poll.isActive());
    EXPECT_TRUE(good.requests().isEmpty());
    EXPECT_EQ(log.events, (QStringList{"cleared", "done"}));
}

TEST_F(PublisherStage, ReadsTheStoreAndTheEnvironmentAtEachRun)
{
    HttpPeer web;
    SettingsStore store(local.filePath("pictorum.ini"), local.path() + "/", nullptr);
    store.write(keys::FTPClientHost, ftp.host());
    store.write(keys::FTPClientLogin, QStringLiteral("shot"));
    store.WritePassword(QStringLiteral("s3cret"));
    store.write(keys::FTPClientPath, QStringLiteral("/shots"));
    store.write(keys::FTPClientHTTPPath, QStringLiteral("http://www.example/"));
    store.write(keys::FTPClientPassive, false);
    store.write(keys::ImageShackEnabled, false);
    qputenv("PICTORUM_IMAGESHACK_URL", QStringLiteral("http://127.0.0.1:%1").arg(ClosedLoopbackPort()).toUtf8());
    qputenv("PICTORUM_KARTINEX_URL", web.url().toUtf8());

    // The default texts: the interface's own.
    Publisher publisher(store, &clipboard, nullptr);
    RunLog log = publish(publisher, 5);
    EXPECT_EQ(log.balloons().value(0), QString::fromUtf8("balloon FTP клиент info"));
    EXPECT_EQ(log.links(), (QStringList{"http://www.example/screenshot-5", "http://kartinex.test/i/1.jpg"}));
    EXPECT_EQ(ReadFile(ftp.root + "/shots/screenshot-5"), bytes);
    EXPECT_TRUE(ftp.commands().filter("EPRT").size() == 1);

    store.write(keys::FTPClientFilePattern, QStringLiteral("other-%n.jpg"));
    store.write(keys::KartinexEnabled, false);
    log = publish(publisher, 6);
    EXPECT_EQ(log.links(), QStringList{"http://www.example/other-6.jpg"});
    EXPECT_EQ(web.requests().size(), 1);
    qunsetenv("PICTORUM_IMAGESHACK_URL");
    qunsetenv("PICTORUM_KARTINEX_URL");
}

// ---- the queue: snapshots published one after another beside the loop ----

namespace {

// Accepts every connection and never says a word: an FTP server that hangs
// before its greeting.
class SilentServer {
public:
    SilentServer() { server_.listen(QHostAddress::LocalHost, 0); }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()); }
    // Called at the first connection (the upload it holds has begun).
    void onFirstConnection(std::function<void()> call)
    {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this, call = std::move(call)] {
            if (!std::exchange(connected_, true))
                call();
        });
    }

private:
    QTcpServer server_;
    bool connected_ = false;
};

// Everything the publisher showed for a whole queue, in order.
struct QueueLog {
    QStringList events;  // "cleared", "link <line>", "balloon <title> <icon>", "done <n>", "waiting <n>"
    int done = 0;
    QStringList balloonsOf(int run) const
    {
        // The balloons between the run-th "cleared" and its "done".
        QStringList out;
        int seen = -1;
        for (const QString &e : events) {
            if (e == "cleared")
                ++seen;
            else if (seen == run && e.startsWith("balloon "))
                out << e;
        }
        return out;
    }
};

} // namespace

class PublisherQueue : public PublisherStage {
protected:
    // Hands every file over at once, as the loop does, and waits until each
    // one's done() came (or the limit passed).
    QueueLog publishAll(Publisher &publisher, const QStringList &files,
                        std::chrono::milliseconds limit = 60s)
    {
        QueueLog log;
        QObject context;
        QObject::connect(&publisher, &Publisher::linksCleared, &context, [&] { log.events << "cleared"; });
        QObject::connect(&publisher, &Publisher::linkAdded, &context,
                         [&](const QString &line) { log.events << "link " + line; });
        QObject::connect(&publisher, &Publisher::balloon, &context,
                         [&](const QString &title, const QString &, BalloonIcon icon) {
                             log.events << "balloon " + title
                                               + (icon == BalloonIcon::Error ? " error" : " info");
                         });
        QObject::connect(&publisher, &Publisher::queueChanged, &context,
                         [&](int waiting) { log.events << QStringLiteral("waiting %1").arg(waiting); });
        for (int i = 0; i < files.size(); ++i)
            publisher.publish(files[i], i, [&log, i] {
                log.events << QStringLiteral("done %1").arg(i);
                ++log.done;
            });
        EXPECT_EQ(publisher.waiting(), files.size() - 1) << "all but the first wait";
        QElapsedTimer clock;
        clock.start();
        while (log.done < files.size() && clock.elapsed() < limit.count())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(log.done, files.size()) << "the queue did not run out in time";
        return log;
    }

    QStringList snapshots(int count)
    {
        QStringList files;
        for (int i = 0; i < count; ++i)
            files << WriteFile(local.filePath(QStringLiteral("%1.jpg").arg(i)), bytes);
        return files;
    }
};

TEST_F(PublisherQueue, SnapshotsHandedOverTogetherArePublishedOneAfterAnotherInOrder)
{
    HttpPeer web;
    useServices(web, web);
    ftpSettings.filePattern = "shot-%n";
    auto publisher = makePublisher();
    const QStringList files = snapshots(3);
    const QueueLog log = publishAll(*publisher, files);

    // Each run ends (done) before the next one clears the list.
    QStringList order = log.events.filter(QRegularExpression("^(cleared|done)"));
    EXPECT_EQ(order, (QStringList{"cleared", "done 0", "cleared", "done 1", "cleared", "done 2"}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadFile(ftp.root + QStringLiteral("/shots/shot-%1").arg(i)), bytes) << i;
        EXPECT_EQ(log.balloonsOf(i), (QStringList{"balloon TEXT_TI_FTPCOMPLETE_TITLE info",
                                                  "balloon TEXT_TI_ISCOMPLETE_TITLE info",
                                                  "balloon TEXT_TI_TICOMPLETE_TITLE info"}))
            << i;
    }
    const QList<QJsonObject> requests = web.requests();
    ASSERT_EQ(requests.size(), 6);
    for (int i = 0; i < 6; ++i) {
        const QString sent = requests[i]["parts"].toArray()[0].toObject()["filename"].toString();
        EXPECT_TRUE(sent.endsWith(QStringLiteral("%1.jpg").arg(i / 2))) << sent.toStdString();
    }
    // The gauge's count went 2, 1, 0 as the runs began.
    EXPECT_EQ(log.events.filter(QRegularExpression("^waiting")).last(), "waiting 0");
    EXPECT_TRUE(log.events.contains("waiting 2"));
    EXPECT_EQ(publisher->waiting(), 0);
    EXPECT_FALSE(publisher->running());
    // The clipboard holds the links of the snapshot that ended last.
    EXPECT_TRUE(clipboard.text().startsWith("ftp://" + ftp.host() + "/shot-2")) << clipboard.text().toStdString();
}

TEST_F(PublisherQueue, FtpThatNeverAnswersDelaysThePublishingButLosesNothing)
{
    HttpPeer web;
    useServices(web, web);
    SilentServer silent;
    ftpSettings.host = silent.host();
    auto publisher = makePublisher({1000ms, 1s, 16 << 20});
    const QueueLog log = publishAll(*publisher, snapshots(3));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(log.balloonsOf(i), (QStringList{"balloon TEXT_TI_FTPERROR_TITLE error",
                                                  "balloon TEXT_TI_ISCOMPLETE_TITLE info",
                                                  "balloon TEXT_TI_TICOMPLETE_TITLE info"}))
            << i;
    EXPECT_EQ(web.requests().size(), 6);
}

TEST_F(PublisherQueue, HundredSnapshotsWithEveryServiceDownEachEndOnce)
{
    ftpSettings.host = QStringLiteral("127.0.0.1:%1").arg(ClosedLoopbackPort());
    services.imageShack = services.kartinex = QStringLiteral("http://127.0.0.1:%1").arg(ClosedLoopbackPort());
    auto publisher = makePublisher();
    const QStringList files = snapshots(100);
    const QueueLog log = publishAll(*publisher, files, 120s);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(log.events.count(QStringLiteral("done %1").arg(i)), 1) << i;
    EXPECT_EQ(log.events.filter(QRegularExpression("^done")).first(), "done 0");
    EXPECT_EQ(log.events.filter(QRegularExpression("^done")).last(), "done 99");
    EXPECT_EQ(clipboard.writes, 0);
    for (const QString &file : files)
        EXPECT_TRUE(QFileInfo::exists(file)) << "a stored snapshot went missing";
}

TEST_F(PublisherQueue, SnapshotFolderRemovedWhileTheQueueRunsEndsEveryRun)
{
    HttpPeer web;
    useServices(web, web);
    SilentServer silent;
    ftpSettings.host = silent.host();  // holds the first run while the folder goes
    auto publisher = makePublisher({1000ms, 1s, 16 << 20});
    const QStringList files = snapshots(4);
    silent.onFirstConnection([&] {
        for (const QString &f : files)
            QFile::remove(f);
    });
    const QueueLog log = publishAll(*publisher, files);
    EXPECT_EQ(log.done, 4);
    // Targets and runs go on beside the held one, so how many still found
    // their file depends on timing; none is tried twice for a file gone.
    EXPECT_LE(web.requests().size(), 2 * files.size()) << "a vanished file was tried again";
}

TEST_F(PublisherQueue, ClosingWithAFullQueueReturnsAtOnceAndLeavesTheFiles)
{
    SilentServer silent;
    ftpSettings.host = silent.host();
    auto publisher = makePublisher({15000ms, 30s, 16 << 20});
    const QStringList files = snapshots(5);
    int done = 0;
    for (int i = 0; i < files.size(); ++i)
        publisher->publish(files[i], i, [&] { ++done; });
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(publisher->waiting(), 4);
    QElapsedTimer closing;
    closing.start();
    publisher.reset();
    RecordProperty("close_ms", int(closing.elapsed()));
    EXPECT_LT(closing.elapsed(), 5000) << "the close waited for the hung server";
    EXPECT_EQ(done, 0);
    for (const QString &file : files)
        EXPECT_EQ(ReadFile(file), bytes);
}

TEST_F(PublisherQueue, FtpErrorBalloonIsStillUpAfterTheWebUploadsOfTheSnapshotSucceeded)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "the tray needs the test desktop";
    HttpPeer web;
    useServices(web, web);
    ftpSettings.host = QStringLiteral("127.0.0.1:%1").arg(ClosedLoopbackPort());
    TrayIcon tray({});
    PublisherOptions options;
    options.limits = {2000ms, 2s, 16 << 20};
    options.texts = [](const char *key) { return QString::fromLatin1(key); };
    Publisher publisher(
        [this] {
            PublishSettings s;
            s.ftp = ftpSettings;
            s.services = services;
            return s;
        },
        &clipboard, &tray, nullptr, options);
    QStringList shown;
    QObject::connect(&tray, &TrayIcon::balloonShown,
                     [&](const QString &title, const QString &, BalloonIcon) { shown << title; });

    const QueueLog log = publishAll(publisher, snapshots(1));
    ASSERT_EQ(log.balloonsOf(0), (QStringList{"balloon TEXT_TI_FTPERROR_TITLE error",
                                              "balloon TEXT_TI_ISCOMPLETE_TITLE info",
                                              "balloon TEXT_TI_TICOMPLETE_TITLE info"}));
    // Both successes have come, and the error is what the user sees.
    ASSERT_TRUE(tray.displayedBalloon().has_value());
    EXPECT_EQ(tray.displayedBalloon()->title, "TEXT_TI_FTPERROR_TITLE");
    EXPECT_EQ(tray.displayedBalloon()->icon, BalloonIcon::Error);
    EXPECT_EQ(tray.waitingBalloons().size(), 2u);

    // Each then gets its turn, in order, the error for its readable time first.
    QElapsedTimer clock;
    clock.start();
    while (shown.size() < 3 && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(shown, (QStringList{"TEXT_TI_FTPERROR_TITLE", "TEXT_TI_ISCOMPLETE_TITLE",
                                  "TEXT_TI_TICOMPLETE_TITLE"}));
    EXPECT_GE(clock.elapsed(), TrayIcon::kReadableErrorMilliseconds / 2);
}
