// The language list from a real folder, switching languages, the stored
// choice, and the language file shipped with the program.
#include "app/languages.h"
#include "core/texts.h"
#include "settings/settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <dirent.h>
#include <unicode/uloc.h>

namespace pictorum {
namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

// The names of folder's entries in the order the folder listing gives them.
QStringList listingOrder(const QString &folder)
{
    QStringList names;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (dirent *e = ::readdir(dir))
        names << QFile::decodeName(e->d_name);
    ::closedir(dir);
    return names;
}

// Sets ICU's default locale (the user's interface language) for one test.
class IcuDefaultLocale {
public:
    explicit IcuDefaultLocale(const char *locale) : saved_(uloc_getDefault())
    {
        UErrorCode status = U_ZERO_ERROR;
        uloc_setDefault(locale, &status);
    }
    ~IcuDefaultLocale()
    {
        UErrorCode status = U_ZERO_ERROR;
        uloc_setDefault(saved_.c_str(), &status);
    }

private:
    std::string saved_;
};

class LanguageFolder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }
    void TearDown() override { RestoreBuiltInTextConstants(); }
    QString path(const QString &name) const { return tmp_.path() + "/" + name; }

    QTemporaryDir tmp_;
};

TEST_F(LanguageFolder, WithoutFilesOnlyTheBuiltInRussianIsOffered)
{
    IcuDefaultLocale english("en_US");
    Languages languages;
    languages.scan(tmp_.path());
    ASSERT_EQ(languages.count(), 1);
    EXPECT_EQ(languages.languageId(0), 1049);
    EXPECT_EQ(languages.displayName(0), "Russian (Russia)");
    EXPECT_EQ(languages.current(), 0);
}

TEST_F(LanguageFolder, NamesFollowTheUserInterfaceLanguage)
{
    IcuDefaultLocale german("de_DE");
    EXPECT_EQ(LanguageDisplayName(1049), "Russisch (Russland)");
    EXPECT_EQ(LanguageDisplayName(1033), "Englisch (Vereinigte Staaten)");
}

TEST_F(LanguageFolder, ValidFilesFollowInListingOrderAndTheRestIsSkipped)
{
    IcuDefaultLocale english("en_US");
    writeFile(path("English.lng"), "LANGID=1033\n");
    writeFile(path("Deutsch.lng"), "[Language]\nLANGID=1031\n");
    writeFile(path("Zero.lng"), "LANGID=0\n[Constants]\nTEXT_FROM=zero\n");
    writeFile(path("Missing.lng"), "[Constants]\nTEXT_FROM=missing\n");
    writeFile(path("Russian.lng"), "LANGID=1049\n");
    static constexpr char garbage[] = "\x00\x01\xff\xfe garbage";
    writeFile(path("Garbage.lng"), QByteArray(garbage, sizeof garbage - 1));
    writeFile(path("NotALanguage.txt"), "LANGID=1036\n");
    ASSERT_TRUE(QDir(tmp_.path()).mkpath("sub"));
    writeFile(path("sub/French.lng"), "LANGID=1036\n");
    ASSERT_TRUE(QDir(tmp_.path()).mkpath("Folder.lng"));

    Languages languages;
    languages.scan(tmp_.path());
    ASSERT_EQ(languages.count(), 3);
    QStringList expected;
    for (const QString &name : listingOrder(tmp_.path()))
        if (name == "English.lng" || name == "Deutsch.lng")
            expected << path(name);
    EXPECT_EQ((QStringList{languages.filePath(1), languages.filePath(2)}), expected);
    for (int i : {1, 2}) {
        const bool english = languages.filePath(i).endsWith("English.lng");
        EXPECT_EQ(languages.languageId(i), english ? 1033 : 1031);
        EXPECT_EQ(languages.displayName(i), english ? "English (United States)" : "German (Germany)");
    }
    EXPECT_EQ(languages.languageId(3), 0);
    EXPECT_EQ(languages.displayName(3), "");
}

TEST_F(LanguageFolder, IdentifierWithoutAnIcuNameShowsInDecimal)
{
    writeFile(path("Odd.lng"), "LANGID=30000\n");
    Languages languages;
    languages.scan(tmp_.path());
    ASSERT_EQ(languages.count(), 2);
    EXPECT_EQ(languages.displayName(1), "30000");
}

