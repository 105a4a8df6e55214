#include "app/untLoader.h"

namespace pictorum {

TfrmLoader::TfrmLoader(TfrmMain &frmMain, QWidget *parent) : QDialog(parent), frmMain_(frmMain)
{
    setObjectName(QStringLiteral("TfrmLoader"));
}

} // namespace pictorum
