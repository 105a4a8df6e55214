#pragma once
// The splash window shown while the windows are created.
#include <QDialog>

namespace pictorum {

class TfrmMain;

class TfrmLoader : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLoader(TfrmMain &frmMain, QWidget *parent = nullptr);

private:
    TfrmMain &frmMain_;
};

} // namespace pictorum
