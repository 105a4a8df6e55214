// The window "История" on the services of a program folder publishing to the
// FTP peer: a refused upload shows its reason, a retry from the window stores
// it once the server takes it, the link is copied and opened, the copy is
// deleted from the server, and the snapshot taken out of the history.
#include "app/services.h"
#include "output/upload_fixture.h"
#include "support/program_folder.h"
#include "support/wait.h"
#include "ui/history/untHistory.h"

#include <QImage>
#include <QPushButton>
#include <QTreeWidget>

namespace pictorum::testing {
namespace {

using namespace std::chrono_literals;

class RecordingShell : public IShell {
public:
    bool open(const QString &file, const QStringList &, const QString &) override
    {
        opened << file;
        return true;
    }
    QStringList opened;
};

class HistoryWindow : public ProgramFolderFixture {
protected:
    void SetUp() override
    {
        ProgramFolderFixture::SetUp();
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop";
        ASSERT_GT(ftp_.process.port(), 0);
        QDir().mkpath(ftp_.root + "/shots");
        for (const char *name : {"PICTORUM_IMAGESHACK_URL", "PICTORUM_KARTINEX_URL"})
            qputenv(name, QByteArray());
    }
    void TearDown() override
    {
        window_.reset();
        ProgramFolderFixture::TearDown();
        for (const char *name : {"PICTORUM_IMAGESHACK_URL", "PICTORUM_KARTINEX_URL"})
            qunsetenv(name);
    }

    void writeSettings(const QString &password)
    {
        writeIni(QStringLiteral("[Main]\nTempFolder=%1\nClearClipboardOnLoad=0\n[FTPClient]\nHost=%2\nLogin=shot\n"
                                "Password=%3\nPath=/shots\nFilePattern=shot-%n.jpg\nPassive=1\n"
                                "HTTPPath=http://img.test/shots/\n")
                     .arg(folder_, ftp_.host(), password)
                     .toUtf8());
    }

    QString snapshot(int counter, QColor color)
    {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(color);
        const QString path = folder_ + QStringLiteral("%1.jpg").arg(counter);
        EXPECT_TRUE(image.save(path, "JPEG"));
        return path;
    }

    // The state of the one target row of a snapshot's history entry.
    std::optional<HistoryTarget> row(qint64 snapshotIndexFromNewest = 0)
    {
        const std::vector<HistorySnapshot> all = services_->history.snapshots();
        if (qsizetype(all.size()) <= snapshotIndexFromNewest || all[size_t(snapshotIndexFromNewest)].targets.empty())
            return std::nullopt;
        return all[size_t(snapshotIndexFromNewest)].targets[0];
    }

    QPushButton *button(const char *name) { return window_->findChild<QPushButton *>(name); }

    // Selects the target row under the snapshot at index (newest first) once
    // the list shows text in it.
    bool selectTarget(int index, const QString &text)
    {
        return WaitFor([&] {
            QTreeWidgetItem *top = window_->list()->topLevelItem(index);
            if (!top || top->childCount() == 0 || !top->child(0)->text(0).contains(text))
                return false;
            window_->list()->setCurrentItem(top->child(0));
            return true;
        }, 20s);
    }

    test::FtpPeer ftp_;
    RecordingShell *shell_ = nullptr;
    std::unique_ptr<TfrmHistory> window_;
};

TEST_F(HistoryWindow, ARefusedUploadIsRetriedCopiedOpenedDeletedAndForgotten)
{
    writeSettings("wrong");
    Platform &platform = makeDesktopPlatform();
    auto shell = std::make_unique<RecordingShell>();
    shell_ = shell.get();
    platform.shell = std::move(shell);
    Services &services = makeServices();
    window_ = std::make_unique<TfrmHistory>(services);
    window_->show();

    const QString first = snapshot(0, Qt::darkCyan);
    services.publisher.publish(first, 0, {});
    // Refused, it waits for its first retry pause.
    ASSERT_TRUE(WaitFor([&] { return row() && row()->attempts == 1 && row()->state == PublishState::Waiting; }, 20s));
    EXPECT_TRUE(row()->nextTry.has_value());
    ASSERT_TRUE(selectTarget(0, "530")) << "the reason shows in the list";
    EXPECT_TRUE(button("btnRetry")->isEnabled());
    EXPECT_FALSE(button("btnCopyLink")->isEnabled()) << "no link before the upload";
    EXPECT_FALSE(button("btnRemove")->isEnabled());

    // The server takes the login now; the retry does not wait for its pause.
    writeSettings("s3cret");
    button("btnRetry")->click();
    const QString link = QStringLiteral("http://img.test/shots/shot-0.jpg");
    ASSERT_TRUE(WaitFor([&] { return row() && row()->state == PublishState::Done; }, 20s)) << row()->reason.toStdString();
    EXPECT_EQ(row()->links, QStringList{link});
    EXPECT_EQ(test::ReadFile(ftp_.root + "/shots/shot-0.jpg"), test::ReadFile(first));

    // A second snapshot lists above the first.
    const QString second = snapshot(1, Qt::darkMagenta);
    services.publisher.publish(second, 1, {});
    ASSERT_TRUE(WaitFor([&] { return row() && row()->state == PublishState::Done && row()->links.size() == 1
                                     && row()->links[0].endsWith("shot-1.jpg"); }, 20s));
    ASSERT_TRUE(selectTarget(1, link));
    EXPECT_TRUE(window_->list()->topLevelItem(0)->text(0).endsWith(second));
    EXPECT_TRUE(window_->list()->topLevelItem(1)->text(0).endsWith(first));
    EXPECT_FALSE(window_->list()->topLevelItem(1)->icon(0).isNull()) << "a thumbnail";

    ASSERT_TRUE(button("btnCopyLink")->isEnabled());
    button("btnCopyLink")->click();
    EXPECT_TRUE(WaitFor([&] { return platform.clipboard->text() == link; }, 5s)) << platform.clipboard->text().toStdString();
    button("btnOpenLink")->click();
    button("btnOpenFile")->click();
    EXPECT_EQ(shell_->opened, (QStringList{link, first}));

    // Deleted from the server: the file goes, the row says so, the other stays.
    ASSERT_TRUE(button("btnRemove")->isEnabled());
    window_->btnRemoveClick(false);
    ASSERT_TRUE(WaitFor([&] { return row(1) && row(1)->state == PublishState::Removed; }, 20s));
    EXPECT_FALSE(QFile::exists(ftp_.root + "/shots/shot-0.jpg"));
    EXPECT_TRUE(QFile::exists(ftp_.root + "/shots/shot-1.jpg"));

    // Taken out of the history: the list and the file lose it, the snapshot stays.
    window_->list()->setCurrentItem(window_->list()->topLevelItem(1));
    button("btnForget")->click();
    EXPECT_EQ(window_->list()->topLevelItemCount(), 1);
    ASSERT_EQ(services.history.snapshots().size(), 1u);
    EXPECT_EQ(services.history.snapshots()[0].file, second);
    EXPECT_TRUE(QFile::exists(first));
}

} // namespace
} // namespace pictorum::testing
