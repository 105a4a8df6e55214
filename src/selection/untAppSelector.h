#pragma once
// The application window selector; owns the window list.
#include <QDialog>

namespace pictorum {

class TfrmMain;

class TfrmAppSelector : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAppSelector(TfrmMain &frmMain, QWidget *parent = nullptr);

private:
    TfrmMain &frmMain_;
};

} // namespace pictorum
