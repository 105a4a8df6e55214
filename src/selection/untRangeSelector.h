#pragma once
// The range selector overlay.
#include <QWidget>

namespace pictorum {

class Services;

class TfrmRangeSelector : public QWidget {
    Q_OBJECT
public:
    explicit TfrmRangeSelector(Services &services, QWidget *parent = nullptr);
    // Shows the overlay modally and returns when it is hidden again.
    void ShowModal();

private:
    Services &services_;
};

} // namespace pictorum
