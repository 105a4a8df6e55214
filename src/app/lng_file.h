#pragma once
// A language file (*.lng): INI-like UTF-8 text.
//
//   LANGID=1033            ; at the top, or in a [Language] section
//   [Constants]            ; text constants by key
//   TEXT_VERSION=Version:
//   [TfrmMain]             ; one section per window, named by its objectName
//   btnHide=hide to tray   ; main text of the child object named btnHide
//   btnHide.Hint=...       ; its tool tip
//
// Lines starting with ';' or '#' are comments; lines without '=' outside a
// section header are ignored. Keys and values are trimmed; a value in double
// quotes keeps its inner text as is (leading and trailing blanks included).
// In values, \n is a line break, \t a tab and \\ a backslash.
#include <QHash>
#include <QString>
#include <optional>

namespace pictorum {

struct LngFile {
    // The declared Windows language identifier; 0 when missing or unreadable.
    int langId = 0;
    // Text constant key -> text.
    QHash<QString, QString> constants;
    // Window object name -> (object key -> text); object keys are
    // "name" or "name.Property".
    QHash<QString, QHash<QString, QString>> windows;

    static LngFile parse(const QByteArray &utf8);
    // std::nullopt when the file cannot be read.
    static std::optional<LngFile> load(const QString &path);
};

} // namespace pictorum
