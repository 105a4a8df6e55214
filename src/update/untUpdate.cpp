#include "update/untUpdate.h"

namespace pictorum {

TfrmUpdate::TfrmUpdate(TfrmMain &frmMain, QWidget *parent) : QDialog(parent), frmMain_(frmMain)
{
    setObjectName(QStringLiteral("TfrmUpdate"));
}

} // namespace pictorum