TEST_F(LanguageFolder, SwitchingTranslatesAndEntryZeroRestoresEveryText)
{
    writeFile(path("a.lng"), "LANGID=1033\n[Constants]\nTEXT_VERSION=Version:\n"
                             "TEXT_FROM=of\nTEXT_UNKNOWN_KEY=ignored\n");
    writeFile(path("b.lng"), "LANGID=1031\n[Constants]\nTEXT_VERSION=Fassung:\n");
    Languages languages;
    languages.scan(tmp_.path());
    ASSERT_EQ(languages.count(), 3);

    ASSERT_TRUE(languages.makeCurrentById(1033));
    EXPECT_EQ(TextConstant("TEXT_VERSION"), "Version:");
    EXPECT_EQ(TextConstant("TEXT_FROM"), "of");
    EXPECT_EQ(TextConstant("TEXT_BYTE"), QString::fromUtf8("байт"));
    EXPECT_THROW(TextConstant("TEXT_UNKNOWN_KEY"), std::out_of_range);

    // b translates only TEXT_VERSION: TEXT_FROM keeps a's text.
    ASSERT_TRUE(languages.makeCurrentById(1031));
    EXPECT_EQ(TextConstant("TEXT_VERSION"), "Fassung:");
    EXPECT_EQ(TextConstant("TEXT_FROM"), "of");

    ASSERT_TRUE(languages.makeCurrent(0));
    EXPECT_EQ(languages.current(), 0);
    for (const char *key : TextConstantKeys())
        EXPECT_EQ(TextConstant(key), BuiltInTextConstant(key)) << key;
}

TEST_F(LanguageFolder, AnEntryOutsideTheListChangesNothing)
{
    writeFile(path("a.lng"), "LANGID=1033\n[Constants]\nTEXT_VERSION=Version:\n");
    Languages languages;
    languages.scan(tmp_.path());
    ASSERT_TRUE(languages.makeCurrent(1));
    EXPECT_FALSE(languages.makeCurrent(5));
    EXPECT_FALSE(languages.makeCurrent(-1));
    EXPECT_FALSE(languages.makeCurrentById(1036));
    EXPECT_EQ(languages.current(), 1);
    EXPECT_EQ(TextConstant("TEXT_VERSION"), "Version:");
}

TEST_F(LanguageFolder, TheChoiceIsStoredAnnouncedAndMadeCurrentAtTheNextLoad)
{
    writeFile(path("a.lng"), "LANGID=1033\n[Constants]\nTEXT_VERSION=Version:\n");
    SettingsStore settings(path("pictorum.ini"), tmp_.path() + "/", nullptr);
    {
        Languages languages(&settings);
        languages.load({tmp_.path()}, QLocale::c());
        EXPECT_EQ(languages.current(), 0);
        int announced = 0;
        QObject::connect(&languages, &Languages::changed, [&] { ++announced; });
        EXPECT_FALSE(languages.choose(2));
        EXPECT_EQ(announced, 0);
        ASSERT_TRUE(languages.choose(1));
        EXPECT_EQ(announced, 1);
        EXPECT_EQ(settings.read(keys::MainLanguage), 1);
    }
    RestoreBuiltInTextConstants();
    Languages again(&settings);
    again.load({tmp_.path()});
    EXPECT_EQ(again.current(), 1);
    EXPECT_EQ(TextConstant("TEXT_VERSION"), "Version:");

    // An index past the list (a file removed since) keeps the built-in
    // language and is still the one chosen.
    settings.write(keys::MainLanguage, 5);
    Languages past(&settings);
    past.load({tmp_.path()});
    EXPECT_EQ(past.current(), 0);
    EXPECT_EQ(past.chosen(), 5);
    EXPECT_EQ(TextConstant("TEXT_VERSION"), BuiltInTextConstant("TEXT_VERSION"));
}

