#pragma once
// The About box: product name, version and the maker's links.
#include <QDialog>

namespace pictorum {

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *parent = nullptr);
};

} // namespace pictorum
