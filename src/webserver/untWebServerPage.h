#pragma once
// The page "Вэб-сервер" of the settings dialog.
#include <QWidget>

namespace pictorum {

class Services;

class TWebServerPage : public QWidget {
    Q_OBJECT
public:
    TWebServerPage(Services &services, QWidget *parent = nullptr);
    // Sets the controls from the store; starts or stops the server to match.
    void load();

private:
    Services &services_;
};

} // namespace pictorum
