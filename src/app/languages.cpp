#include "app/languages.h"

#include "core/texts.h"
#include "settings/settings_store.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaProperty>
#include <QStackedWidget>
#include <QTabWidget>
#include <algorithm>
#include <optional>

#include <unicode/uloc.h>

namespace pictorum {

namespace {

// The tab widget that shows page as one of its tabs, or nullptr.
QTabWidget *tabWidgetOf(QObject *object)
{
    auto *page = qobject_cast<QWidget *>(object);
    if (!page || !qobject_cast<QStackedWidget *>(page->parentWidget()))
        return nullptr;
    auto *tabs = qobject_cast<QTabWidget *>(page->parentWidget()->parentWidget());
    return tabs && tabs->indexOf(page) >= 0 ? tabs : nullptr;
}

bool hasStringProperty(const QObject *object, const char *name)
{
    const int index = object->metaObject()->indexOfProperty(name);
    if (index < 0)
        return false;
    const QMetaProperty p = object->metaObject()->property(index);
    return p.isWritable() && p.metaType().id() == QMetaType::QString;
}

// The property that holds an object's main text: the tab text of a tab
// page (""), a title (menus, group boxes), a window's title, else its text.
std::optional<QByteArray> mainTextProperty(QObject *object)
{
    if (tabWidgetOf(object))
        return QByteArray();
    if (hasStringProperty(object, "title"))
        return QByteArray("title");
    if (auto *w = qobject_cast<QWidget *>(object); w && w->isWindow())
        return QByteArray("windowTitle");
    if (hasStringProperty(object, "text"))
        return QByteArray("text");
    return std::nullopt;
}

// Resolves the part after the dot of an object key to a property name.
std::optional<QByteArray> resolveProperty(QObject *object, const QString &suffix)
{
    if (suffix.isEmpty() || suffix.compare(u"Caption", Qt::CaseInsensitive) == 0)
        return mainTextProperty(object);
    const QByteArray name = suffix.compare(u"Hint", Qt::CaseInsensitive) == 0
                                ? QByteArray("toolTip")
                                : suffix.toLatin1();
    // Only what a reader sees as text: other properties (input masks,
    // style sheets, object names) change behaviour and may interact.
    static const QByteArray textProperties[] = {"text", "title", "toolTip", "placeholderText",
                                                "windowTitle", "statusTip"};
    if (std::find(std::begin(textProperties), std::end(textProperties), name) == std::end(textProperties))
        return std::nullopt;
    if (hasStringProperty(object, name.constData()))
        return name;
    return std::nullopt;
}

QString readText(QObject *object, const QByteArray &property)
{
    if (property.isEmpty()) {
        QTabWidget *tabs = tabWidgetOf(object);
        return tabs ? tabs->tabText(tabs->indexOf(static_cast<QWidget *>(object))) : QString();
    }
    return object->property(property.constData()).toString();
}

void writeText(QObject *object, const QByteArray &property, const QString &text)
{
    if (property.isEmpty()) {
        if (QTabWidget *tabs = tabWidgetOf(object))
            tabs->setTabText(tabs->indexOf(static_cast<QWidget *>(object)), text);
        return;
    }
    object->setProperty(property.constData(), text);
}

} // namespace

// ---- WindowTranslator ---------------------------------------------------

void WindowTranslator::apply(const QHash<QString, QString> &section)
{
    if (!root_)
        return;
    for (auto it = section.cbegin(); it != section.cend(); ++it) {
        const qsizetype dot = it.key().indexOf(u'.');
        const QString name = dot < 0 ? it.key() : it.key().left(dot);
        const QString suffix = dot < 0 ? QString() : it.key().mid(dot + 1);
        if (name.isEmpty())
            continue;
        QList<QObject *> objects = root_->findChildren<QObject *>(name);
        if (root_->objectName() == name)
            objects.prepend(root_.data());
        for (QObject *object : objects)
            if (const auto property = resolveProperty(object, suffix))
                setText(object, QString::fromLatin1(*property), it.value());
    }
}

void WindowTranslator::setText(QObject *object, const QString &property, const QString &text)
{
    const QByteArray prop = property.toLatin1();
    const bool known = std::any_of(originals_.begin(), originals_.end(), [&](const Original &o) {
        return o.object == object && o.property == property;
    });
    if (!known)
        originals_.push_back({object, property, readText(object, prop)});
    writeText(object, prop, text);
}

void WindowTranslator::restore()
{
    for (auto it = originals_.rbegin(); it != originals_.rend(); ++it)
        if (it->object)
            writeText(it->object, it->property.toLatin1(), it->text);
    originals_.clear();
}

// ---- Languages ----------------------------------------------------------

Languages::Languages(SettingsStore *settings) : settings_(settings)
{
    entries_.push_back({kBuiltInLanguageId, QString(), LngFile{}});
}

void Languages::load(const QStringList &folders, const QLocale &locale)
{
    scan(folders);
    // An empty value counts as none: it names no entry either.
    const bool stored = settings_
                        && !settings_->ReadString(QString::fromLatin1(keys::MainLanguage.section),
                                                  QString::fromLatin1(keys::MainLanguage.key), QString())
                                .trimmed()
                                .isEmpty();
    chosen_ = stored ? settings_->read(keys::MainLanguage) : LanguageForLocale(locale);
    makeCurrent(chosen_);
}

int Languages::LanguageForLocale(const QLocale &locale) const
{
    if (locale.language() == QLocale::C || locale.language() == QLocale::Russian)
        return 0;
    const int id = LanguageIdOfLocale(locale);
    // A Windows identifier's low ten bits name the language, the rest its region.
    const auto find = [this](auto matches) {
        for (int i = 1; i < count(); ++i)
            if (matches(entries_[static_cast<std::size_t>(i)].languageId))
                return i;
        return 0;
    };
    constexpr int kPrimary = 0x3FF;
    constexpr int kEnglish = 0x09;
    if (const int exact = id ? find([id](int entry) { return entry == id; }) : 0)
        return exact;
    if (const int same = id ? find([id](int entry) { return (entry & kPrimary) == (id & kPrimary); }) : 0)
        return same;
    return find([](int entry) { return (entry & kPrimary) == kEnglish; });
}

bool Languages::choose(int i)
{
    if (!makeCurrent(i))
        return false;
    chosen_ = i;
    if (settings_)
        settings_->tryWrite(keys::MainLanguage, i);
    emit changed();
    return true;
}

void Languages::scan(const QString &folder)
{
    scan(QStringList{folder});
}

void Languages::scan(const QStringList &folders)
{
    makeCurrent(0);
    entries_.resize(1);
    // Unsorted: the order the folder listing gives, as the search returns it.
    QFileInfoList files;
    for (const QString &folder : folders)
        files += QDir(folder).entryInfoList(QStringList{QStringLiteral("*.lng")}, QDir::Files,
                                            QDir::Unsorted);
    for (const QFileInfo &info : files) {
        std::optional<LngFile> file = LngFile::load(info.filePath());
        if (!file || file->langId == 0 || file->langId == kBuiltInLanguageId)
            continue;
        const int id = file->langId;
        entries_.push_back({id, info.filePath(), std::move(*file)});
    }
}

QString Languages::displayName(int i) const
{
    if (i < 0 || i >= count())
        return {};
    const int id = entries_[static_cast<std::size_t>(i)].languageId;
    const QString name = LanguageDisplayName(id);
    return name.isEmpty() ? QString::number(id) : name;
}

int Languages::languageId(int i) const
{
    return i >= 0 && i < count() ? entries_[static_cast<std::size_t>(i)].languageId : 0;
}

QString Languages::filePath(int i) const
{
    return i >= 0 && i < count() ? entries_[static_cast<std::size_t>(i)].path : QString();
}

bool Languages::makeCurrent(int i)
{
    if (i < 0 || i >= count())
        return false;
    current_ = i;
    std::erase_if(windows_, [](const WindowTranslator &w) { return w.root() == nullptr; });
    if (i == 0) {
        RestoreBuiltInTextConstants();
        for (WindowTranslator &w : windows_)
            w.restore();
        return true;
    }
    const LngFile &file = entries_[static_cast<std::size_t>(i)].file;
    for (auto it = file.constants.cbegin(); it != file.constants.cend(); ++it)
        SetTextConstant(it.key().toLatin1().constData(), it.value());
    for (WindowTranslator &w : windows_)
        applyTo(w);
    return true;
}

bool Languages::makeCurrentById(int languageId)
{
    for (int i = 0; i < count(); ++i)
        if (entries_[static_cast<std::size_t>(i)].languageId == languageId)
            return makeCurrent(i);
    return false;
}

void Languages::registerWindow(QWidget *window)
{
    if (!window)
        return;
    for (const WindowTranslator &w : windows_)
        if (w.root() == window)
            return;
    windows_.emplace_back(window);
    if (current_ != 0)
        applyTo(windows_.back());
}

void Languages::applyTo(WindowTranslator &window) const
{
    const LngFile &file = entries_[static_cast<std::size_t>(current_)].file;
    const auto section = file.windows.constFind(window.root()->objectName());
    if (section != file.windows.cend())
        window.apply(*section);
}

QString LanguageDisplayName(int languageId)
{
    if (languageId <= 0)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    char locale[ULOC_FULLNAME_CAPACITY] = {};
    const int32_t length = uloc_getLocaleForLCID(static_cast<uint32_t>(languageId), locale,
                                                 sizeof locale, &status);
    if (U_FAILURE(status) || length <= 0 || status == U_STRING_NOT_TERMINATED_WARNING)
        return {};
    status = U_ZERO_ERROR;
    UChar name[256] = {};
    const int32_t nameLength = uloc_getDisplayName(locale, nullptr, name, 256, &status);
    if (U_FAILURE(status) || nameLength <= 0 || status == U_STRING_NOT_TERMINATED_WARNING)
        return {};
    const QString result = QString::fromUtf16(name, nameLength);
    // Without display data ICU echoes the locale code: that is no name.
    if (result == QLatin1String(locale))
        return {};
    return result;
}

int LanguageIdOfLocale(const QLocale &locale)
{
    const QByteArray name = locale.name().toLatin1();
    return static_cast<int>(uloc_getLCID(name.constData()));
}

} // namespace pictorum
