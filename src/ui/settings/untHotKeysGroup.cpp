#include "ui/settings/untHotKeysGroup.h"

#include "app/services.h"
#include "capture/capture_triggers.h"
#include "core/texts.h"
#include "ui/selection/untAppSelector.h"
#include "ui/selection/untRangeSelector.h"
#include "ui/settings/untHotKeyField.h"
#include "ui/settings/untSettingsBinders.h"
#include "ui/settings/untSettingsControls.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

namespace pictorum {

namespace {

// The fields the page was laid out for, each with its caption above it.
constexpr int kDesignedFields = 5;

// The buttons beside two of the fields.
struct ChooserButton {
    Capture capture;
    const char *name;
    const char *text;
    void (THotKeysGroup::*click)();
};
const ChooserButton kButtons[] = {
    {Capture::Range, "btnSelectRange", "выбрать область", &THotKeysGroup::btnSelectRangeClick},
    {Capture::SelectedWindow, "btnSelectApp", "выбрать окно", &THotKeysGroup::btnSelectAppClick},
};

} // namespace

THotKeysGroup::THotKeysGroup(Services &services, SettingsBinder &binder, QWidget *parent)
    : QGroupBox(QStringLiteral(" Горячие клавиши и параметры захвата: "), parent),
      services_(services), binder_(binder)
{
    setObjectName(QStringLiteral("HotKeysGroup"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 2, 8, 6);
    grid->setVerticalSpacing(1);
    grid->setColumnStretch(0, 1);

    std::vector<const CaptureTrigger *> byLine;
    for (const CaptureTrigger &trigger : captureTriggers())
        byLine.push_back(&trigger);
    std::sort(byLine.begin(), byLine.end(),
              [](const CaptureTrigger *a, const CaptureTrigger *b) { return a->fieldLine < b->fieldLine; });
    int line = 0;
    for (const CaptureTrigger *trigger : byLine) {
        const QString name = QString::fromLatin1(trigger->field);
        auto *caption = new QLabel(QString::fromUtf8(trigger->caption), this);
        caption->setObjectName(QStringLiteral("lbl") + name);
        auto *hint = new QLabel(QStringLiteral("занята другой программой"), this);
        hint->setObjectName(name + QStringLiteral("Hint"));
        hint->setStyleSheet(QStringLiteral("color: #c0392b;"));
        hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        hint->setVisible(false);
        auto *field = new THotKeyField(this);
        field->setObjectName(name);
        binder_.add(field, trigger->key);
        connect(field, &THotKeyField::valueChanged, this, [this, field] { HotKeyChange(field); });
        if (trigger->fieldLine >= kDesignedFields) {
            // Past the fields of the page's design: caption and field share
            // a line, so the fixed-size page still holds them.
            grid->addWidget(caption, line, 0);
            grid->addWidget(field, line, 1);
            grid->addWidget(hint, line + 1, 0, 1, 2, Qt::AlignRight);
            rows_.push_back({field, hint, int(trigger->capture), nullptr});
            line += 2;
            continue;
        }
        grid->addWidget(caption, line, 0);
        grid->addWidget(hint, line, 1, Qt::AlignRight);
        const auto button = std::find_if(std::begin(kButtons), std::end(kButtons),
                                          [&](const ChooserButton &b) { return b.capture == trigger->capture; });
        grid->addWidget(field, line + 1, 0, 1, button == std::end(kButtons) ? 2 : 1);
        QPushButton *push = nullptr;
        if (button != std::end(kButtons)) {
            push = named(new QPushButton(QString::fromUtf8(button->text), this), button->name);
            push->setAutoDefault(false);
            connect(push, &QPushButton::clicked, this, button->click);
            grid->addWidget(push, line + 1, 1);
        }
        rows_.push_back({field, hint, int(trigger->capture), push});
        // No gap below the field: the fixed-size page holds six of them.
        line += 2;
    }
    QCheckBox *cursor = namedCheckBox(QStringLiteral("захватывать курсор"), "CaptureCursor", this);
    binder_.bind(cursor, keys::MethodsCaptureCursor);
    grid->addWidget(cursor, line, 0, 1, 2);
    cursor_ = cursor;
}

void THotKeysGroup::load()
{
    for (const Row &row : rows_) {
        binder_.load(row.field);
        showGrabHint(row);
    }
    showCapabilities();
}

namespace {

// What a capture needs beyond the screen grab; the texts that name it.
struct Need {
    Capture capture;
    ScreenCapability capability;
    const char *textKey;
};
const Need kNeeds[] = {
    {Capture::ActiveWindow, kScreenActiveWindow, "TEXT_WL_ACTIVEWINDOW"},
    {Capture::SelectedWindow, kScreenWindows, "TEXT_WL_WINDOWS"},
};

QString unavailable(const char *textKey, const char *hintKey = nullptr)
{
    QString text = TextConstant(textKey) + QStringLiteral(": ") + TextConstant("TEXT_WL_UNAVAILABLE");
    if (hintKey)
        text += QStringLiteral("; ") + TextConstant(hintKey);
    return text;
}

// Enabled with its own tool tip, or disabled with why.
void allow(QWidget *control, bool allowed, const QString &why)
{
    control->setEnabled(allowed);
    control->setToolTip(allowed ? QString() : why);
}

} // namespace

void THotKeysGroup::showCapabilities()
{
    const unsigned capabilities = services_.platform.screen->capabilities();
    for (const Row &row : rows_) {
        bool allowed = (capabilities & kScreenGlobalKeys) != 0;
        QString why = unavailable("TEXT_WL_HOTKEYS", "TEXT_WL_BINDGRAB");
        for (const Need &need : kNeeds)
            if (int(need.capture) == row.capture && !(capabilities & need.capability)) {
                allowed = false;
                why = unavailable(need.textKey);
            }
        allow(row.field, allowed, why);
        // The area is still chosen for "--grab range"; the window list is not there.
        if (row.button && row.capture == int(Capture::SelectedWindow))
            allow(row.button, (capabilities & kScreenWindows) != 0, unavailable("TEXT_WL_WINDOWS"));
    }
    allow(cursor_, (capabilities & kScreenCursor) != 0, unavailable("TEXT_WL_CURSOR"));
}

void THotKeysGroup::HotKeyChange(THotKeyField *field)
{
    const int value = field->value();
    const bool taken = value != 0 && std::any_of(rows_.begin(), rows_.end(), [&](const Row &other) {
        return other.field != field && other.field->value() == value;
    });
    if (taken) {
        QMessageBox box(QMessageBox::Warning, services_.applicationTitle, TextConstant("TEXT_HOTKEY_INUSE"),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("HotKeyConflictBox"));
        box.exec();
        field->setValue(0);
    }
    binder_.write(field);
    for (const Row &row : rows_)
        if (row.field == field)
            showGrabHint(row);
}

void THotKeysGroup::showGrabHint(const Row &row)
{
    IGrabProbe *probe = services_.platform.grabProbe.get();
    const int value = row.field->value();
    const bool held = probe && value != 0 && probe->heldByAnotherClient(value);
    row.hint->setVisible(held);
    row.hint->setToolTip(held ? TextConstant("TEXT_HOTKEY_GRABBED") : QString());
}

void THotKeysGroup::btnSelectRangeClick()
{
    if (selectors_.range)
        selectors_.range->ShowModal();
}

void THotKeysGroup::btnSelectAppClick()
{
    if (!selectors_.app)
        return;
    selectors_.app->RefreshWindowList();
    selectors_.app->exec();
}

} // namespace pictorum
