#include "ui/selection/untAppSelector.h"

#include "app/services.h"
#include "core/texts.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace pictorum {

TfrmAppSelector::TfrmAppSelector(Services &services, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), services_(services)
{
    setObjectName(QStringLiteral("TfrmAppSelector"));
    setWindowTitle(QStringLiteral("Выбор приложений"));
    setWindowIcon(QIcon(QStringLiteral(":/images/pictorum.png")));
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(333, 103);

    // The two panels of fixed height, their controls laid out inside at the
    // Part's margins, so a skin's taller list or buttons keep their size.
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *upperPanel = new QWidget(this);
    upperPanel->setObjectName(QStringLiteral("UpperPanel"));
    upperPanel->setFixedHeight(59);
    auto *upper = new QVBoxLayout(upperPanel);
    upper->setContentsMargins(16, 16, 20, 4);
    AppComboBox_ = new QComboBox(upperPanel);
    AppComboBox_->setObjectName(QStringLiteral("AppComboBox"));
    AppComboBox_->setEditable(false);
    AppComboBox_->setMaxVisibleItems(8);
    // Titles may be far wider than the list; the popup keeps its width.
    AppComboBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    upper->addWidget(AppComboBox_);
    upper->addStretch(1);
    connect(AppComboBox_, &QComboBox::activated, this, &TfrmAppSelector::AppComboBoxChange);
    root->addWidget(upperPanel);

    auto *lowerPanel = new QWidget(this);
    lowerPanel->setObjectName(QStringLiteral("LowerPanel"));
    auto *lower = new QHBoxLayout(lowerPanel);
    lower->setContentsMargins(16, 6, 20, 8);
    lower->setSpacing(7);
    btnRefresh_ = new QPushButton(QStringLiteral("обновить"), lowerPanel);
    btnRefresh_->setObjectName(QStringLiteral("btnRefresh"));
    btnRefresh_->setAutoDefault(false);
    connect(btnRefresh_, &QPushButton::clicked, this, &TfrmAppSelector::btnRefreshClick);
    btnClose_ = new QPushButton(QStringLiteral("закрыть"), lowerPanel);
    btnClose_->setObjectName(QStringLiteral("btnClose"));
    btnClose_->setAutoDefault(false);
    connect(btnClose_, &QPushButton::clicked, this, &TfrmAppSelector::btnCloseClick);
    lower->addWidget(btnRefresh_, 1);
    lower->addWidget(btnClose_, 1);
    root->addWidget(lowerPanel, 1);

    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    services_.languages.registerWindow(this);
    connect(&services_.languages, &Languages::changed, this, [this] {
        if (AppComboBox_->count() > 0)
            AppComboBox_->setItemText(0, Placeholder());
    });
    FormCreate();
}

QString TfrmAppSelector::Placeholder()
{
    return TextConstant("TEXT_APPSEL_NONE");
}

void TfrmAppSelector::FormCreate()
{
    RefreshWindowList();
}

void TfrmAppSelector::RefreshWindowList()
{
    services_.RefreshWindowList();
    fillAppComboBox();
}

void TfrmAppSelector::fillAppComboBox()
{
    const QString stored = services_.settings.read(keys::AppSelectorApplicationWindow);
    AppComboBox_->clear();
    AppComboBox_->addItem(Placeholder());
    // The placeholder is never marked by the fill.
    AppComboBox_->setCurrentIndex(-1);
    for (const TVisibleWindow &window : services_.windows.entries()) {
        AppComboBox_->addItem(window.title, QVariant::fromValue(window.handle));
        // The last equal item ends up marked.
        if (window.title == stored)
            AppComboBox_->setCurrentIndex(AppComboBox_->count() - 1);
    }
}

void TfrmAppSelector::AppComboBoxChange(int index)
{
    if (index < 0)
        return;
    try {
        services_.settings.write(keys::AppSelectorApplicationWindow, AppComboBox_->itemText(index));
    } catch (const SettingsWriteError &) {
        // The stored choice stays what it was.
    }
}

void TfrmAppSelector::btnRefreshClick()
{
    RefreshWindowList();
}

void TfrmAppSelector::btnCloseClick()
{
    close();
}

} // namespace pictorum
