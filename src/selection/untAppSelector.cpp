#include "selection/untAppSelector.h"

namespace pictorum {

TfrmAppSelector::TfrmAppSelector(TfrmMain &frmMain, QWidget *parent) : QDialog(parent), frmMain_(frmMain)
{
    setObjectName(QStringLiteral("TfrmAppSelector"));
}

} // namespace pictorum
