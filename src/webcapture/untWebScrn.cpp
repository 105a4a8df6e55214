#include "webcapture/untWebScrn.h"

namespace pictorum {

TfrmWebScrn::TfrmWebScrn(TfrmMain &frmMain, QWidget *parent) : QDialog(parent), frmMain_(frmMain)
{
    setObjectName(QStringLiteral("TfrmWebScrn"));
}

} // namespace pictorum
