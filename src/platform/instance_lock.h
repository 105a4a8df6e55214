#pragma once
// The single-instance lock: held from the check to the end of the process.
#include <QString>

namespace pictorum {

class IInstanceLock {
public:
    virtual ~IInstanceLock() = default;
    // False when another process already holds a lock of that name.
    virtual bool tryAcquire(const QString &name) = 0;
    virtual void release() = 0;
};

} // namespace pictorum
