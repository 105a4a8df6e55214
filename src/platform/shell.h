#pragma once
// The desktop's default action on a file or address.
#include <QString>
#include <QStringList>

namespace pictorum {

class IShell {
public:
    virtual ~IShell() = default;
    // Starts a program, or opens a document or address with its default
    // handler. The result is not examined by the callers.
    virtual bool open(const QString &file, const QStringList &parameters,
                      const QString &workingFolder) = 0;
};

// The desktop's default action on file: a program is started with
// parameters in workingFolder, an address or document opens in its default
// handler. The outcome is not reported to the user.
inline bool OpenWithShell(IShell &shell, const QString &file, const QStringList &parameters,
                          const QString &workingFolder)
{
    return shell.open(file, parameters, workingFolder);
}

} // namespace pictorum
