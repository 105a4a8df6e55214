#include "video/device_list.h"

namespace pictorum {

int restoredDeviceIndex(const QStringList &names, const QString &stored)
{
    if (names.isEmpty())
        return -1;
    const qsizetype last = names.lastIndexOf(stored);
    return last < 0 ? 0 : int(last);
}

} // namespace pictorum
