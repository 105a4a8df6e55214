#pragma once
// The hot-key field of the settings dialog.
#include <QKeySequenceEdit>

namespace pictorum {

// A hot-key field holding one key combination as a shortcut value
// (virtual-key code + 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt; 0 = none)
// through the one key table. Backspace or Delete alone empties it. A key
// that types (a letter, Space, Return, an arrow ...) pressed alone is
// refused and the field keeps its value; Escape goes on to the dialog and
// Tab moves to the next control. The empty field shows TEXT_HOTKEY_NONE.
class THotKeyField : public QKeySequenceEdit {
    Q_OBJECT
public:
    explicit THotKeyField(QWidget *parent = nullptr);

    int value() const { return value_; }
    // Shows a stored value; bits 8-12 are ignored. Emits nothing.
    void setValue(int shortcut);

signals:
    // The user changed the combination (0 after emptying).
    void valueChanged(int shortcut);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // True when the key alone is not for this field (the event is dealt with).
    bool refuseBareKey(QKeyEvent *event);
    void commit(int value);
    void showEmptyAsNone();

    int value_ = 0;
};

} // namespace pictorum
