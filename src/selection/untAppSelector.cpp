#include "selection/untAppSelector.h"

#include "app/untMain.h"
#include "platform/platform.h"

namespace pictorum {

TfrmAppSelector::TfrmAppSelector(TfrmMain &frmMain, QWidget *parent) : QDialog(parent), frmMain_(frmMain)
{
    setObjectName(QStringLiteral("TfrmAppSelector"));
    RefreshWindowList();
}

void TfrmAppSelector::RefreshWindowList()
{
    if (IScreen *screen = frmMain_.platform().screen.get())
        windowList_.Rebuild(*screen);
}

} // namespace pictorum
