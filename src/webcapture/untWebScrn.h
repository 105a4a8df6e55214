#pragma once
// The website capture dialog.
#include <QDialog>

namespace pictorum {

class TfrmWebScrn : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWebScrn(QWidget *parent = nullptr);
};

} // namespace pictorum
