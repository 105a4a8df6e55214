#pragma once
// The range selector overlay.
#include <QWidget>

namespace pictorum {

class TfrmMain;

class TfrmRangeSelector : public QWidget {
    Q_OBJECT
public:
    explicit TfrmRangeSelector(TfrmMain &frmMain, QWidget *parent = nullptr);

private:
    TfrmMain &frmMain_;
};

} // namespace pictorum
