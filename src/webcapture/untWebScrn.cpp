#include "webcapture/untWebScrn.h"

namespace pictorum {

TfrmWebScrn::TfrmWebScrn(Services &services, QWidget *parent) : QDialog(parent), services_(services)
{
    setObjectName(QStringLiteral("TfrmWebScrn"));
}

} // namespace pictorum
