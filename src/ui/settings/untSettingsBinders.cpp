#include "ui/settings/untSettingsBinders.h"

#include "settings/settings_store.h"
#include "ui/settings/untHotKeyField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <stdexcept>

namespace pictorum {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Runs its call on every key-down on the watched control, which still
// gets the key.
class KeyDownRelay : public QObject {
public:
    KeyDownRelay(QWidget *control, std::function<void()> call) : QObject(control), call_(std::move(call))
    {
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            call_();
        return false;
    }

private:
    std::function<void()> call_;
};

} // namespace

void SettingsBinder::add(QWidget *control, const keys::AnyKey &key)
{
    const bool fits = std::visit(
        Overloaded{[&](const keys::BoolKey &) { return qobject_cast<QCheckBox *>(control) != nullptr; },
                   [&](const keys::StringKey &) {
                       return qobject_cast<QLineEdit *>(control) != nullptr
                              || qobject_cast<QComboBox *>(control) != nullptr;
                   },
                   [&](const keys::IntKey &k) {
                       if (auto *spin = qobject_cast<QSpinBox *>(control)) {
                           spin->setRange(k.min, k.max);
                           return true;
                       }
                       return qobject_cast<THotKeyField *>(control) != nullptr;
                   }},
        key);
    if (!control || !fits)
        throw std::logic_error("settings control does not suit its key");
    rows_.push_back({control, key, {}});
}

void SettingsBinder::bind(QWidget *control, const keys::AnyKey &key, std::function<void()> effect)
{
    add(control, key);
    rows_.back().effect = std::move(effect);
    const auto commitIt = [this, control] { commit(control); };
    if (auto *box = qobject_cast<QCheckBox *>(control)) {
        QObject::connect(box, &QCheckBox::clicked, box, commitIt);
        new KeyDownRelay(box, commitIt);
    } else if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        QObject::connect(edit, &QLineEdit::textEdited, edit, commitIt);
    } else if (auto *combo = qobject_cast<QComboBox *>(control)) {
        QObject::connect(combo, &QComboBox::activated, combo, commitIt);
    } else if (auto *spin = qobject_cast<QSpinBox *>(control)) {
        QObject::connect(spin, &QSpinBox::valueChanged, spin, commitIt);
    } else if (auto *field = qobject_cast<THotKeyField *>(control)) {
        QObject::connect(field, &THotKeyField::valueChanged, field, commitIt);
    }
}

const SettingsBinder::Row &SettingsBinder::rowOf(const QWidget *control) const
{
    for (const Row &row : rows_)
        if (row.control == control)
            return row;
    throw std::logic_error("settings control without a key");
}

const keys::AnyKey *SettingsBinder::keyOf(const QWidget *control) const
{
    for (const Row &row : rows_)
        if (row.control == control)
            return &row.key;
    return nullptr;
}

void SettingsBinder::show(const Row &row)
{
    const QSignalBlocker quiet(row.control);
    std::visit(Overloaded{[&](const keys::BoolKey &k) {
                              static_cast<QCheckBox *>(row.control)->setChecked(store_.read(k));
                          },
                          [&](const keys::StringKey &k) {
                              const QString stored = store_.read(k);
                              if (auto *combo = qobject_cast<QComboBox *>(row.control)) {
                                  // A value no item stands for shows no item.
                                  combo->setCurrentIndex(combo->findData(stored.trimmed().toLower()));
                                  return;
                              }
                              auto *edit = static_cast<QLineEdit *>(row.control);
                              if (edit->text() != stored)
                                  edit->setText(stored);
                          },
                          [&](const keys::IntKey &k) {
                              if (auto *spin = qobject_cast<QSpinBox *>(row.control))
                                  spin->setValue(k.clamp(store_.read(k)));
                              else
                                  static_cast<THotKeyField *>(row.control)->setValue(store_.read(k));
                          }},
               row.key);
}

void SettingsBinder::load(QWidget *control)
{
    const Row &row = rowOf(control);
    show(row);
    if (const auto *k = std::get_if<keys::IntKey>(&row.key)) {
        auto *spin = qobject_cast<QSpinBox *>(control);
        if (spin && store_.read(*k) != spin->value()) {
            try {
                store_.write(*k, spin->value());
            } catch (const SettingsWriteError &) {
            }
        }
    }
}

bool SettingsBinder::write(QWidget *control)
{
    const Row &row = rowOf(control);
    try {
        std::visit(Overloaded{[&](const keys::BoolKey &k) {
                                  store_.write(k, static_cast<QCheckBox *>(row.control)->isChecked());
                              },
                              [&](const keys::StringKey &k) {
                                  if (auto *combo = qobject_cast<QComboBox *>(row.control))
                                      store_.write(k, combo->currentData().toString());
                                  else
                                      store_.write(k, static_cast<QLineEdit *>(row.control)->text());
                              },
                              [&](const keys::IntKey &k) {
                                  if (auto *spin = qobject_cast<QSpinBox *>(row.control))
                                      store_.write(k, spin->value());
                                  else
                                      store_.write(k, static_cast<THotKeyField *>(row.control)->value());
                              }},
                   row.key);
        return true;
    } catch (const SettingsWriteError &) {
        show(row);
        return false;
    }
}

bool SettingsBinder::commit(QWidget *control)
{
    if (!write(control))
        return false;
    if (const std::function<void()> &effect = rowOf(control).effect)
        effect();
    return true;
}

void SettingsBinder::reload(QWidget *control)
{
    load(control);
    if (qobject_cast<QCheckBox *>(control))
        commit(control);
}

} // namespace pictorum

#include <QRadioButton>

namespace pictorum {

void RadioGroupBinder::add(QRadioButton *button, const keys::BoolKey &key)
{
    if (!button)
        throw std::logic_error("settings control does not suit its key");
    rows_.push_back({button, key, 0});
}

void RadioGroupBinder::add(QRadioButton *button, const keys::IntKey &key, int value)
{
    if (!button)
        throw std::logic_error("settings control does not suit its key");
    rows_.push_back({button, key, value});
}

void RadioGroupBinder::load()
{
    const Row *on = nullptr;
    for (const Row &row : rows_) {
        const bool stored =
            std::visit(Overloaded{[&](const keys::BoolKey &k) { return store_.read(k); },
                                  [&](const keys::IntKey &k) { return store_.read(k) == row.value; }},
                       row.key);
        if (stored)
            on = &row;
    }
    // The checked button of an exclusive group cannot be unchecked: the
    // group is set with exclusiveness off.
    for (const Row &row : rows_) {
        const QSignalBlocker quiet(row.button);
        const bool exclusive = row.button->autoExclusive();
        row.button->setAutoExclusive(false);
        row.button->setChecked(&row == on);
        row.button->setAutoExclusive(exclusive);
    }
}

bool RadioGroupBinder::write(QRadioButton *button)
{
    const Row *pressed = nullptr;
    for (const Row &row : rows_)
        if (row.button == button)
            pressed = &row;
    if (!pressed)
        throw std::logic_error("settings control without a key");
    try {
        if (const auto *k = std::get_if<keys::IntKey>(&pressed->key)) {
            store_.write(*k, pressed->value);
        } else {
            for (const Row &row : rows_)
                if (const auto *b = std::get_if<keys::BoolKey>(&row.key))
                    store_.write(*b, row.button->isChecked());
        }
        return true;
    } catch (const SettingsWriteError &) {
        load();
        return false;
    }
}

QRadioButton *RadioGroupBinder::checked() const
{
    for (const Row &row : rows_)
        if (row.button->isChecked())
            return row.button;
    return nullptr;
}

} // namespace pictorum
