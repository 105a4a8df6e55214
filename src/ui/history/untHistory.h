#pragma once
// The window "История": every snapshot of the history, newest first, with
// its thumbnail, time and file, and below it each target with its outcome
// and links. Copies a link, opens the file or the link, retries a failed
// target, deletes a copy from a target that can, takes a snapshot out of the
// history. The publisher does the work; the window shows it.
#include <QDialog>
#include <QTimer>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace pictorum {

class Services;

class TfrmHistory : public QDialog {
    Q_OBJECT
public:
    explicit TfrmHistory(Services &services, QWidget *parent = nullptr);

    // Builds the list again from the history (also when it changed).
    void Refresh();

    // The actions on the selected row (a snapshot or one of its targets).
    void btnCopyLinkClick();
    void btnOpenFileClick();
    void btnOpenLinkClick();
    void btnRetryClick();
    // ask: whether to ask before deleting from the server.
    void btnRemoveClick(bool ask = true);
    void btnForgetClick();

    QTreeWidget *list() const { return lvHistory_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildWindow();
    void updateButtons();
    // The selected snapshot's id, and its target row's id (0 for the snapshot itself).
    qint64 selectedSnapshot() const;
    qint64 selectedRow() const;
    QStringList selectedLinks() const;

    Services &services_;
    QTreeWidget *lvHistory_ = nullptr;
    QLabel *lblNotRecording_ = nullptr;
    QPushButton *btnCopyLink_ = nullptr;
    QPushButton *btnOpenFile_ = nullptr;
    QPushButton *btnOpenLink_ = nullptr;
    QPushButton *btnRetry_ = nullptr;
    QPushButton *btnRemove_ = nullptr;
    QPushButton *btnForget_ = nullptr;
    // Many changes in a row are shown once.
    QTimer refresh_;
};

} // namespace pictorum
