#include "selection/untRangeSelector.h"

#include <QEventLoop>

namespace pictorum {

TfrmRangeSelector::TfrmRangeSelector(Services &services, QWidget *parent) : QWidget(parent), services_(services)
{
    setObjectName(QStringLiteral("TfrmRangeSelector"));
}

} // namespace pictorum

namespace pictorum {

void TfrmRangeSelector::ShowModal()
{
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    while (isVisible())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace pictorum
