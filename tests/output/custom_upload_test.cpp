// Custom uploaders (.sxcu) against a loopback HTTP peer: each body type and
// each kind of result template makes the request and the links it should,
// the picture read back from the link equal to the snapshot; hostile replies
// (20 MB, a redirect to file://, JSON nested 100,000 deep, placeholders in
// the reply) fail with their reason or stay plain text; through the
// publisher each uploader is its own target after the others, switched on
// by name, its deletion address kept in the history.
#include "output/custom_upload.h"
#include "output/publisher.h"
#include "s3_cluster.h"
#include "support/wait.h"
#include "upload_fixture.h"
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace pictorum;
using namespace pictorum::test;
using namespace pictorum::testing;
using namespace std::chrono_literals;

namespace {

struct SxcuPeer {
    QTemporaryDir record;
    PeerProcess process{"sxcu_peer.py", {"--record", record.path()}};
    QString base() const { return process.url(); }
    QList<QJsonObject> requests() const { return RecordedRequests(record.path()); }
};

class CustomUpload : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(peer.process.port(), 0); }

    SxcuUploader uploader(const QString &file) const
    {
        SxcuParseResult parsed = ParseSxcu(QString(file).replace("BASE", peer.base()).toUtf8());
        EXPECT_TRUE(parsed.uploader) << parsed.problems.join(" / ").toStdString();
        return parsed.uploader.value_or(SxcuUploader{});
    }

    QString link(int n) const { return peer.base() + QStringLiteral("/files/%1.jpg").arg(n); }
    QString deletion(int n) const { return peer.base() + QStringLiteral("/delete/%1?token=d%1").arg(n); }

    SxcuPeer peer;
    QTemporaryDir local;
    QByteArray bytes = SnapshotBytes();
    QString snapshot = WriteFile(local.filePath("7.jpg"), bytes);
    QString sha = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
};

QString PartText(const QJsonObject &request, const QString &name)
{
    for (const QJsonValue &part : request["parts"].toArray())
        if (part["name"].toString() == name)
            return part["filename"].isNull() ? part["text"].toString() : part["filename"].toString();
    return "<none>";
}

} // namespace

