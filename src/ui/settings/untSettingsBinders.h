#pragma once
// Generic binders between the settings dialog's controls and the store:
// a check box, a line edit, a choice (a combo box whose items' data are
// the stored values), a spin box (in its key's range) and a hot-key
// field each show their key when loaded and write it when written. A write
// the store refuses puts the stored value back on the control, so a control
// never shows what the file does not hold.
#include "settings/settings_keys.h"

#include <functional>
#include <vector>

class QWidget;

namespace pictorum {

class SettingsStore;

class SettingsBinder {
public:
    explicit SettingsBinder(SettingsStore &store) : store_(store) {}

    // control: a QCheckBox, QLineEdit or QComboBox, QSpinBox or THotKeyField;
    // the key's type must suit it (bool, string, int, int).
    void add(QWidget *control, const keys::AnyKey &key);
    // add, and a change by the user commits: a click or any key-down on a
    // check box, an edit of a line edit's text, an item chosen, a new value of a spin box
    // or a hot-key field. effect runs after each write the store took.
    void bind(QWidget *control, const keys::AnyKey &key, std::function<void()> effect = {});

    // Sets the control from the store without emitting its change signals.
    // A spin box brings the number into the key's range and stores it back.
    void load(QWidget *control);
    // Writes the control's value; false (the control showing the stored
    // value again) when the store refused the write.
    bool write(QWidget *control);
    // write, then the control's effect when the store took it.
    bool commit(QWidget *control);
    // load; a check box set from code then commits as a click does, so
    // its key is written back and its effect applied again.
    void reload(QWidget *control);

    const keys::AnyKey *keyOf(const QWidget *control) const;

private:
    struct Row {
        QWidget *control;
        keys::AnyKey key;
        std::function<void()> effect;
    };
    const Row &rowOf(const QWidget *control) const;
    void show(const Row &row);

    SettingsStore &store_;
    std::vector<Row> rows_;
};

} // namespace pictorum

class QRadioButton;

namespace pictorum {

// A group of radio buttons and the store: each button bound to a bool key
// of its own, or the group to one int key with a value for each button.
// Loading checks what the store holds, the last button that matches when
// several do and none at all when none does; a write the store refuses
// shows the stored state again.
class RadioGroupBinder {
public:
    explicit RadioGroupBinder(SettingsStore &store) : store_(store) {}

    void add(QRadioButton *button, const keys::BoolKey &key);
    void add(QRadioButton *button, const keys::IntKey &key, int value);

    // Checks the group as stored, without emitting change signals.
    void load();
    // Stores what button stands for: under an int key its value, checked or
    // not yet (a key press comes before the toggle); under bool keys the
    // checked state of every button of the group. False (the group showing
    // the stored state) when the store refused the write.
    bool write(QRadioButton *button);
    // The checked button of the group, null when none is.
    QRadioButton *checked() const;

private:
    struct Row {
        QRadioButton *button;
        std::variant<keys::BoolKey, keys::IntKey> key;
        int value;
    };

    SettingsStore &store_;
    std::vector<Row> rows_;
};

} // namespace pictorum
