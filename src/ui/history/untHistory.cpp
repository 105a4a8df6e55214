#include "ui/history/untHistory.h"

#include "app/services.h"
#include "core/texts.h"
#include "ui/settings/untSettingsControls.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace pictorum {

namespace {

enum Role {
    SnapshotRole = Qt::UserRole,
    RowRole,     // the target row's id; 0 on a snapshot's own line
    LinksRole,
    FileRole,
    StateRole,
    TargetRole,
};

constexpr int kIconSize = 64;

QString StateText(const HistoryTarget &row)
{
    switch (row.state) {
    case PublishState::Waiting:
        if (row.nextTry)
            return TextConstant("TEXT_HS_RETRYAT").arg(QLocale().toString(row.nextTry->time(), QStringLiteral("HH:mm:ss")));
        return TextConstant("TEXT_HS_WAITING");
    case PublishState::Running:
        return TextConstant("TEXT_HS_RUNNING");
    case PublishState::Done:
        return TextConstant("TEXT_HS_DONE");
    case PublishState::Failed:
        return TextConstant("TEXT_HS_FAILED");
    case PublishState::Removed:
        return TextConstant("TEXT_HS_REMOVED");
    }
    return {};
}

} // namespace

TfrmHistory::TfrmHistory(Services &services, QWidget *parent)
    : QDialog(parent, Qt::Window), services_(services)
{
    setObjectName(QStringLiteral("TfrmHistory"));
    setWindowTitle(QStringLiteral("История"));
    buildWindow();
    services_.languages.registerWindow(this);
    refresh_.setSingleShot(true);
    refresh_.setInterval(100);
    connect(&refresh_, &QTimer::timeout, this, &TfrmHistory::Refresh);
    connect(&services_.publisher, &Publisher::historyChanged, this, [this] {
        if (isVisible())
            refresh_.start();
    });
    connect(&services_.languages, &Languages::changed, this, [this] {
        if (isVisible())
            Refresh();
    });
}

void TfrmHistory::buildWindow()
{
    resize(720, 480);
    auto *layout = new QVBoxLayout(this);
    lblNotRecording_ = named(new QLabel(this), "lblNotRecording");
    lblNotRecording_->setWordWrap(true);
    lblNotRecording_->hide();
    layout->addWidget(lblNotRecording_);

    lvHistory_ = named(new QTreeWidget(this), "lvHistory");
    lvHistory_->setHeaderHidden(true);
    lvHistory_->setColumnCount(1);
    lvHistory_->setIconSize(QSize(kIconSize, kIconSize));
    lvHistory_->setSelectionMode(QAbstractItemView::SingleSelection);
    lvHistory_->setUniformRowHeights(false);
    layout->addWidget(lvHistory_, 1);
    connect(lvHistory_, &QTreeWidget::itemSelectionChanged, this, &TfrmHistory::updateButtons);
    connect(lvHistory_, &QTreeWidget::itemDoubleClicked, this, [this] { btnOpenLinkClick(); });

    auto *buttons = new QHBoxLayout;
    struct Button {
        QPushButton **button;
        const char *name;
        const char *caption;
        void (TfrmHistory::*click)();
    };
    const Button table[] = {
        {&btnCopyLink_, "btnCopyLink", "копировать ссылку", &TfrmHistory::btnCopyLinkClick},
        {&btnOpenFile_, "btnOpenFile", "открыть файл", &TfrmHistory::btnOpenFileClick},
        {&btnOpenLink_, "btnOpenLink", "открыть ссылку", &TfrmHistory::btnOpenLinkClick},
        {&btnRetry_, "btnRetry", "повторить", &TfrmHistory::btnRetryClick},
        {&btnForget_, "btnForget", "убрать из истории", &TfrmHistory::btnForgetClick},
    };
    for (const Button &b : table) {
        *b.button = named(new QPushButton(QString::fromUtf8(b.caption), this), b.name);
        (*b.button)->setAutoDefault(false);
        connect(*b.button, &QPushButton::clicked, this, b.click);
        buttons->addWidget(*b.button);
    }
    btnRemove_ = named(new QPushButton(QStringLiteral("удалить с сервера"), this), "btnRemove");
    btnRemove_->setAutoDefault(false);
    connect(btnRemove_, &QPushButton::clicked, this, [this] { btnRemoveClick(true); });
    buttons->insertWidget(4, btnRemove_);
    buttons->addStretch(1);
    auto *btnClose = named(new QPushButton(QStringLiteral("закрыть"), this), "btnClose");
    btnClose->setAutoDefault(false);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    updateButtons();
}

void TfrmHistory::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Refresh();
}

