#pragma once
// The group " Горячие клавиши и параметры захвата: " of the page "Захват
// изображения": one hot-key field per capture of the trigger table, the
// buttons that choose the area and the window, and the cursor switch. No
// two captures share a combination.
#include <QGroupBox>
#include <vector>

class QLabel;

namespace pictorum {

class Services;
class SettingsBinder;
class TfrmAppSelector;
class TfrmRangeSelector;
class THotKeyField;

// The selectors that the group's buttons open.
struct SettingsSelectors {
    TfrmRangeSelector *range = nullptr;
    TfrmAppSelector *app = nullptr;
};

class THotKeysGroup : public QGroupBox {
    Q_OBJECT
public:
    THotKeysGroup(Services &services, SettingsBinder &binder, QWidget *parent = nullptr);

    void setSelectors(const SettingsSelectors &selectors) { selectors_ = selectors; }
    // Sets the fields from the store, from the top.
    void load();

    // A field changed by the user: a combination another field holds is
    // refused with a message and the field emptied; then it is stored.
    void HotKeyChange(THotKeyField *field);
    void btnSelectRangeClick();
    void btnSelectAppClick();

private:
    struct Row {
        THotKeyField *field;
        QLabel *hint;
        int capture;  // Capture
        QWidget *button;  // the chooser beside it, or null
    };
    // Says so beside a field whose combination another program grabs.
    void showGrabHint(const Row &row);
    // What the desktop cannot do is disabled, the tool tip saying why
    // (IScreen::capabilities()).
    void showCapabilities();

    Services &services_;
    SettingsBinder &binder_;
    SettingsSelectors selectors_;
    std::vector<Row> rows_;
    QWidget *cursor_ = nullptr;
};

} // namespace pictorum
