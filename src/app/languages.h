#pragma once
// The language list (built-in Russian plus the *.lng files of the program
// folder) and the current language, which drives the text constants and the
// texts of every registered window. The user's choice is kept in the
// settings (Main/Language, an index into the list) and announced by
// changed(), which windows that compose texts from constants follow.
//
// Windows: call languages.registerWindow(this) once, after the window's
// controls exist and have their object names. The window's objectName is its
// section in the language files (TfrmMain, TfrmAbout, ...); children (widgets,
// QActions, QMenus, tab pages) are found by their objectName anywhere below
// it. A window registered while a file language is current is translated at
// once. Menus shown outside the window (tray menu) must still be its
// children to be translated.
#include "app/lng_file.h"

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

namespace pictorum {

class SettingsStore;

// Translates a window tree from a language file section and puts the
// built-in texts back on request.
class WindowTranslator {
public:
    explicit WindowTranslator(QWidget *root) : root_(root) {}
    QWidget *root() const { return root_; }
    // Sets every text the section names; objects or properties the window
    // does not have are skipped. Texts not named keep what they show.
    void apply(const QHash<QString, QString> &section);
    // Every text that apply changed gets its built-in value back.
    void restore();

private:
    struct Original {
        QPointer<QObject> object;
        QString property;  // resolved property name, "" = main text
        QString text;
    };
    void setText(QObject *object, const QString &property, const QString &text);

    QPointer<QWidget> root_;
    std::vector<Original> originals_;
};

class Languages : public QObject {
    Q_OBJECT
public:
    static constexpr int kBuiltInLanguageId = 1049;

    // Only the built-in language until scan() runs. settings keeps the
    // user's choice; without it nothing is kept.
    explicit Languages(SettingsStore *settings = nullptr);

    // The list of the folders, then the stored choice made current; a
    // stored index past the list keeps the built-in language. With no
    // choice stored yet, the language of locale is taken (LanguageForLocale),
    // not stored: the menu's choice stores and overrides it.
    void load(const QStringList &folders, const QLocale &locale = QLocale::system());
    // The entry for locale: the file whose LANGID is the locale's, else one
    // of its language, else English for any other language but Russian;
    // entry 0 for Russian, for the C locale (no language given) and when no
    // file fits.
    int LanguageForLocale(const QLocale &locale) const;
    // The user's choice: made current, stored, announced. False (nothing
    // changes) for a bad i.
    bool choose(int i);
    // The entry the user chose last (the stored index), which may name no
    // entry at all.
    int chosen() const { return chosen_; }
    // Rebuilds the list: entry 0 built-in, then each *.lng file of folder
    // (no subfolders, directory order) whose LANGID is neither 0 nor 1049.
    void scan(const QString &folder);
    // The same over several folders, one after the other.
    void scan(const QStringList &folders);

    int count() const { return static_cast<int>(entries_.size()); }
    // The language's name from ICU in the user's interface language, or the
    // identifier in decimal when ICU has no name for it. Empty for a bad i.
    QString displayName(int i) const;
    // 0 for a bad i.
    int languageId(int i) const;
    // The file of entry i ("" for the built-in language or a bad i).
    QString filePath(int i) const;

    // Makes entry i current: text constants and every registered window.
    // Texts the file does not translate keep the text they had; entry 0
    // puts every built-in text back. False (nothing changes) for a bad i.
    bool makeCurrent(int i);
    // The same for the first entry with this language identifier.
    bool makeCurrentById(int languageId);
    int current() const { return current_; }

    // See the header comment. Registering a window twice does nothing.
    void registerWindow(QWidget *window);

signals:
    // The user chose a language; it is current in every registered window.
    void changed();

private:
    struct Entry {
        int languageId = 0;
        QString path;
        LngFile file;
    };
    void applyTo(WindowTranslator &window) const;

    SettingsStore *settings_;
    std::vector<Entry> entries_;
    std::vector<WindowTranslator> windows_;
    int current_ = 0;
    int chosen_ = 0;
};

// ICU's name of a Windows language identifier in the default ICU locale;
// empty when ICU knows none.
QString LanguageDisplayName(int languageId);
// The Windows language identifier of a locale (ICU); 0 when it has none.
int LanguageIdOfLocale(const QLocale &locale);

} // namespace pictorum
