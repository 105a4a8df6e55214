#include "settings_fixture.h"

#include <QFileInfo>
#include <atomic>
#include <climits>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace pictorum::test {
namespace {

struct RewriteCase {
    const char *name;
    const char *before;
    const char *section;
    const char *key;
    const char *value;
    const char *after;
};

class RewriteTest : public SettingsFileTest, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(RewriteTest, ChangesOneLineAndKeepsTheRest)
{
    const RewriteCase &c = GetParam();
    if (c.before)
        writeIni(c.before);
    store_.WriteString(c.section, c.key, QString::fromUtf8(c.value));
    EXPECT_EQ(ini(), QByteArray(c.after));
    EXPECT_EQ(store_.ReadString(c.section, c.key, "DEF"), QString::fromUtf8(c.value).trimmed());
}

INSTANTIATE_TEST_SUITE_P(Files, RewriteTest, ::testing::Values(
    RewriteCase{"NewFile", nullptr, "Main", "Key", "v", "[Main]\nKey=v\n"},
    RewriteCase{"ReplaceKeepsNameSpellingAndNeighbours",
                "; my settings\n[main]\n  skinindex = 1 \ngarbage line\nOther=x\n",
                "Main", "SkinIndex", "3",
                "; my settings\n[main]\nskinindex=3\ngarbage line\nOther=x\n"},
    RewriteCase{"ReplaceFirstOfTwo", "[Main]\nKey=1\nKey=2\n", "Main", "Key", "9", "[Main]\nKey=9\nKey=2\n"},
    RewriteCase{"AddAfterLastKeyOfSection",
                "[Main]\nA=1\n; note\n\n[Other]\nB=2\n", "Main", "C", "3",
                "[Main]\nA=1\nC=3\n; note\n\n[Other]\nB=2\n"},
    RewriteCase{"AddToFirstOfTwoSections", "[Main]\nA=1\n[Main]\nB=2\n", "Main", "B", "3",
                "[Main]\nA=1\nB=3\n[Main]\nB=2\n"},
    RewriteCase{"AddToEmptySection", "[Main]\n[Other]\n", "Main", "A", "1", "[Main]\nA=1\n[Other]\n"},
    RewriteCase{"AddSectionAfterUnterminatedLine", "[Other]\nB=2", "Main", "A", "1",
                "[Other]\nB=2\n[Main]\nA=1\n"},
    RewriteCase{"KeepsCrLf", "[Main]\r\nA=1\r\n", "Main", "B", "2", "[Main]\r\nA=1\r\nB=2\r\n"},
    RewriteCase{"EmptyValue", "[Main]\nA=1\n", "Main", "A", "", "[Main]\nA=\n"},
    RewriteCase{"Utf8Value", "", "Main", "TempFolder", "/home/ю/снимки/",
                "[Main]\nTempFolder=/home/\xd1\x8e/\xd1\x81\xd0\xbd\xd0\xb8\xd0\xbc\xd0\xba\xd0\xb8/\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SettingsFileTest, TypedValuesRoundTrip)
{
    for (int value : {0, 1, -1, 8080, 0x6041, INT_MAX, INT_MIN}) {
        store_.WriteInteger("WebServer", "Port", value);
        EXPECT_EQ(store_.ReadInteger("WebServer", "Port", 7), value);
    }
    store_.WriteBool("Methods", "ClipBoard", false);
    EXPECT_EQ(ini(), QByteArray("[WebServer]\nPort=-2147483648\n[Methods]\nClipBoard=0\n"));
    EXPECT_FALSE(store_.ReadBool("Methods", "ClipBoard", true));
    store_.write(keys::MethodsClipBoard, true);
    EXPECT_TRUE(store_.read(keys::MethodsClipBoard));
    store_.write(keys::FTPClientFilePattern, QStringLiteral("shot-%n-%d"));
    EXPECT_EQ(store_.read(keys::FTPClientFilePattern), QStringLiteral("shot-%n-%d"));
    store_.write(keys::RangeSelectorLeft, 100);
    EXPECT_EQ(store_.read(keys::RangeSelectorLeft), 100);
}

TEST_F(SettingsFileTest, ALineBreakInAValueCannotAddKeys)
{
    store_.WriteString("AppSelector", "ApplicationWindow", "title\n[FTPClient]\r\nHost=evil\0x");
    EXPECT_EQ(store_.read(keys::FTPClientHost), QString());
    EXPECT_EQ(store_.read(keys::AppSelectorApplicationWindow), QStringLiteral("title [FTPClient]  Host=evil"));
    EXPECT_EQ(ini().count('\n'), 2);
}

TEST_F(SettingsFileTest, RewriteKeepsPermissionsAndLeavesNoTemporaryFile)
{
    writeIni("[Main]\nA=1\n");
    ASSERT_EQ(::chmod(QFile::encodeName(iniPath()).constData(), 0640), 0);
    store_.WriteInteger("Main", "A", 2);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(iniPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("pictorum.ini")});
}

TEST_F(SettingsFileTest, BadInputReadsWhatParsesAndAWriteLosesNothing)
{
    using namespace std::string_view_literals;
    QByteArray garbage;
    const auto add = [&](std::string_view bytes) { garbage.append(bytes.data(), qsizetype(bytes.size())); };
    add("\xff\xfe\x00\x01 binary \x80\x81\n"sv);                      // NUL bytes, invalid UTF-8
    add("==\n[\n]\n[]\n=no name\n\x00\x00\x00\n"sv);
    add("[Main]\nSkinIndex=3\n"sv);
    add("Bad\xc3(=\xe2\x82\n"sv);                                        // broken sequences
    add("Language=\x00" "5\n"sv);                                         // NUL inside a value
    add("Huge=" + std::string(3 * 1024 * 1024, 'h') + "\n");             // a 3 MB value
    for (int i = 0; i < 200000; ++i)                                        // and 200000 filler lines
        add("junk line " + std::to_string(i) + "\n");
    add("[WebServer]\nPort=9090\n[FTPClient]\nHost=ftp.example\n"sv);
    add("tail without newline \x00"sv);
    ASSERT_EQ(garbage.count('\0'), 6);
    writeIni(garbage);

    const auto readAll = [&] {
        EXPECT_EQ(store_.read(keys::MainSkinIndex), 3);
        EXPECT_EQ(store_.read(keys::MainLanguage), 0);                       // unparsable -> default
        EXPECT_EQ(store_.ReadString("Main", "Huge", "").size(), 2047);
        EXPECT_EQ(store_.read(keys::WebServerPort), 9090);
        EXPECT_EQ(store_.read(keys::FTPClientHost), QStringLiteral("ftp.example"));
    };
    readAll();
    store_.write(keys::WebServerEnabled, true);
    readAll();
    EXPECT_TRUE(store_.read(keys::WebServerEnabled));
    QByteArray expected = garbage;
    expected.replace("Port=9090\n", "Port=9090\nEnabled=1\n");
    EXPECT_TRUE(ini() == expected) << "the rewrite changed bytes it should have kept";
}

TEST_F(SettingsFileTest, ReadersSeeOnlyWholeValuesWhileTheFileIsRewritten)
{
    const QString a(1500, QLatin1Char('a')), b(1500, QLatin1Char('b'));
    writeIni("[Main]\nSkinIndex=3\n[FTPClient]\nHost=" + a.toUtf8() + "\n");
    // The second store shares the file but not the lock: it sees only what is on disk.
    const SettingsStore other{iniPath(), folder(), nullptr};
    std::atomic<bool> done{false};
    std::atomic<int> bad{0}, reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, &reader = t % 2 ? other : store_] {
            while (!done) {
                const QString host = reader.read(keys::FTPClientHost);
                const int skin = reader.read(keys::MainSkinIndex);
                const int port = reader.read(keys::WebServerPort);
                if ((host != a && host != b) || skin != 3 || (port != 8080 && port != 1111 && port != 2222))
                    ++bad;
                ++reads;
            }
        });
    for (int i = 0; i < 300; ++i) {
        store_.write(keys::FTPClientHost, i % 2 ? a : b);
        store_.write(keys::WebServerPort, i % 2 ? 1111 : 2222);
    }
    done = true;
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(bad, 0) << "of " << reads << " reads";
    EXPECT_GT(reads, 0);
}

} // namespace
} // namespace pictorum::test
