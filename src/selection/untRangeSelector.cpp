#include "selection/untRangeSelector.h"

namespace pictorum {

TfrmRangeSelector::TfrmRangeSelector(Services &services, QWidget *parent) : QWidget(parent), services_(services)
{
    setObjectName(QStringLiteral("TfrmRangeSelector"));
}

} // namespace pictorum
