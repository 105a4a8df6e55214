#pragma once
// The application window selector; owns the window list that the selected
// window hotkey and the web server look windows up in.
#include "selection/window_list.h"
#include <QDialog>

namespace pictorum {

class TfrmMain;

class TfrmAppSelector : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAppSelector(TfrmMain &frmMain, QWidget *parent = nullptr);

    WindowList &windowList() { return windowList_; }
    // Rebuilds the list from the desktop as it is now.
    void RefreshWindowList();

private:
    TfrmMain &frmMain_;
    WindowList windowList_;
};

} // namespace pictorum
