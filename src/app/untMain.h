#pragma once
// The main window: links list, menus, tray icon and the trigger loop's timer.
#include <QMainWindow>
#include <QStringList>

namespace pictorum {

struct Platform;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // arguments: the command line, argument 0 the executable's full path.
    TfrmMain(Platform &platform, const QStringList &arguments, QWidget *parent = nullptr);

private:
    Platform &platform_;
};

} // namespace pictorum
