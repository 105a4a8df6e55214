// The desktop's default action: programs are started detached, addresses
// and documents go to their default handler.
#include "platform/platform.h"
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace pictorum {

namespace {

// "http://...", "mailto:..." and the like; a plain path has no scheme.
bool IsAddress(const QString &file)
{
    const QUrl url(file, QUrl::StrictMode);
    return url.isValid() && url.scheme().size() > 1 && !file.startsWith(QLatin1Char('/'));
}

class DesktopShell : public IShell {
public:
    bool open(const QString &file, const QStringList &parameters,
              const QString &workingFolder) override
    {
        if (IsAddress(file))
            return QDesktopServices::openUrl(QUrl(file));

        QString path = file;
        if (QFileInfo(path).isRelative() && !workingFolder.isEmpty())
            path = QDir(workingFolder).absoluteFilePath(path);
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable())
            return QProcess::startDetached(path, parameters, workingFolder);
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
};

} // namespace

std::unique_ptr<IShell> createShell()
{
    return std::make_unique<DesktopShell>();
}

} // namespace pictorum
