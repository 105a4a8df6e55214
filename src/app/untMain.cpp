#include "app/untMain.h"
#include "platform/platform.h"

namespace pictorum {

TfrmMain::TfrmMain(Platform &platform, const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent), platform_(platform)
{
    setObjectName(QStringLiteral("TfrmMain"));
    Q_UNUSED(arguments);
}

} // namespace pictorum
