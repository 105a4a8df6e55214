#pragma once
// The group " Видеоустройства: " of the settings dialog's page "Захват
// изображения": device list, preview and the three check boxes.
#include <QGroupBox>

namespace pictorum {

class Services;

class TVideoDevicesGroup : public QGroupBox {
    Q_OBJECT
public:
    TVideoDevicesGroup(Services &services, QWidget *parent = nullptr);
    // Sets the controls from the store and brings the device into line.
    void load();
    // At program end: the device off, the enumeration released.
    void tearDown();

private:
    Services &services_;
};

} // namespace pictorum
