#include "webserver/untWebServerPage.h"

#include "app/services.h"

namespace pictorum {

TWebServerPage::TWebServerPage(Services &services, QWidget *parent)
    : QWidget(parent), services_(services)
{
    setObjectName(QStringLiteral("WebServerPage"));
}

void TWebServerPage::load()
{
}

} // namespace pictorum
