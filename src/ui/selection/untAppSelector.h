#pragma once
// The application window selector: a drop-down list of the visible titled
// windows from which the user picks the one the selected-window hotkey
// captures; the pick is stored at once. It rebuilds the services' window
// list when created, on "обновить" and before the settings dialog shows it.
#include <QDialog>

class QComboBox;
class QPushButton;

namespace pictorum {

class Services;

class TfrmAppSelector : public QDialog {
    Q_OBJECT
public:
    // The first item, no window: TEXT_APPSEL_NONE in the current language.
    static QString Placeholder();

    explicit TfrmAppSelector(Services &services, QWidget *parent = nullptr);

    // Rebuilds the list from the desktop as it is now and fills AppComboBox.
    void RefreshWindowList();

private:
    void FormCreate();
    void fillAppComboBox();
    void AppComboBoxChange(int index);
    void btnRefreshClick();
    void btnCloseClick();

    Services &services_;
    QComboBox *AppComboBox_ = nullptr;
    QPushButton *btnRefresh_ = nullptr;
    QPushButton *btnClose_ = nullptr;
};

} // namespace pictorum
