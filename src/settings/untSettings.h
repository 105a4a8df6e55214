#pragma once
// The settings dialog; owns the skin, the web server and the video device.
#include <QDialog>

namespace pictorum {

class TfrmSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSettings(QWidget *parent = nullptr);
};

} // namespace pictorum
