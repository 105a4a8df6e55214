#include "ui/settings/untMainPage.h"

#include "app/services.h"
#include "ui/settings/untSettingsBinders.h"
#include "ui/settings/untSettingsControls.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace pictorum {

TMainPage::TMainPage(Services &services, SettingsBinder &binder, QWidget *parent)
    : QWidget(parent), services_(services)
{
    setObjectName(QStringLiteral("TabMain"));
    auto *layout = new QVBoxLayout(this);
    auto *box = namedGroup(QStringLiteral("Системные параметры"), "SystemGroup", this);
    auto *grid = new QGridLayout(box);
    grid->addWidget(namedLabel(QStringLiteral("Папка для хранения создаваемых снимков:"), "lblPath", box), 0, 0,
                    1, 2);
    QLineEdit *edtPath = namedLineEdit("edtPath", box);
    edtPath->setReadOnly(true);
    binder.add(edtPath, keys::MainTempFolder);
    grid->addWidget(edtPath, 1, 0);
    auto *SpeedButton1 = named(new QToolButton(box), "SpeedButton1");
    SpeedButton1->setText(QStringLiteral("..."));
    connect(SpeedButton1, &QToolButton::clicked, this, &TMainPage::SpeedButton1Click);
    grid->addWidget(SpeedButton1, 1, 1);
    grid->setRowMinimumHeight(2, 8);
    QCheckBox *clearClipboard =
        namedCheckBox(QStringLiteral("очищать буфер обмена при загрузке программы"), "ClearClipboardOnStartup", box);
    binder.bind(clearClipboard, keys::MainClearClipboardOnLoad);
    grid->addWidget(clearClipboard, 3, 0, 1, 2);
    QCheckBox *aStart = namedCheckBox(QStringLiteral("загрузка программы вместе с Windows"), "aStart", box);
    binder.bind(aStart, keys::MainAutoStart, [this] { applyAutostart(); });
    grid->addWidget(aStart, 4, 0, 1, 2);
    layout->addWidget(box);
    layout->addStretch(1);
}

QFileDialog &TMainPage::folderDialog()
{
    if (folderDialog_)
        return *folderDialog_;
    folderDialog_ = named(new QFileDialog(this), "SaveDialog");
    folderDialog_->setOption(QFileDialog::DontUseNativeDialog);
    folderDialog_->setOption(QFileDialog::DontConfirmOverwrite);
    folderDialog_->setAcceptMode(QFileDialog::AcceptSave);
    folderDialog_->setFileMode(QFileDialog::AnyFile);
    folderDialog_->setNameFilter(QStringLiteral("All files (*)"));
    if (!folderDialogTitle_.isEmpty())
        folderDialog_->setWindowTitle(folderDialogTitle_);
    return *folderDialog_;
}

void TMainPage::setFolderDialogTitle(const QString &title)
{
    folderDialogTitle_ = title;
    if (folderDialog_)
        folderDialog_->setWindowTitle(title);
}

void TMainPage::applyAutostart()
{
    IAutostart &autostart = *services_.platform.autostart;
    if (services_.settings.read(keys::MainAutoStart))
        autostart.enable(services_.executable);
    else
        autostart.disable();
}

void TMainPage::SpeedButton1Click()
{
    const QString current = services_.settings.read(keys::MainTempFolder);
    QFileDialog &dialog = folderDialog();
    if (!current.isEmpty() && QFileInfo(current).isDir())
        dialog.setDirectory(current);
    dialog.selectFile(QStringLiteral("изображения"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString chosen = dialog.selectedFiles().value(0);
    const qsizetype slash = chosen.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return;
    const QString folder = chosen.left(slash + 1);
    // A "folder" that is a file cannot hold snapshots: keep the one stored.
    const QFileInfo info(slash == 0 ? QStringLiteral("/") : chosen.left(slash));
    if (info.exists() && !info.isDir())
        return;
    try {
        services_.settings.write(keys::MainTempFolder, folder);
    } catch (const SettingsWriteError &) {
        return;
    }
    emit folderChosen();
}

} // namespace pictorum
