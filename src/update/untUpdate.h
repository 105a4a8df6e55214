#pragma once
// The update dialog.
#include <QDialog>

namespace pictorum {

class Services;
class TfrmLoader;

class TfrmUpdate : public QDialog {
    Q_OBJECT
public:
    // loader: the splash window during start-up, else null.
    TfrmUpdate(Services &services, TfrmLoader *loader, QWidget *parent = nullptr);

private:
    Services &services_;
};

} // namespace pictorum
