#pragma once
// The application window selector; owns the window list.
#include <QDialog>

namespace pictorum {

class TfrmAppSelector : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAppSelector(QWidget *parent = nullptr);
};

} // namespace pictorum
