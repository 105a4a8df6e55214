#pragma once
// The settings dialog; owns the skin, the web server and the video device.
#include <QDialog>

namespace pictorum {

class TfrmMain;

class TfrmSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSettings(TfrmMain &frmMain, QWidget *parent = nullptr);

private:
    TfrmMain &frmMain_;
};

} // namespace pictorum
