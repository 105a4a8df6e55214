#pragma once
// The range selector overlay.
#include <QWidget>

namespace pictorum {

class TfrmRangeSelector : public QWidget {
    Q_OBJECT
public:
    explicit TfrmRangeSelector(QWidget *parent = nullptr);
};

} // namespace pictorum
