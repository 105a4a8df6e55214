#pragma once
// The range selector overlay.
#include <QWidget>

namespace pictorum {

class Services;

class TfrmRangeSelector : public QWidget {
    Q_OBJECT
public:
    explicit TfrmRangeSelector(Services &services, QWidget *parent = nullptr);

private:
    Services &services_;
};

} // namespace pictorum
