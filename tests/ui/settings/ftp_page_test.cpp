// The FTP page's protocol choice: it shows and writes FTPClient/Protocol, and
// only the fields of the chosen protocol are enabled.
#include "settings/settings_store.h"
#include "ui/settings/untFtpPage.h"
#include "ui/settings/untSettingsBinders.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

namespace pictorum::testing {
namespace {

TEST(FtpPageTest, TheProtocolChoiceIsStoredAndEnablesOnlyItsFields)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "needs the test desktop";
    QTemporaryDir dir;
    const QString ini = dir.filePath("pictorum.ini");
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[FTPClient]\nProtocol=SFTP\n");
    }
    SettingsStore store(ini, dir.path() + u'/', nullptr);
    SettingsBinder binder(store);
    TFtpPage page(binder);
    auto *protocol = page.findChild<QComboBox *>("ftpprotocol");
    ASSERT_NE(protocol, nullptr);
    binder.load(protocol);
    page.show();
    const auto enabled = [&] {
        QStringList names;
        for (const char *name : {"ftpcertfile", "ftpkeyfile", "ftpkeypassphrase", "ftppassword"})
            if (page.findChild<QLineEdit *>(name)->isEnabled())
                names << name;
        return names;
    };
    EXPECT_EQ(protocol->currentData().toString(), "sftp");
    EXPECT_EQ(enabled(), QStringList({"ftpkeyfile", "ftpkeypassphrase", "ftppassword"}));

    struct Case {
        int index;
        const char *stored;
        QStringList enabled;
    };
    const Case cases[] = {
        {1, "ftps", {"ftpcertfile", "ftppassword"}},
        {0, "ftp", {"ftppassword"}},
        {2, "sftp", {"ftpkeyfile", "ftpkeypassphrase", "ftppassword"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        protocol->setCurrentIndex(c.index);
        emit protocol->activated(c.index);
        EXPECT_EQ(store.read(keys::FTPClientProtocol), c.stored);
        EXPECT_EQ(enabled(), c.enabled);
    }
    // A value no item stands for shows none, and no protocol's own fields.
    store.write(keys::FTPClientProtocol, "scp");
    binder.load(protocol);
    page.hide();
    page.show();
    EXPECT_EQ(protocol->currentIndex(), -1);
    EXPECT_EQ(enabled(), QStringList({"ftppassword"}));
}

} // namespace
} // namespace pictorum::testing