void TfrmHistory::Refresh()
{
    const qint64 keptSnapshot = selectedSnapshot();
    const qint64 keptRow = selectedRow();
    History &history = services_.publisher.history();
    lblNotRecording_->setVisible(!history.recording());
    lblNotRecording_->setText(TextConstant("TEXT_HS_NOTRECORDING"));

    lvHistory_->clear();
    QTreeWidgetItem *reselect = nullptr;
    for (const HistorySnapshot &snapshot : history.snapshots()) {
        auto *item = new QTreeWidgetItem(lvHistory_);
        item->setText(0, QLocale().toString(snapshot.taken, QLocale::ShortFormat) + QStringLiteral("   ") + snapshot.file);
        item->setData(0, SnapshotRole, snapshot.id);
        item->setData(0, RowRole, qint64(0));
        item->setData(0, FileRole, snapshot.file);
        QPixmap thumbnail;
        if (!snapshot.thumbnail.isEmpty() && thumbnail.loadFromData(snapshot.thumbnail, "JPEG"))
            item->setIcon(0, QIcon(thumbnail));
        QStringList all;
        for (const HistoryTarget &row : snapshot.targets) {
            auto *child = new QTreeWidgetItem(item);
            const char *titleKey = services_.publisher.titleKeyOf(row.target);
            QString line = (titleKey ? TextConstant(titleKey) : row.target) + QStringLiteral(": ") + StateText(row);
            if (!row.links.isEmpty() && row.state == PublishState::Done)
                line += QStringLiteral("   ") + row.links.join(QStringLiteral("  "));
            if (!row.reason.isEmpty() && row.state != PublishState::Done)
                line += QStringLiteral("   (") + row.reason + u')';
            child->setText(0, line);
            child->setToolTip(0, line);
            child->setData(0, SnapshotRole, snapshot.id);
            child->setData(0, RowRole, row.id);
            child->setData(0, LinksRole, row.state == PublishState::Done ? row.links : QStringList());
            child->setData(0, FileRole, snapshot.file);
            child->setData(0, StateRole, int(row.state));
            child->setData(0, TargetRole, row.target);
            if (row.state == PublishState::Done)
                all += row.links;
            if (snapshot.id == keptSnapshot && row.id == keptRow)
                reselect = child;
        }
        item->setData(0, LinksRole, all);
        item->setExpanded(true);
        if (snapshot.id == keptSnapshot && keptRow == 0)
            reselect = item;
    }
    if (reselect)
        lvHistory_->setCurrentItem(reselect);
    updateButtons();
}

qint64 TfrmHistory::selectedSnapshot() const
{
    const QTreeWidgetItem *item = lvHistory_->currentItem();
    return item ? item->data(0, SnapshotRole).toLongLong() : 0;
}

qint64 TfrmHistory::selectedRow() const
{
    const QTreeWidgetItem *item = lvHistory_->currentItem();
    return item ? item->data(0, RowRole).toLongLong() : 0;
}

QStringList TfrmHistory::selectedLinks() const
{
    const QTreeWidgetItem *item = lvHistory_->currentItem();
    return item ? item->data(0, LinksRole).toStringList() : QStringList();
}

void TfrmHistory::updateButtons()
{
    const QTreeWidgetItem *item = lvHistory_->currentItem();
    const bool row = item && item->data(0, RowRole).toLongLong() != 0;
    const auto state = PublishState(item ? item->data(0, StateRole).toInt() : 0);
    btnCopyLink_->setEnabled(!selectedLinks().isEmpty());
    btnOpenLink_->setEnabled(!selectedLinks().isEmpty());
    btnOpenFile_->setEnabled(item != nullptr);
    btnRetry_->setEnabled(row && (state == PublishState::Failed || state == PublishState::Waiting));
    btnRemove_->setEnabled(row && state == PublishState::Done
                           && services_.publisher.canRemove(item->data(0, TargetRole).toString()));
    btnForget_->setEnabled(item != nullptr);
}

void TfrmHistory::btnCopyLinkClick()
{
    const QStringList links = selectedLinks();
    if (!links.isEmpty())
        services_.platform.clipboard->setText(links.join(u'\n'));
}

void TfrmHistory::btnOpenFileClick()
{
    if (const QTreeWidgetItem *item = lvHistory_->currentItem())
        services_.OpenWithShell(item->data(0, FileRole).toString());
}

void TfrmHistory::btnOpenLinkClick()
{
    // A line may hold several links; the first one is opened.
    const QStringList links = selectedLinks();
    if (!links.isEmpty())
        services_.OpenWithShell(links.first().section(u'\n', 0, 0));
}

void TfrmHistory::btnRetryClick()
{
    if (const qint64 row = selectedRow())
        services_.publisher.retry(row);
}

void TfrmHistory::btnRemoveClick(bool ask)
{
    const qint64 row = selectedRow();
    if (!row)
        return;
    if (ask
        && QMessageBox::question(this, windowTitle(), TextConstant("TEXT_HS_REMOVEASK"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        return;
    services_.publisher.removeFromTarget(row);
}

void TfrmHistory::btnForgetClick()
{
    if (const qint64 snapshot = selectedSnapshot())
        services_.publisher.forget(snapshot);
    Refresh();
}

} // namespace pictorum
