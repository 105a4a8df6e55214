#pragma once
// Which device the stored name stands for when the device list is filled.
#include <QStringList>

namespace pictorum {

// The index of the last device whose friendly name equals stored exactly;
// 0 when none does; -1 when there is no device at all.
int restoredDeviceIndex(const QStringList &names, const QString &stored);

} // namespace pictorum
