#pragma once
// The main window: links list, menus, tray icon and the trigger loop's timer.
#include <QMainWindow>

namespace pictorum {

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
};

} // namespace pictorum
