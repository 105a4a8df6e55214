#include "update/untUpdate.h"

#include "core/texts.h"
#include "app/untMain.h"

namespace pictorum {

TfrmUpdate::TfrmUpdate(TfrmMain &frmMain, QWidget *parent) : QDialog(parent), frmMain_(frmMain)
{
    setObjectName(QStringLiteral("TfrmUpdate"));
    frmMain_.setLoaderProgressText(TextConstant("TEXT_LOADER_FRMUPDATE"));
}

} // namespace pictorum
