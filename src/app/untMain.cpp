#include "app/untMain.h"

namespace pictorum {

TfrmMain::TfrmMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("TfrmMain"));
}

} // namespace pictorum
