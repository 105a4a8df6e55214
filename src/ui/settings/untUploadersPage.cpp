#include "ui/settings/untUploadersPage.h"

#include "core/texts.h"
#include "output/custom_upload.h"
#include "settings/settings_store.h"
#include "ui/settings/untSettingsControls.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pictorum {

namespace {
// The item's file name in the folder.
constexpr int kFileRole = Qt::UserRole;
} // namespace

TUploadersPage::TUploadersPage(SettingsStore &store, QString folder, QWidget *parent)
    : QWidget(parent), store_(store), folder_(std::move(folder))
{
    setObjectName(QStringLiteral("TabUploaders"));
    auto *layout = new QHBoxLayout(this);
    auto *box = namedGroup(QStringLiteral(" Свои загрузчики (файлы .sxcu): "), "UploadersGroup", this);
    auto *column = new QVBoxLayout(box);
    QLabel *note = namedLabel(QStringLiteral("Включенные загрузчики получают каждый снимок после Kartinex и S3. "
                                             "Файлы берутся из папки:"),
                              "lblUploadersNote", box);
    note->setWordWrap(true);
    column->addWidget(note);
    QLabel *where = named(new QLabel(QDir::toNativeSeparators(folder_), box), "lblUploadersFolder");
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(where);
    list_ = named(new QListWidget(box), "lstUploaders");
    connect(list_, &QListWidget::itemChanged, this, &TUploadersPage::itemChanged);
    column->addWidget(list_, 1);
    auto *buttons = new QHBoxLayout;
    auto *add = named(new QPushButton(QStringLiteral("добавить..."), box), "btnAddUploader");
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, &TUploadersPage::btnAddUploaderClick);
    auto *again = named(new QPushButton(QStringLiteral("обновить"), box), "btnReloadUploaders");
    again->setAutoDefault(false);
    connect(again, &QPushButton::clicked, this, &TUploadersPage::load);
    buttons->addWidget(add);
    buttons->addWidget(again);
    buttons->addStretch(1);
    column->addLayout(buttons);
    status_ = named(new QLabel(box), "lblUploadersStatus");
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(status_);
    layout->addWidget(box, 1);
}

void TUploadersPage::showEvent(QShowEvent *event)
{
    // Files may have been dropped into the folder meanwhile.
    load();
    QWidget::showEvent(event);
}

void TUploadersPage::load()
{
    const QSignalBlocker quiet(list_);
    list_->clear();
    const QStringList enabled = EnabledUploadersOf(store_.read(keys::UploadersEnabled));
    for (const CustomUploaderEntry &entry : ReadCustomUploaders(folder_, enabled)) {
        const QString fileName = QFileInfo(entry.file).fileName();
        auto *item = new QListWidgetItem(list_);
        item->setData(kFileRole, fileName);
        if (entry.uploader) {
            item->setText(QStringLiteral("%1 (%2)").arg(entry.uploader->name, fileName));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            item->setCheckState(entry.enabled ? Qt::Checked : Qt::Unchecked);
        } else {
            // A file that cannot be used is never sent with.
            item->setText(QStringLiteral("%1: %2").arg(fileName, entry.problem));
            item->setFlags(Qt::ItemIsSelectable);
        }
    }
}

void TUploadersPage::itemChanged(QListWidgetItem *)
{
    // Names switched on whose file is gone or unusable stay: it may come back.
    QStringList enabled = EnabledUploadersOf(store_.read(keys::UploadersEnabled));
    for (int i = 0; i < list_->count(); ++i) {
        const QListWidgetItem *item = list_->item(i);
        if (!(item->flags() & Qt::ItemIsUserCheckable))
            continue;
        const QString name = item->data(kFileRole).toString();
        enabled.removeAll(name);
        if (item->checkState() == Qt::Checked)
            enabled << name;
    }
    try {
        store_.write(keys::UploadersEnabled, EnabledUploadersSetting(enabled));
        status_->clear();
    } catch (const SettingsWriteError &e) {
        status_->setText(QString::fromUtf8(e.what()));
        load();
    }
}

void TUploadersPage::btnAddUploaderClick()
{
    const QString file = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                      QStringLiteral("*.sxcu (*.sxcu);;* (*)"));
    if (!file.isEmpty())
        addFile(file);
}

bool TUploadersPage::addFile(const QString &file)
{
    const auto refuse = [this](const QString &why) {
        status_->setText(TextConstant("TEXT_CU_NOTADDED") + u' ' + why);
        return false;
    };
    QFile source(file);
    if (QFileInfo(file).size() > kSxcuFileLimit)
        return refuse(QStringLiteral("the file is larger than %1 bytes").arg(kSxcuFileLimit));
    if (!source.open(QIODevice::ReadOnly))
        return refuse(source.errorString());
    const QByteArray given = source.read(kSxcuFileLimit + 1);
    const SxcuParseResult parsed = ParseSxcu(given);
    if (!parsed.uploader)
        return refuse(parsed.problems.join(u"; "));
    // The copy keeps references to the keyring in place of its secrets.
    const QByteArray content = MoveUploaderSecrets(given, parsed.uploader->name, store_);
    QString name = QFileInfo(file).fileName();
    if (!name.endsWith(QLatin1String(".sxcu"), Qt::CaseInsensitive))
        name += QStringLiteral(".sxcu");
    if (!QDir().mkpath(folder_))
        return refuse(QStringLiteral("the folder %1 cannot be made").arg(folder_));
    QFile copy(QDir(folder_).filePath(name));
    // A file of the same name is the older copy of this uploader.
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate) || copy.write(content) != content.size()
        || !copy.flush())
        return refuse(copy.errorString());
    copy.close();
    QStringList enabled = EnabledUploadersOf(store_.read(keys::UploadersEnabled));
    if (!enabled.contains(name))
        enabled << name;
    try {
        store_.write(keys::UploadersEnabled, EnabledUploadersSetting(enabled));
    } catch (const SettingsWriteError &e) {
        return refuse(QString::fromUtf8(e.what()));
    }
    load();
    status_->setText(TextConstant("TEXT_CU_ADDED") + u' ' + parsed.uploader->name);
    return true;
}

QString TUploadersPage::statusText() const
{
    return status_->text();
}

} // namespace pictorum
