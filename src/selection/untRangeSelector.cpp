#include "selection/untRangeSelector.h"

namespace pictorum {

TfrmRangeSelector::TfrmRangeSelector(TfrmMain &frmMain, QWidget *parent) : QWidget(parent), frmMain_(frmMain)
{
    setObjectName(QStringLiteral("TfrmRangeSelector"));
}

} // namespace pictorum
