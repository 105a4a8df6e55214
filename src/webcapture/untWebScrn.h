#pragma once
// The website capture dialog.
#include <QDialog>

namespace pictorum {

class TfrmMain;

class TfrmWebScrn : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWebScrn(TfrmMain &frmMain, QWidget *parent = nullptr);

private:
    TfrmMain &frmMain_;
};

} // namespace pictorum
