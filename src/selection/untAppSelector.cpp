#include "selection/untAppSelector.h"

#include "app/services.h"

namespace pictorum {

TfrmAppSelector::TfrmAppSelector(Services &services, QWidget *parent) : QDialog(parent), services_(services)
{
    setObjectName(QStringLiteral("TfrmAppSelector"));
    RefreshWindowList();
}

void TfrmAppSelector::RefreshWindowList()
{
    services_.RefreshWindowList();
}

} // namespace pictorum
