#pragma once
// The About box: product name, version and the maker's links.
#include <QDialog>

namespace pictorum {

class TfrmMain;

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(TfrmMain &frmMain, QWidget *parent = nullptr);

private:
    TfrmMain &frmMain_;
};

} // namespace pictorum
