#include "settings/untSettings.h"

#include "core/texts.h"
#include "app/untMain.h"

namespace pictorum {

TfrmSettings::TfrmSettings(TfrmMain &frmMain, QWidget *parent) : QDialog(parent), frmMain_(frmMain)
{
    setObjectName(QStringLiteral("TfrmSettings"));
    frmMain_.setLoaderProgressText(TextConstant("TEXT_LOADER_FRMSETTINGS"));
}

} // namespace pictorum
