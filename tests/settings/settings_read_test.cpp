#include "settings_fixture.h"

#include <QSet>
#include <climits>

namespace pictorum::test {
namespace {

struct IntCase {
    const char *stored;
    int expected;  // with the default 42
};

class IntegerReadTest : public SettingsFileTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(IntegerReadTest, ParsesLikeTheProfileFunctions)
{
    writeIni(QByteArray("[Main]\nValue=") + GetParam().stored + "\n");
    EXPECT_EQ(store_.ReadInteger("Main", "Value", 42), GetParam().expected) << GetParam().stored;
}

INSTANTIATE_TEST_SUITE_P(Values, IntegerReadTest, ::testing::Values(
    IntCase{"0x1F", 31}, IntCase{"0X1f", 31}, IntCase{"$ff", 255}, IntCase{"X1a", 26}, IntCase{"x1A", 26},
    IntCase{"+5", 5}, IntCase{" -7", -7}, IntCase{"007", 7}, IntCase{"-$10", -16},
    IntCase{"2147483647", INT_MAX}, IntCase{"-2147483648", INT_MIN}, IntCase{"0x7FFFFFFF", INT_MAX},
    IntCase{"2147483648", 42}, IntCase{"-2147483649", 42}, IntCase{"$80000000", 42},
    IntCase{"99999999999999999999", 42},
    IntCase{"abc", 42}, IntCase{"", 42}, IntCase{"+", 42}, IntCase{"-", 42}, IntCase{"$", 42},
    IntCase{"0x", 42}, IntCase{"12abc", 42}, IntCase{"1 2", 42}, IntCase{"1.5", 42}, IntCase{"--1", 42},
    IntCase{"$-1", 42}, IntCase{"\xd0\x9f", 42}));

struct BoolCase {
    const char *stored;
    bool def;
    bool expected;
};

class BoolReadTest : public SettingsFileTest, public ::testing::WithParamInterface<BoolCase> {};

TEST_P(BoolReadTest, ReadsAsAnInteger)
{
    writeIni(QByteArray("[Main]\nFlag=") + GetParam().stored + "\n");
    EXPECT_EQ(store_.ReadBool("Main", "Flag", GetParam().def), GetParam().expected) << GetParam().stored;
}

INSTANTIATE_TEST_SUITE_P(Values, BoolReadTest, ::testing::Values(
    BoolCase{"1", false, true}, BoolCase{"0", true, false}, BoolCase{"2", false, true},
    BoolCase{"-1", false, true}, BoolCase{"0x0", true, false},
    BoolCase{"yes", false, false}, BoolCase{"yes", true, true}, BoolCase{"true", false, false},
    BoolCase{"", true, true}));

struct LookupCase {
    const char *name;
    const char *file;
    const char *expected;  // ReadString("Main", "Key", "DEF")
};

class LookupTest : public SettingsFileTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(LookupTest, FindsTheKey)
{
    writeIni(GetParam().file);
    EXPECT_EQ(store_.ReadString("Main", "Key", "DEF"), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Files, LookupTest, ::testing::Values(
    LookupCase{"Plain", "[Main]\nKey=v\n", "v"},
    LookupCase{"NamesIgnoreCase", "[mAIN]\nkEY=v\n", "v"},
    LookupCase{"WhitespaceTrimmed", "  [ Main ]  \n\t Key \t=  a b \t\r\n", "a b"},
    LookupCase{"EmptyValue", "[Main]\nKey=\n", ""},
    LookupCase{"EqualsInValue", "[Main]\nKey=a=b\n", "a=b"},
    LookupCase{"QuotesKept", "[Main]\nKey=\"q\"\n", "\"q\""},
    LookupCase{"Utf8Value", "[Main]\nKey=\xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0\n", "папка"},
    LookupCase{"FirstKeyWins", "[Main]\nKey=1\nKey=2\n", "1"},
    LookupCase{"FirstSectionWins", "[Main]\nOther=1\n[Main]\nKey=2\n", "DEF"},
    LookupCase{"KeyOfAnotherSection", "[Other]\nKey=1\n[Main]\nX=2\n", "DEF"},
    LookupCase{"KeyBeforeAnySection", "Key=1\n[Main]\n", "DEF"},
    LookupCase{"CommentedKey", "[Main]\n;Key=1\n# Key=2\n", "DEF"},
    LookupCase{"NoCloseBracket", "[Main\nKey=1\n", "DEF"},
    LookupCase{"NoFinalNewline", "[Main]\nKey=last", "last"},
    LookupCase{"MissingSection", "[Other]\nKey=1\n", "DEF"},
    LookupCase{"EmptyFile", "", "DEF"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SettingsFileTest, LongStringIsCutTo2047Characters)
{
    const QString stored = QString(2046, QLatin1Char('a')) + QStringLiteral("жz") + QString(500, QLatin1Char('b'));
    writeIni("[Main]\nKey=" + stored.toUtf8() + "\n");
    EXPECT_EQ(store_.ReadString("Main", "Key", ""), stored.left(2047));

    // A character outside the BMP counts once and is never split.
    const QString wide = QString(2046, QLatin1Char('a')) + QStringLiteral("\U0001F600\U0001F600");
    writeIni("[Main]\nKey=" + wide.toUtf8() + "\n");
    EXPECT_EQ(store_.ReadString("Main", "Key", ""), QString(2046, QLatin1Char('a')) + QStringLiteral("\U0001F600"));
}

TEST_F(SettingsFileTest, WithoutAFileEveryKeyReadsItsTableDefaultAndNoFileIsMade)
{
    for (const keys::AnyKey &any : keys::kAllKeys) {
        std::visit([&](const auto &k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, keys::StringKey>)
                EXPECT_EQ(store_.read(k), k.def ? QString::fromUtf8(k.def) : folder()) << k.key;
            else
                EXPECT_EQ(store_.read(k), k.def) << k.key;
        }, any);
    }
    EXPECT_EQ(store_.read(keys::MainTempFolder), folder());
    EXPECT_EQ(store_.ReadPassword(), QString());
    EXPECT_TRUE(folderEntries().isEmpty()) << folderEntries().join(' ').toStdString();
}

TEST(SettingsKeyTable, HoldsThirteenSectionsAndNoKeyTwice)
{
    QSet<QString> sections, names;
    for (const keys::AnyKey &any : keys::kAllKeys)
        std::visit([&](const auto &k) {
            sections.insert(QString::fromLatin1(k.section).toLower());
            names.insert(QString::fromLatin1(k.section).toLower() + '/' + QString::fromLatin1(k.key).toLower());
        }, any);
    EXPECT_EQ(sections.size(), 13);
    EXPECT_EQ(std::size_t(names.size()), std::size(keys::kAllKeys));
}

} // namespace
} // namespace pictorum::test
