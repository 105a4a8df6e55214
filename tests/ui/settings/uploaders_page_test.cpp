// The custom uploaders page: each file of the folder shown and switched on as
// stored, a file that cannot be used shown with why and never switched on, a
// file added from elsewhere copied in and switched on only when it reads well,
// its secrets moved into the keyring (gnome-keyring on a private bus).
#include "core/texts.h"
#include "output/custom_upload.h"
#include "platform/linux/secret_keyring.h"
#include "support/server_peer.h"
#include "settings/settings_store.h"
#include "ui/settings/untUploadersPage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

namespace pictorum::testing {
namespace {

void Write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QStringList Shown(const QListWidget &list)
{
    QStringList lines;
    for (int i = 0; i < list.count(); ++i) {
        const QListWidgetItem *item = list.item(i);
        const bool checkable = item->flags() & Qt::ItemIsUserCheckable;
        lines << (checkable ? (item->checkState() == Qt::Checked ? "[x] " : "[ ] ") : "--- ") + item->text();
    }
    return lines;
}

TEST(UploadersPageTest, ShowsEachFileSwitchesItAndAddsOnlyWhatReadsWell)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "needs the test desktop";
    QTemporaryDir dir;
    const QString folder = dir.filePath("uploaders/");
    QDir().mkpath(folder);
    Write(folder + "home.sxcu", R"({"Name": "Home", "RequestURL": "https://up.test/api", "FileFormName": "f"})");
    Write(folder + "local.sxcu", R"({"RequestURL": "file:///tmp/x", "FileFormName": "f"})");
    Write(folder + "notes.txt", "not an uploader");
    Write(dir.filePath("pictorum.ini"), "[Uploaders]\nEnabled=local.sxcu\n");
    SettingsStore store(dir.filePath("pictorum.ini"), dir.path() + u'/', nullptr);

    TUploadersPage page(store, folder);
    page.load();
    auto *list = page.findChild<QListWidget *>("lstUploaders");
    ASSERT_NE(list, nullptr);
    const QStringList shown = Shown(*list);
    ASSERT_EQ(shown.size(), 2) << shown.join(" | ").toStdString();
    EXPECT_EQ(shown[0], "[ ] Home (home.sxcu)");
    EXPECT_TRUE(shown[1].startsWith("--- local.sxcu: RequestURL")) << shown[1].toStdString();

    list->item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(store.read(keys::UploadersEnabled), "local.sxcu/home.sxcu");
    list->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(store.read(keys::UploadersEnabled), "local.sxcu");

    struct Case {
        const char *name;
        QByteArray content;
        bool added;
        const char *says;
    };
    const Case cases[] = {
        {"broken.sxcu", R"({"RequestURL": "https://up.test/", "FileFormName": "f", "URL": "{json:a"})", false, "URL"},
        {"big.sxcu", QByteArray(300 * 1024, ' '), false, "larger than"},
        {"Share Host", R"({"Name": "Share", "RequestURL": "https://share.test/up", "Body": "Binary"})", true, "Share"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = dir.filePath(QString::fromUtf8(c.name));
        Write(source, c.content);
        EXPECT_EQ(page.addFile(source), c.added);
        EXPECT_TRUE(page.statusText().startsWith(TextConstant(c.added ? "TEXT_CU_ADDED" : "TEXT_CU_NOTADDED")));
        EXPECT_TRUE(page.statusText().contains(c.says)) << page.statusText().toStdString();
    }
    EXPECT_EQ(QDir(folder).entryList({"*.sxcu"}, QDir::Files, QDir::Name),
              QStringList({"Share Host.sxcu", "home.sxcu", "local.sxcu"}));
    EXPECT_EQ(store.read(keys::UploadersEnabled), "local.sxcu/Share Host.sxcu");
    EXPECT_EQ(Shown(*list).at(0), "[x] Share (Share Host.sxcu)");
}

TEST(UploadersPageTest, SecretsOfAnAddedFileGoToTheKeyringAndAreReadBackForTheUpload)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "needs the test desktop";
    test::ServerPeer peer("keyring_peer.py");
    ASSERT_TRUE(peer.ok());
    const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", peer.value("dbus_session_bus_address").toUtf8());
    QTemporaryDir dir;
    const QString folder = dir.filePath("uploaders/");
    SecretServiceKeyring keyring;
    SettingsStore store(dir.filePath("pictorum.ini"), dir.path() + u'/', nullptr, &keyring);
    TUploadersPage page(store, folder);
    const QString source = dir.filePath("home.sxcu");
    Write(source, R"({"Name": "Home", "RequestURL": "https://up.test/api", "FileFormName": "f",
                      "Headers": {"Authorization": "Bearer t0k", "X-Title": "{filename}"},
                      "Arguments": {"api_key": "k3y", "title": "{filename}"}, "Parameters": {"token": "p4r"}})");
    ASSERT_TRUE(page.addFile(source)) << page.statusText().toStdString();

    QFile copy(folder + "home.sxcu");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    const QByteArray kept = copy.readAll();
    for (const char *secret : {"t0k", "k3y", "p4r"})
        EXPECT_FALSE(kept.contains(secret)) << secret;
    EXPECT_EQ(kept.count("\"keyring:"), 3) << kept.toStdString();
    EXPECT_TRUE(kept.contains("\"X-Title\": \"{filename}\""));

    std::vector<CustomUploaderEntry> entries =
        ReadCustomUploaders(folder, EnabledUploadersOf(store.read(keys::UploadersEnabled)), &store);
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].uploader && entries[0].enabled);
    EXPECT_TRUE(entries[0].secretProblem.isEmpty()) << entries[0].secretProblem.toStdString();
    EXPECT_EQ(entries[0].uploader->headers, SxcuPairs({{"Authorization", "Bearer t0k"}, {"X-Title", "{filename}"}}));
    EXPECT_EQ(entries[0].uploader->arguments, SxcuPairs({{"api_key", "k3y"}, {"title", "{filename}"}}));
    EXPECT_EQ(entries[0].uploader->parameters, SxcuPairs({{"token", "p4r"}}));

    // Locked: the uploader stays, and says why it cannot send.
    ASSERT_TRUE(peer.command("lock"));
    entries = ReadCustomUploaders(folder, {"home.sxcu"}, &store);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].secretLocked);
    EXPECT_TRUE(entries[0].secretProblem.contains("locked")) << entries[0].secretProblem.toStdString();
    qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);
}

} // namespace
} // namespace pictorum::testing
