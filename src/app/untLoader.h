#pragma once
// The splash window shown while the windows are created.
#include <QDialog>

namespace pictorum {

class TfrmLoader : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLoader(QWidget *parent = nullptr);
};

} // namespace pictorum
