#pragma once
// The update dialog.
#include <QDialog>

namespace pictorum {

class TfrmUpdate : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUpdate(QWidget *parent = nullptr);
};

} // namespace pictorum
