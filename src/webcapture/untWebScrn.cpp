#include "webcapture/untWebScrn.h"

namespace pictorum {

TfrmWebScrn::TfrmWebScrn(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmWebScrn"));
}

} // namespace pictorum