// At the first start the locale picks the language; once one is chosen
// from the menu, that one holds whatever the locale.
TEST_F(LanguageFolder, WithoutAStoredChoiceTheLocaleDecides)
{
    writeFile(path("English.lng"), "LANGID=1033\n[Constants]\nTEXT_VERSION=Version:\n");
    writeFile(path("Deutsch.lng"), "LANGID=1031\n[Constants]\nTEXT_VERSION=Fassung:\n");
    writeFile(path("Brasil.lng"), "LANGID=1046\n");
    SettingsStore settings(path("pictorum.ini"), tmp_.path() + "/", nullptr);
    struct Case {
        const char *locale;
        int languageId;  // of the entry taken; 1049 the built-in
    } const cases[] = {
        {"en_US", 1033}, {"de_DE", 1031}, {"de_AT", 1031}, {"en_GB", 1033}, {"pt_BR", 1046},
        {"pt_PT", 1046}, {"fr_FR", 1033}, {"ja_JP", 1033}, {"ru_RU", 1049}, {"C", 1049},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        Languages languages(&settings);
        languages.load({tmp_.path()}, QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(languages.languageId(languages.current()), c.languageId);
        EXPECT_EQ(languages.chosen(), languages.current()) << "the menu checks it";
        RestoreBuiltInTextConstants();
    }
    EXPECT_FALSE(QFileInfo::exists(path("pictorum.ini"))) << "nothing is stored for the locale";

    // Without an English file another language gets the built-in one.
    QFile::remove(path("English.lng"));
    Languages noEnglish(&settings);
    noEnglish.load({tmp_.path()}, QLocale(QStringLiteral("fr_FR")));
    EXPECT_EQ(noEnglish.current(), 0);

    // Chosen from the menu, the built-in language stays for a German locale.
    ASSERT_TRUE(noEnglish.choose(0));
    Languages chosen(&settings);
    chosen.load({tmp_.path()}, QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(chosen.current(), 0);
    EXPECT_EQ(TextConstant("TEXT_VERSION"), BuiltInTextConstant("TEXT_VERSION"));
}

TEST(ShippedLanguages, EnglishTranslatesEveryConstant)
{
    const auto file = LngFile::load(PICTORUM_SOURCE_DIR "/src/resources/lng/English.lng");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->langId, 1033);
    for (const char *key : TextConstantKeys())
        EXPECT_FALSE(file->constants.value(key).isEmpty()) << key << " not translated";
    EXPECT_EQ(std::size_t(file->constants.size()), TextConstantKeys().size()) << "keys that are no text constants";
    EXPECT_TRUE(file->windows.contains("TfrmMain"));
    EXPECT_TRUE(file->windows.contains("TfrmAbout"));
}

// The indented block under "## Language files" of the README.
QByteArray ReadmeLanguageExample()
{
    QFile readme(QStringLiteral(PICTORUM_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = readme.readAll().split('\n');
    QByteArray example;
    bool inSection = false;
    for (const QByteArray &line : lines) {
        if (line.startsWith("## "))
            inSection = line == "## Language files";
        else if (inSection && line.startsWith("    "))
            example += line.mid(4) + '\n';
        else if (inSection && !example.isEmpty())
            break;
    }
    return example;
}

TEST_F(LanguageFolder, TheReadmeExampleLoadsAsALanguage)
{
    const QByteArray example = ReadmeLanguageExample();
    ASSERT_FALSE(example.isEmpty()) << "no example under \"## Language files\"";
    writeFile(tmp_.filePath("Example.lng"), example);
    Languages languages;
    languages.scan(tmp_.path());
    ASSERT_EQ(languages.count(), 2) << "the example is not offered";
    EXPECT_EQ(languages.languageId(1), 1033);
    const LngFile file = *LngFile::load(tmp_.filePath("Example.lng"));
    EXPECT_EQ(file.constants.value("TEXT_VERSION"), "Version:");
    EXPECT_EQ(file.windows.value("TfrmMain").value("btnHide"), "hide to tray");
    EXPECT_EQ(file.windows.value("TfrmMain").value("btnHide.Hint"), "Hides the window");
    languages.makeCurrent(1);
    EXPECT_EQ(TextConstant("TEXT_VERSION"), "Version:");
}

TEST(ShippedLanguages, TheBuildPutsThemInTheProgramFolder)
{
    const QString programFolder = QFileInfo(PICTORUM_BINARY).absolutePath();
    Languages languages;
    languages.scan(programFolder);
    ASSERT_GE(languages.count(), 2);
    EXPECT_EQ(languages.makeCurrentById(1033), true);
    EXPECT_EQ(TextConstant("TEXT_VERSION"), "Version:");
    languages.makeCurrent(0);
}

} // namespace
} // namespace pictorum
