#pragma once
// What the pages of the settings dialog build their controls with: a check
// box whose caption wraps over several lines, which Qt has no ready form
// of, and the makers of named controls.
#include "settings/settings_keys.h"

#include <QCheckBox>

class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace pictorum {

class SettingsBinder;

// A check box whose caption wraps at the box's width. The caption is the
// "text" property, so language files translate it like any check box.
class TWrapCheckBox : public QCheckBox {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    explicit TWrapCheckBox(const QString &text, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
    void resizeEvent(QResizeEvent *event) override;

private:
    int indicatorSpace() const;
    int indicatorHeight() const;

    QLabel *caption_ = nullptr;
};

// The control with its object name (the key of the language files).
template <class T>
T *named(T *control, const char *name)
{
    control->setObjectName(QString::fromLatin1(name));
    return control;
}
QGroupBox *namedGroup(const QString &title, const char *name, QWidget *parent);
QLabel *namedLabel(const QString &text, const char *name, QWidget *parent);
QCheckBox *namedCheckBox(const QString &text, const char *name, QWidget *parent);
// A line edit with no menu of its own, as every field of the program.
QLineEdit *namedLineEdit(const char *name, QWidget *parent);
// A square picture from the resources.
QLabel *namedPicture(const char *resource, const char *name, int size, QWidget *parent);

// A row of a page: a caption and a text field bound to its key.
struct TextFieldRow {
    const char *name;
    keys::StringKey key;
    const char *labelName;
    const char *caption;
    bool secret = false;  // typed as dots
};
struct TextFieldWidgets {
    QLabel *label;
    QLineEdit *edit;
};
// The row's caption in column 0 and its field in column 1 of line.
TextFieldWidgets addTextFieldRow(QGridLayout *grid, int line, const TextFieldRow &row, SettingsBinder &binder,
                                 QWidget *parent);

} // namespace pictorum
