#include "settings/untSettings.h"

namespace pictorum {

TfrmSettings::TfrmSettings(TfrmMain &frmMain, QWidget *parent) : QDialog(parent), frmMain_(frmMain)
{
    setObjectName(QStringLiteral("TfrmSettings"));
}

} // namespace pictorum
