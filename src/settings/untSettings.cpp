#include "settings/untSettings.h"

#include "app/services.h"
#include "app/untLoader.h"
#include "core/texts.h"

namespace pictorum {

TfrmSettings::TfrmSettings(Services &services, TfrmLoader *loader, QWidget *parent)
    : QDialog(parent), services_(services)
{
    setObjectName(QStringLiteral("TfrmSettings"));
    if (loader)
        loader->setProgressText(TextConstant("TEXT_LOADER_FRMSETTINGS"));
}

} // namespace pictorum
