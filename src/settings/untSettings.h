#pragma once
// The settings dialog; owns the skin, the web server and the video device.
#include <QDialog>

namespace pictorum {

class Services;
class TfrmLoader;

class TfrmSettings : public QDialog {
    Q_OBJECT
public:
    // loader: the splash window during start-up, else null.
    TfrmSettings(Services &services, TfrmLoader *loader, QWidget *parent = nullptr);

private:
    Services &services_;
};

} // namespace pictorum