TEST_F(CustomUpload, EveryBodyTypeAndTemplateKindMakesItsRequestAndLinks)
{
    struct Case {
        const char *what;
        const char *file;
        bool carriesPicture;   // the peer serves the body (or file part) back at the link
        bool thumbAndDeletion; // the templates give both
        std::function<void(const QJsonObject &)> check;
    };
    const Case cases[] = {
        {"multipart form, json templates",
         R"({"Name": "Home", "RequestURL": "BASE/up/json", "Body": "MultipartFormData", "FileFormName": "image",
             "Arguments": {"title": "{filename}", "album": "a&b"}, "Headers": {"Authorization": "Bearer t0k"},
             "URL": "{json:data.files[0].url}", "ThumbnailURL": "{json:$.data.files[0].thumb}",
             "DeletionURL": "{json:data.files[0].delete}"})",
         true, true,
         [](const QJsonObject &r) {
             EXPECT_EQ(r["method"].toString(), "POST");
             EXPECT_TRUE(r["content_type"].toString().startsWith("multipart/form-data"));
             EXPECT_EQ(PartText(r, "title"), "7.jpg");
             EXPECT_EQ(PartText(r, "album"), "a&b");
             EXPECT_EQ(PartText(r, "image"), "7.jpg");
             EXPECT_EQ(r["headers"]["authorization"].toString(), "Bearer t0k");
         }},
        {"binary PUT with URL parameters, xml templates",
         R"({"RequestMethod": "PUT", "RequestURL": "BASE/up/xml", "Body": "Binary",
             "Parameters": {"name": "{filename}", "note": "x y&z"},
             "URL": "{xml:/rsp/image/link}", "ThumbnailURL": "{xml://thumb}",
             "DeletionURL": "{xml:/rsp/image/delete/@href}"})",
         true, true,
         [](const QJsonObject &r) {
             EXPECT_EQ(r["method"].toString(), "PUT");
             EXPECT_EQ(r["content_type"].toString(), "image/jpeg");
             const QUrlQuery query(r["query"].toString());
             EXPECT_EQ(query.queryItemValue("name", QUrl::FullyDecoded), "7.jpg");
             EXPECT_EQ(query.queryItemValue("note", QUrl::FullyDecoded), "x y&z");
         }},
        {"URL-encoded form, regex template",
         R"({"RequestURL": "BASE/up/regex", "Body": "FormURLEncoded",
             "Arguments": {"name": "{filename}", "note": "a&b=c d"}, "URL": "{regex:href='([^']+)'|1}"})",
         false, false,
         [](const QJsonObject &r) {
             EXPECT_EQ(r["content_type"].toString(), "application/x-www-form-urlencoded");
             const QUrlQuery form(r["body"].toString());
             EXPECT_EQ(form.queryItemValue("name", QUrl::FullyDecoded), "7.jpg");
             EXPECT_EQ(form.queryItemValue("note", QUrl::FullyDecoded), "a&b=c d");
         }},
        {"JSON body, header templates",
         R"({"RequestMethod": "PATCH", "RequestURL": "BASE/up/header", "Body": "JSON",
             "Data": "{\"name\": \"{filename}\", \"tag\": \"q\\\"uote\"}",
             "URL": "{header:location}", "ThumbnailURL": "{header:Location}?thumb", "DeletionURL": "{header:X-Delete}"})",
         false, true,
         [](const QJsonObject &r) {
             EXPECT_EQ(r["method"].toString(), "PATCH");
             EXPECT_EQ(r["content_type"].toString(), "application/json");
             const QJsonObject body = QJsonDocument::fromJson(r["body"].toString().toUtf8()).object();
             EXPECT_EQ(body["name"].toString(), "7.jpg");
             EXPECT_EQ(body["tag"].toString(), "q\"uote");
         }},
        {"XML body, the whole reply in the older syntax",
         R"({"Version": "12.4.1", "RequestURL": "BASE/up/text", "Body": "XML",
             "Data": "<up><name>$filename$</name></up>", "URL": "$response$"})",
         false, false,
         [](const QJsonObject &r) {
             EXPECT_EQ(r["content_type"].toString(), "application/xml");
             EXPECT_EQ(r["body"].toString(), "<up><name>7.jpg</name></up>");
         }},
        {"multipart form, the reply's link as it came",
         R"({"RequestURL": "BASE/up/text", "FileFormName": "f"})", true, false,
         [](const QJsonObject &r) { EXPECT_EQ(PartText(r, "f"), "7.jpg"); }},
    };
    CustomUploader sender;
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CustomUploadResult r = sender.upload(uploader(QString::fromUtf8(c.file)), snapshot);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.link, link(n));
        if (c.thumbAndDeletion) {
            EXPECT_EQ(r.thumbnail, link(n) + "?thumb");
            EXPECT_EQ(r.deletion, deletion(n));
        } else {
            EXPECT_TRUE(r.thumbnail.isEmpty() && r.deletion.isEmpty());
        }
        const QList<QJsonObject> requests = peer.requests();
        ASSERT_EQ(requests.size(), n + 1);
        c.check(requests.at(n));
        if (c.carriesPicture) {
            EXPECT_EQ(requests.at(n)["sha256"].toString(), sha);
            EXPECT_EQ(GetUrl(r.link).body, bytes) << "the link reads back the snapshot";
        }
        ++n;
    }
}

TEST_F(CustomUpload, HostileOrUselessRepliesFailWithTheirReasonAndReplyTextIsNeverExpanded)
{
    struct Case {
        const char *what;
        const char *file;
        const char *reason;  // in the error; empty: the upload works
    };
    const Case cases[] = {
        {"a 20 MB reply", R"({"RequestURL": "BASE/up/big", "FileFormName": "f", "URL": "{json:url}"})",
         "larger than 1048576 bytes"},
        {"a redirect to file://", R"({"RequestURL": "BASE/up/tofile", "FileFormName": "f", "URL": "{response}"})",
         "file"},
        {"JSON nested 100,000 deep", R"({"RequestURL": "BASE/up/deep", "FileFormName": "f", "URL": "{json:[0][0]}"})",
         "URL:"},
        {"a template that finds nothing",
         R"({"RequestURL": "BASE/up/json", "FileFormName": "f", "URL": "{json:data.files[0].nowhere}"})", "URL:"},
        {"a deletion template that finds nothing",
         R"({"RequestURL": "BASE/up/json", "FileFormName": "f", "URL": "{json:data.files[0].url}",
             "DeletionURL": "{xml:/rsp/delete}"})", "DeletionURL:"},
        {"a refusal with the service's words",
         R"({"RequestURL": "BASE/up/error", "FileFormName": "f", "URL": "{json:url}", "ErrorMessage": "{json:error}"})",
         "HTTP 400 Bad Request: quota exceeded"},
        {"placeholders inside the reply", R"({"RequestURL": "BASE/up/echo", "FileFormName": "f", "URL": "{json:url}"})",
         ""},
    };
    CustomUploader sender;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CustomUploadResult r = sender.upload(uploader(QString::fromUtf8(c.file)), snapshot);
        if (!*c.reason) {
            ASSERT_TRUE(r.ok) << r.error.toStdString();
            EXPECT_TRUE(r.link.endsWith(".jpg{filename}{response}")) << r.link.toStdString();
            continue;
        }
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.link.isEmpty());
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.reason))) << r.error.toStdString();
    }
}

