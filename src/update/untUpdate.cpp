#include "update/untUpdate.h"

#include "app/services.h"
#include "app/untLoader.h"
#include "core/texts.h"

namespace pictorum {

TfrmUpdate::TfrmUpdate(Services &services, TfrmLoader *loader, QWidget *parent)
    : QDialog(parent), services_(services)
{
    setObjectName(QStringLiteral("TfrmUpdate"));
    if (loader)
        loader->setProgressText(TextConstant("TEXT_LOADER_FRMUPDATE"));
}

} // namespace pictorum
