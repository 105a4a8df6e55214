#include "core/texts.h"

#include <array>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

namespace pictorum {

namespace {

struct BuiltInText {
    const char *key;
    const char *text;  // UTF-8
};

// The built-in language (Russian, 1049).
constexpr BuiltInText kBuiltIn[] = {
    {"SP_SDIALOG_TITLE", "Выбрать папку"},
    {"SP_SSDIALOG_CANCEL", "отмена"},
    {"SP_SSDIALOG_OK", "выбрать"},
    {"SP_SSDIALOG_TITLE", "Выбрать скин"},
    {"TEXT_AVAIBLE_VERSION", "Доступная версия:"},
    {"TEXT_BYTE", "байт"},
    {"TEXT_DOWNLOADED", "Загружено"},
    {"TEXT_DOWNLOAD_COMPLETE", "Загрузка завершена"},
    {"TEXT_FROM", "из"},
    {"TEXT_HS_DONE", "опубликовано"},
    {"TEXT_HS_FAILED", "ошибка"},
    {"TEXT_HS_NOTRECORDING", "История не записывается в файл: публикация идет, но ожидающие снимки не сохранятся после выхода из программы."},
    {"TEXT_HS_REMOVEASK", "Удалить копию снимка с сервера? Ссылки на нее перестанут работать."},
    {"TEXT_HS_REMOVED", "удалено с сервера"},
    {"TEXT_HS_RETRYAT", "ошибка, повтор в %1"},
    {"TEXT_HS_RUNNING", "загружается"},
    {"TEXT_HS_WAITING", "ожидает"},
    {"TEXT_LOADER_FRMABOUT", "инициализация форм..."},
    {"TEXT_LOADER_FRMSETTINGS", "загрузка параметров..."},
    {"TEXT_LOADER_FRMUPDATE", "загрузка обновлений..."},
    {"TEXT_LOADING", "загрузка"},
    {"TEXT_PB_WAITING", "ждут загрузки: %1"},
    {"TEXT_S3_CHECKFAILED", "Проверка не прошла:"},
    {"TEXT_S3_CHECKING", "Проверка..."},
    {"TEXT_S3_CHECKOK", "Проверка прошла: объект записан в корзину и удален."},
    {"TEXT_TI_AWSTART_TEXT", "Производится захват изображения активного окна"},
    {"TEXT_TI_AWSTART_TITLE", "Захват изображения активного окна"},
    {"TEXT_TI_CBSTART_TEXT", "Производится захват изображения из буфера обмена"},
    {"TEXT_TI_CBSTART_TITLE", "Буфер обмена"},
    {"TEXT_TI_DTSTART_TEXT", "Производится захват изображения рабочего стола"},
    {"TEXT_TI_DTSTART_TITLE", "Захват изображения рабочего стола"},
    {"TEXT_TI_EMPTYGRAB_TEXT", "Изображение не получено (окно закрыто или кадра нет), снимок не сохранен"},
    {"TEXT_TI_EMPTYGRAB_TITLE", "Пустой снимок"},
    {"TEXT_WL_UNAVAILABLE", "недоступно на этом рабочем столе"},
    {"TEXT_WL_ACTIVEWINDOW", "Снимок активного окна"},
    {"TEXT_WL_WINDOWS", "Список окон и снимок выбранного окна"},
    {"TEXT_WL_CURSOR", "Курсор на снимке"},
    {"TEXT_WL_PORTALFAILED", "Снимок экрана не получен"},
    {"TEXT_WL_HOTKEYS", "Горячие клавиши"},
    {"TEXT_WL_BINDGRAB", "назначьте команду \"pictorum --grab\" в настройках клавиатуры рабочего стола"},
    {"TEXT_WEB_NOTINSTALLED", "Модуль браузера не установлен (пакет pictorum-web)"},
    {"TEXT_WEB_ENGINELOST", "Процесс браузера завершился или перестал отвечать, снимок не создан"},
    {"TEXT_TI_ERROR_TITLE", "Ошибка программы"},
    {"TEXT_TI_FTPCOMPLETE_TEXT", "Загрузка изображения по FTP завершена"},
    {"TEXT_TI_FTPCOMPLETE_TITLE", "FTP клиент"},
    {"TEXT_TI_FTPERROR_TEXT", "При работе с FTP сервером возникла ошибка"},
    {"TEXT_TI_FTPERROR_TITLE", "Ошибка при работе с FTP"},
    {"TEXT_TI_HISTORYASIDE_TEXT", "Файл истории публикаций поврежден или записан более новой версией программы; он сохранен под другим именем, начата новая история:"},
    {"TEXT_TI_HISTORYFAILED_TEXT", "Историю публикаций не удается записать; публикация продолжается, но ожидающие снимки не сохранятся после выхода из программы:"},
    {"TEXT_TI_HISTORY_TITLE", "История публикаций"},
    {"TEXT_TI_ISCOMPLETE_TEXT", "Загрузка изображения на сервер ImageShack завершена"},
    {"TEXT_TI_ISCOMPLETE_TITLE", "ImageShack"},
    {"TEXT_TI_ISERROR_TEXT", "Не удалось загрузить изображение на сервер ImageShack"},
    {"TEXT_TI_ISERROR_TITLE", "Ошибка при загрузке на ImageShack"},
    {"TEXT_TI_RANGETOOLARGE_TEXT", "Выбранная область больше 32768 точек по стороне, снимок не сделан"},
    {"TEXT_TI_REMOVEFAILED_TEXT", "Не удалось удалить копию снимка с сервера"},
    {"TEXT_TI_RETRYAT", "Следующая попытка в %1"},
    {"TEXT_TI_RETRYMANUAL", "Попытки исчерпаны: повторить загрузку можно в окне «История»"},
    {"TEXT_TI_RGSTART_TEXT", "Производится захват изображения выбранной области экрана"},
    {"TEXT_TI_RGSTART_TITLE", "Захват изображения выбранной области"},
    {"TEXT_TI_STOREERROR_TEXT", "Не удалось сохранить снимок в папку"},
    {"TEXT_TI_STOREERROR_TITLE", "Ошибка сохранения снимка"},
    {"TEXT_TI_S3COMPLETE_TEXT", "Загрузка изображения в хранилище S3 завершена"},
    {"TEXT_TI_S3COMPLETE_TITLE", "S3"},
    {"TEXT_TI_S3ERROR_TEXT", "Не удалось загрузить изображение в хранилище S3"},
    {"TEXT_TI_S3ERROR_TITLE", "Ошибка при загрузке в S3"},
    {"TEXT_TI_SWNOTFOUND_TEXT", "Выбранное приложение не найдено. Проверьте, запущено ли оно."},
    {"TEXT_TI_SWNOTFOUND_TITLE", "Захват изображения выбранного окна"},
    {"TEXT_TI_SWSTART_TEXT", "Производится захват изображения выбранного окна"},
    {"TEXT_TI_SWSTART_TITLE", "Захват изображения выбранного окна"},
    {"TEXT_TI_TICOMPLETE_TEXT", "Загрузка изображения на сервер Kartinex завершена"},
    {"TEXT_TI_TICOMPLETE_TITLE", "Kartinex"},
    {"TEXT_TI_TIERROR_TEXT", "Не удалось загрузить изображение на сервер Kartinex"},
    {"TEXT_TI_TIERROR_TITLE", "Ошибка при загрузке на Kartinex"},
    {"TEXT_TI_VDSTART_TEXT", "Производится захват изображения из видеоустройства"},
    {"TEXT_TI_VDSTART_TITLE", "Видеоустройство"},
    {"TEXT_TI_WEBSERVER", "Вэб-сервер"},
    {"TEXT_VERSION", "Версия:"},
    {"TEXT_WEBSERVER_NOPASSWORD", "Пароль не задан: снимки экрана видит каждый, кто подключится к серверу."},
    {"TEXT_WEBSERVER_STARTFAILED", "Сервер не запущен: порт %1 недоступен (%2)."},
    {"TEXT_WSCRN_CALCULATINGHEIGHT", "Расчет высоты сайта..."},
    {"TEXT_WSCRN_DOWNLOADCOMPLETECREATINGSCREENSHOT", "Загрузка завершена, создаем файл снимка..."},
    {"TEXT_WSCRN_DOWNLOADINGPAGE", "Загрузка вэб-страницы..."},
    {"TEXT_WSCRN_SAVING", "Сохраняем файл."},
    {"TEXT_WSCRN_SCALING", "Скалируем снимок..."},
    {"TEXT_HOTKEY_NONE", "нет"},
    {"TEXT_HOTKEY_INUSE", "Указанная комбинация клавиш уже используется!"},
    {"TEXT_HOTKEY_GRABBED", "Эту комбинацию клавиш уже перехватывает другая программа: она может не дойти до Pictorum."},
    {"TEXT_TI_SWNOTCHOSEN_TEXT", "Окно для захвата не выбрано: выберите его кнопкой «выбрать окно» в настройках."},
    {"TEXT_WSCRN_ADDRESSREFUSED", "Адрес не принят (снимаются только страницы http и https): %1"},
    {"TEXT_WSCRN_NOANSWER", "Сайт не ответил, снимок не сделан: %1"},
    {"TEXT_WSCRN_LOGTIME", "Время"},
    {"TEXT_WSCRN_LOGEVENT", "Событие"},
    {"TEXT_APPSEL_NONE", "--- не выбрано ---"},
    {"TEXT_WSCRN_TIMEOUT", "нет ответа за %1 с"},
    {"TEXT_UPDATE_NOTNEWER", "Загруженная сборка %1 не новее текущей и удалена"},
    {"TEXT_UPDATE_HANDEDOVER", "Версия %1 уже устанавливалась: файл удален"},
};

constexpr std::size_t kCount = std::size(kBuiltIn);

// Current texts, shared by every thread that shows a message.
struct CurrentTexts {
    std::mutex mutex;
    std::array<QString, kCount> texts;
    CurrentTexts()
    {
        for (std::size_t i = 0; i < kCount; ++i)
            texts[i] = QString::fromUtf8(kBuiltIn[i].text);
    }
};

CurrentTexts &current()
{
    static CurrentTexts instance;
    return instance;
}

int indexOf(const char *key)
{
    if (key)
        for (std::size_t i = 0; i < kCount; ++i)
            if (std::strcmp(kBuiltIn[i].key, key) == 0)
                return static_cast<int>(i);
    return -1;
}

int checkedIndexOf(const char *key)
{
    const int i = indexOf(key);
    if (i < 0)
        throw std::out_of_range(std::string("unknown text constant: ") + (key ? key : "(null)"));
    return i;
}

} // namespace

QString TextConstant(const char *key)
{
    const int i = checkedIndexOf(key);
    CurrentTexts &c = current();
    std::lock_guard lock(c.mutex);
    return c.texts[static_cast<std::size_t>(i)];
}

QString BuiltInTextConstant(const char *key)
{
    return QString::fromUtf8(kBuiltIn[checkedIndexOf(key)].text);
}

std::vector<const char *> TextConstantKeys()
{
    std::vector<const char *> keys;
    keys.reserve(kCount);
    for (const BuiltInText &t : kBuiltIn)
        keys.push_back(t.key);
    return keys;
}

bool SetTextConstant(const char *key, const QString &text)
{
    const int i = indexOf(key);
    if (i < 0)
        return false;
    CurrentTexts &c = current();
    std::lock_guard lock(c.mutex);
    c.texts[static_cast<std::size_t>(i)] = text;
    return true;
}

void RestoreBuiltInTextConstants()
{
    CurrentTexts &c = current();
    std::lock_guard lock(c.mutex);
    for (std::size_t i = 0; i < kCount; ++i)
        c.texts[i] = QString::fromUtf8(kBuiltIn[i].text);
}

} // namespace pictorum
