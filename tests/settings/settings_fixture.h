#pragma once
// A settings file in a fresh temporary folder.
#include "settings/settings_store.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace pictorum::test {

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void putFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

class SettingsFileTest : public ::testing::Test {
protected:
    QString iniPath() const { return dir_.filePath(QStringLiteral("pictorum.ini")); }
    QString folder() const { return dir_.path() + QLatin1Char('/'); }
    void writeIni(const QByteArray &bytes) { putFile(iniPath(), bytes); }
    QByteArray ini() const { return fileBytes(iniPath()); }
    QStringList folderEntries() const
    {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir_;
    SettingsStore store_{iniPath(), folder(), nullptr};
};

} // namespace pictorum::test
