// The S3 page's check against the S3 test cluster: it puts and deletes a
// small object, or says which step failed and why, without the secret.
#include "output/s3_cluster.h"
#include "settings/settings_store.h"
#include "support/wait.h"
#include "ui/settings/untS3Page.h"
#include "ui/settings/untSettingsBinders.h"

#include "core/texts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <vector>

namespace pictorum::testing {
namespace {

using namespace std::chrono_literals;

TEST(S3PageTest, TheCheckSaysWhetherTheBucketTakesAnObjectAndWhyNot)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "needs the test desktop";
    const std::optional<test::S3Cluster> cluster = test::S3Cluster::fromEnvironment();
    if (!cluster)
        GTEST_SKIP() << test::kNeedsS3Cluster;
    // A port nothing listens on.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    const QString wrongSecret = QStringLiteral("0000000000111111111122222222223333333333");

    struct Case {
        const char *name;
        QString endpoint, bucket, secret;
        bool ok;
        QString says;  // part of the text beside the button when it fails
    };
    const Case cases[] = {
        {"the right settings", cluster->endpoint, cluster->publicBucket, cluster->secretKey, true, {}},
        {"a wrong secret", cluster->endpoint, cluster->publicBucket, wrongSecret, false, "SignatureDoesNotMatch"},
        {"a missing bucket", cluster->endpoint, "no-such-bucket-here", cluster->secretKey, false, "NoSuchBucket"},
        {"an unreachable endpoint", closed, cluster->publicBucket, cluster->secretKey, false, "127.0.0.1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString ini = dir.filePath("pictorum.ini");
        {
            QFile file(ini);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QStringLiteral("[S3]\nEnabled=1\nEndpoint=%1\nRegion=%2\nBucket=%3\nAccessKey=%4\nSecretKey=%5\n")
                           .arg(c.endpoint, cluster->region, c.bucket, cluster->accessKey, c.secret)
                           .toUtf8());
        }
        SettingsStore store(ini, dir.path() + u'/', nullptr);
        SettingsBinder binder(store);
        TS3Page page(store, binder);
        std::vector<bool> finished;
        QObject::connect(&page, &TS3Page::checkFinished, [&](bool ok) { finished.push_back(ok); });
        auto *button = page.findChild<QPushButton *>("btnS3Test");
        ASSERT_NE(button, nullptr);
        button->click();
        EXPECT_FALSE(button->isEnabled()) << "one check at a time";
        ASSERT_TRUE(WaitFor([&] { return finished.size() == 1; }, 40s));
        EXPECT_EQ(finished[0], c.ok);
        EXPECT_TRUE(button->isEnabled());
        if (c.ok) {
            EXPECT_EQ(page.checkText(), TextConstant("TEXT_S3_CHECKOK"));
        } else {
            EXPECT_TRUE(page.checkText().startsWith(TextConstant("TEXT_S3_CHECKFAILED")));
            EXPECT_TRUE(page.checkText().contains(c.says)) << page.checkText().toStdString();
        }
        EXPECT_FALSE(page.checkText().contains(c.secret));
    }
}

} // namespace
} // namespace pictorum::testing
