#include "selection/untRangeSelector.h"

namespace pictorum {

TfrmRangeSelector::TfrmRangeSelector(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TfrmRangeSelector"));
}

} // namespace pictorum
