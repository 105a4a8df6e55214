#pragma once
// The website capture dialog.
#include <QDialog>

namespace pictorum {

class Services;

class TfrmWebScrn : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWebScrn(Services &services, QWidget *parent = nullptr);

private:
    Services &services_;
};

} // namespace pictorum
