#pragma once
// The application window selector: shows the services' window list and
// rebuilds it.
#include <QDialog>

namespace pictorum {

class Services;

class TfrmAppSelector : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAppSelector(Services &services, QWidget *parent = nullptr);

    // Rebuilds the list from the desktop as it is now.
    void RefreshWindowList();

private:
    Services &services_;
};

} // namespace pictorum