TEST_F(CustomUpload, EachSwitchedOnUploaderIsATargetAfterTheOthersWithItsDeletionAddressInTheHistory)
{
    QTemporaryDir folder;
    const auto add = [&](const char *name, const char *file) {
        WriteFile(folder.filePath(name), QString::fromUtf8(file).replace("BASE", peer.base()).toUtf8());
    };
    add("a-home.sxcu", R"({"Name": "Home", "RequestURL": "BASE/up/json", "FileFormName": "f",
                           "URL": "{json:data.files[0].url}", "DeletionURL": "{json:data.files[0].delete}"})");
    add("b-off.sxcu", R"({"Name": "Off", "RequestURL": "BASE/up/text", "FileFormName": "f"})");
    add("c-full.sxcu", R"({"Name": "Full", "RequestURL": "BASE/up/error", "FileFormName": "f",
                           "ErrorMessage": "{json:error}"})");
    add("d-broken.sxcu", R"({"RequestURL": "file:///etc/passwd"})");
    WebPeer web;
    const std::vector<CustomUploaderEntry> entries =
        ReadCustomUploaders(folder.path(), EnabledUploadersOf("a-home.sxcu/c-full.sxcu/d-broken.sxcu/gone.sxcu"));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_FALSE(entries[3].uploader);
    EXPECT_TRUE(entries[3].problem.contains("RequestURL")) << entries[3].problem.toStdString();

    History history{QString(), QString()};
    PublisherOptions options;
    options.limits = {2000ms, 2s, 16 << 20, 20000ms};
    options.texts = [](const char *key) { return QString::fromLatin1(key); };
    options.history = &history;
    options.retryPauses = {};
    Publisher publisher(
        [&] {
            PublishSettings s;
            s.imageShackEnabled = false;
            s.services.kartinex = web.process.url();
            s.uploaders = ReadCustomUploaders(folder.path(), EnabledUploadersOf("a-home.sxcu/c-full.sxcu/d-broken.sxcu"));
            return s;
        },
        nullptr, nullptr, nullptr, options);
    QStringList balloons, links;
    QObject::connect(&publisher, &Publisher::balloon,
                     [&](const QString &title, const QString &text, BalloonIcon) { balloons << title + " " + text; });
    QObject::connect(&publisher, &Publisher::linkAdded, [&](const QString &line) { links << line; });
    bool done = false;
    publisher.publish(snapshot, 7, [&] { done = true; });
    ASSERT_TRUE(WaitFor([&] { return done; }, 30s));

    const std::vector<HistorySnapshot> snapshots = history.snapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    QStringList order;
    for (const HistoryTarget &t : snapshots[0].targets)
        order << t.target;
    EXPECT_EQ(order, QStringList({"kartinex", "sxcu:a-home.sxcu", "sxcu:c-full.sxcu"}));
    const HistoryTarget &home = snapshots[0].targets[1];
    EXPECT_EQ(home.state, PublishState::Done);
    EXPECT_EQ(home.links, QStringList{link(0)});
    EXPECT_EQ(home.remote, deletion(0));
    const HistoryTarget &full = snapshots[0].targets[2];
    EXPECT_EQ(full.state, PublishState::Failed);
    EXPECT_TRUE(full.reason.startsWith("Full: the server answered HTTP 400")) << full.reason.toStdString();
    EXPECT_TRUE(full.reason.endsWith("quota exceeded")) << full.reason.toStdString();
    EXPECT_TRUE(links.contains(link(0)));
    EXPECT_EQ(balloons.filter("TEXT_TI_CUERROR_TITLE").size(), 1) << balloons.join(" | ").toStdString();
    EXPECT_EQ(GetUrl(link(0)).body, bytes);
    EXPECT_EQ(peer.requests().size(), 2) << "the switched-off uploader sent nothing";
}
