#include "settings/untSettings.h"

#include "app/services.h"
#include "app/untLoader.h"
#include "core/texts.h"
#include "webserver/untWebServerPage.h"

#include <QVBoxLayout>

namespace pictorum {

TfrmSettings::TfrmSettings(Services &services, TfrmLoader *loader, QWidget *parent)
    : QDialog(parent), services_(services)
{
    setObjectName(QStringLiteral("TfrmSettings"));
    if (loader)
        loader->setProgressText(TextConstant("TEXT_LOADER_FRMSETTINGS"));
    // The web server page until the dialog's pages are in place.
    auto *webServerPage = new TWebServerPage(services_, this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(webServerPage);
    webServerPage->load();
}

} // namespace pictorum
