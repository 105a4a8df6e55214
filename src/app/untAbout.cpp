#include "app/untAbout.h"

namespace pictorum {

TfrmAbout::TfrmAbout(TfrmMain &frmMain, QWidget *parent) : QDialog(parent), frmMain_(frmMain)
{
    setObjectName(QStringLiteral("TfrmAbout"));
}

} // namespace pictorum
