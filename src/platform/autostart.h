#pragma once
// The entry that starts the program with the desktop session.
#include <QString>

namespace pictorum {

class IAutostart {
public:
    virtual ~IAutostart() = default;
    // Creates the entry for executable (started with "-h") unless one exists;
    // an existing entry is never replaced. Failures are silent.
    virtual void enable(const QString &executable) = 0;
    // Removes the entry if it exists. Failures are silent.
    virtual void disable() = 0;
    virtual bool exists() const = 0;
};

} // namespace pictorum
