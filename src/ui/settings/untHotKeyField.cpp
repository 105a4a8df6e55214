#include "ui/settings/untHotKeyField.h"

#include "core/texts.h"
#include "platform/keytable.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace pictorum {

THotKeyField::THotKeyField(QWidget *parent) : QKeySequenceEdit(parent)
{
    showEmptyAsNone();
}

void THotKeyField::showEmptyAsNone()
{
    const QString none = TextConstant("TEXT_HOTKEY_NONE");
    if (auto *edit = findChild<QLineEdit *>(); edit && edit->placeholderText() != none)
        edit->setPlaceholderText(none);
}

// The base class puts its own placeholder back whenever recording ends
// (a key released, a timer, the focus gone).
bool THotKeyField::event(QEvent *event)
{
    const bool handled = QKeySequenceEdit::event(event);
    showEmptyAsNone();
    return handled;
}

void THotKeyField::setValue(int shortcut)
{
    const QKeySequence sequence = keySequenceOfShortcut(shortcut & 0xE0FF);
    value_ = shortcutOfKeySequence(sequence);
    setKeySequence(sequence);
}

bool THotKeyField::refuseBareKey(QKeyEvent *event)
{
    const int key = event->key();
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        event->accept();
        setKeySequence(QKeySequence());
        commit(0);
        return true;
    }
    const int value = shortcutOfKeySequence(QKeySequence(QKeyCombination(event->modifiers(), Qt::Key(key))));
    if (!isBareTypingKey(value))
        return false;
    setValue(value_);
    if (key == Qt::Key_Escape) {
        event->ignore();  // the dialog's Escape
    } else {
        event->accept();
        if (key == Qt::Key_Tab)
            focusNextPrevChild(true);
    }
    return true;
}

void THotKeyField::keyPressEvent(QKeyEvent *event)
{
    if (refuseBareKey(event))
        return;
    QKeySequenceEdit::keyPressEvent(event);
    const QKeySequence typed = keySequence();
    if (typed.isEmpty())
        return;  // a modifier alone so far
    // The first combination is the whole value: recording ends at once
    // instead of waiting for further combinations.
    const int value = shortcutOfKeySequence(QKeySequence(typed[0]));
    setValue(value == 0 ? value_ : value);  // 0: a key no shortcut value can hold
    if (value != 0)
        commit(value);
}

void THotKeyField::focusOutEvent(QFocusEvent *event)
{
    // A modifier pressed alone left the field blank; show the value again.
    setValue(value_);
    QKeySequenceEdit::focusOutEvent(event);
}

void THotKeyField::commit(int value)
{
    value_ = value;
    emit valueChanged(value_);
}

} // namespace pictorum
