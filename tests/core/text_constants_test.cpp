// The built-in text table: its keys, its exact Russian texts, lookups.
#include "core/texts.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

namespace pictorum {
namespace {

const char *const kKeys[] = {
    "SP_SDIALOG_TITLE", "SP_SSDIALOG_CANCEL", "SP_SSDIALOG_OK", "SP_SSDIALOG_TITLE",
    "TEXT_AVAIBLE_VERSION", "TEXT_BYTE", "TEXT_DOWNLOADED", "TEXT_DOWNLOAD_COMPLETE",
    "TEXT_FROM", "TEXT_LOADER_FRMABOUT", "TEXT_LOADER_FRMSETTINGS", "TEXT_LOADER_FRMUPDATE",
    "TEXT_LOADING", "TEXT_PB_WAITING", "TEXT_TI_EMPTYGRAB_TEXT", "TEXT_TI_EMPTYGRAB_TITLE",
    "TEXT_TI_STOREERROR_TEXT", "TEXT_TI_STOREERROR_TITLE", "TEXT_TI_AWSTART_TEXT", "TEXT_TI_AWSTART_TITLE", "TEXT_TI_CBSTART_TEXT",
    "TEXT_TI_CBSTART_TITLE", "TEXT_TI_DTSTART_TEXT", "TEXT_TI_DTSTART_TITLE",
    "TEXT_TI_FTPCOMPLETE_TEXT", "TEXT_TI_FTPCOMPLETE_TITLE", "TEXT_TI_FTPERROR_TEXT",
    "TEXT_TI_FTPERROR_TITLE", "TEXT_TI_ERROR_TITLE", "TEXT_TI_ISCOMPLETE_TEXT", "TEXT_TI_ISCOMPLETE_TITLE",
    "TEXT_TI_RANGETOOLARGE_TEXT", "TEXT_TI_RGSTART_TEXT", "TEXT_TI_RGSTART_TITLE", "TEXT_TI_SWNOTFOUND_TEXT",
    "TEXT_TI_SWNOTFOUND_TITLE", "TEXT_TI_SWSTART_TEXT", "TEXT_TI_SWSTART_TITLE",
    "TEXT_TI_TICOMPLETE_TEXT", "TEXT_TI_TICOMPLETE_TITLE", "TEXT_TI_VDSTART_TEXT",
    "TEXT_TI_VDSTART_TITLE", "TEXT_TI_WEBSERVER", "TEXT_VERSION", "TEXT_WSCRN_CALCULATINGHEIGHT",
    "TEXT_WSCRN_DOWNLOADCOMPLETECREATINGSCREENSHOT", "TEXT_WSCRN_DOWNLOADINGPAGE",
    "TEXT_WSCRN_SAVING", "TEXT_WSCRN_SCALING", "TEXT_WL_UNAVAILABLE", "TEXT_WL_ACTIVEWINDOW",
    "TEXT_WL_WINDOWS", "TEXT_WL_CURSOR", "TEXT_WL_PORTALFAILED", "TEXT_WL_HOTKEYS", "TEXT_WL_BINDGRAB",
    "TEXT_WEB_NOTINSTALLED", "TEXT_UPDATE_NOTNEWER", "TEXT_UPDATE_HANDEDOVER",
    "TEXT_HOTKEY_NONE", "TEXT_HOTKEY_INUSE", "TEXT_HOTKEY_GRABBED", "TEXT_TI_SWNOTCHOSEN_TEXT",
    "TEXT_WSCRN_ADDRESSREFUSED", "TEXT_WSCRN_NOANSWER", "TEXT_WSCRN_LOGTIME", "TEXT_WSCRN_LOGEVENT",
    "TEXT_APPSEL_NONE", "TEXT_WSCRN_TIMEOUT",
    "TEXT_WEBSERVER_NOPASSWORD", "TEXT_WEBSERVER_STARTFAILED", "TEXT_WEB_ENGINELOST",
    "TEXT_TI_ISERROR_TEXT", "TEXT_TI_ISERROR_TITLE", "TEXT_TI_TIERROR_TEXT", "TEXT_TI_TIERROR_TITLE",
    "TEXT_TI_S3COMPLETE_TEXT", "TEXT_TI_S3COMPLETE_TITLE", "TEXT_TI_S3ERROR_TEXT", "TEXT_TI_S3ERROR_TITLE",
    "TEXT_TI_HISTORYASIDE_TEXT", "TEXT_TI_HISTORYFAILED_TEXT", "TEXT_TI_HISTORY_TITLE", "TEXT_TI_REMOVEFAILED_TEXT",
    "TEXT_TI_RETRYAT", "TEXT_TI_RETRYMANUAL", "TEXT_HS_DONE", "TEXT_HS_FAILED", "TEXT_HS_NOTRECORDING",
    "TEXT_HS_REMOVEASK", "TEXT_HS_REMOVED", "TEXT_HS_RETRYAT", "TEXT_HS_RUNNING", "TEXT_HS_WAITING",
    "TEXT_S3_CHECKFAILED", "TEXT_S3_CHECKING", "TEXT_S3_CHECKOK"};

TEST(TextConstants, TheTableHoldsExactlyTheListedKeys)
{
    const std::vector<const char *> keys = TextConstantKeys();
    std::set<std::string> actual(keys.begin(), keys.end());
    std::set<std::string> expected(std::begin(kKeys), std::end(kKeys));
    EXPECT_EQ(keys.size(), std::size(kKeys));
    EXPECT_EQ(actual.size(), std::size(kKeys)) << "duplicate keys";
    EXPECT_EQ(actual, expected);
    for (const char *key : kKeys)
        EXPECT_FALSE(TextConstant(key).isEmpty()) << key;
}

struct BuiltIn {
    const char *key;
    const char *text;
};

TEST(TextConstants, BuiltInTextsAreTheRussianOnes)
{
    const BuiltIn cases[] = {
        {"SP_SDIALOG_TITLE", "Выбрать папку"},
        {"SP_SSDIALOG_CANCEL", "отмена"},
        {"TEXT_AVAIBLE_VERSION", "Доступная версия:"},
        {"TEXT_LOADER_FRMABOUT", "инициализация форм..."},
        {"TEXT_TI_FTPCOMPLETE_TITLE", "FTP клиент"},
        {"TEXT_TI_ISCOMPLETE_TEXT", "Загрузка изображения на сервер ImageShack завершена"},
        {"TEXT_TI_SWNOTFOUND_TEXT", "Выбранное приложение не найдено. Проверьте, запущено ли оно."},
        {"TEXT_TI_TICOMPLETE_TITLE", "Kartinex"},
        {"TEXT_TI_WEBSERVER", "Вэб-сервер"},
        {"TEXT_VERSION", "Версия:"},
        {"TEXT_WSCRN_DOWNLOADCOMPLETECREATINGSCREENSHOT", "Загрузка завершена, создаем файл снимка..."},
        {"TEXT_WSCRN_SAVING", "Сохраняем файл."},
    };
    for (const BuiltIn &c : cases) {
        EXPECT_EQ(TextConstant(c.key), QString::fromUtf8(c.text)) << c.key;
        EXPECT_EQ(BuiltInTextConstant(c.key), QString::fromUtf8(c.text)) << c.key;
    }
}

TEST(TextConstants, UnknownKeyIsAnError)
{
    EXPECT_THROW(TextConstant("TEXT_NOT_THERE"), std::out_of_range);
    EXPECT_THROW(TextConstant("text_version"), std::out_of_range);
    EXPECT_THROW(TextConstant(""), std::out_of_range);
    EXPECT_THROW(TextConstant(nullptr), std::out_of_range);
    EXPECT_FALSE(SetTextConstant("TEXT_NOT_THERE", "x"));
    EXPECT_THROW(TextConstant("TEXT_NOT_THERE"), std::out_of_range);
}

TEST(TextConstants, ReplacedTextsComeBackOnRestore)
{
    ASSERT_TRUE(SetTextConstant("TEXT_VERSION", "Version:"));
    EXPECT_EQ(TextConstant("TEXT_VERSION"), "Version:");
    EXPECT_EQ(BuiltInTextConstant("TEXT_VERSION"), QString::fromUtf8("Версия:"));
    RestoreBuiltInTextConstants();
    EXPECT_EQ(TextConstant("TEXT_VERSION"), QString::fromUtf8("Версия:"));
}

} // namespace
} // namespace pictorum
