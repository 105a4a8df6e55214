#pragma once
// The update dialog: the running and the offered version, the check button,
// the automatic-check box and the download progress. The check itself is
// the services' UpdateChecker; this window shows what it reports.
#include "update/update_checker.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace pictorum {

class Services;
class TfrmLoader;

class TfrmUpdate : public QDialog {
    Q_OBJECT
public:
    // loader: the splash window during start-up, else null.
    TfrmUpdate(Services &services, TfrmLoader *loader, QWidget *parent = nullptr);

    void CheckForUpdate();
    void btnCheck4UpdateClick();
    void chkUpdateAutoClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate(TfrmLoader *loader);
    void composeTexts();
    void HTTPWorkBegin(qint64 total);
    void HTTPWork(qint64 received);
    void HTTPWorkEnd();
    void checkFinished(UpdateOutcome outcome, const QString &detail);
    void EndProgram();

    Services &services_;
    QString offeredVersion_; // empty until a reply had two fields

    QLabel *VersionLabel_ = nullptr;
    QLabel *NewVersionLabel_ = nullptr;
    QPushButton *btnCheck4Update_ = nullptr;
    QCheckBox *chkUpdateAuto_ = nullptr;
    QLabel *HTTPStatusLabel_ = nullptr;
    // Why a downloaded build was refused after its signature checked.
    QLabel *RefusedLabel_ = nullptr;
    QLabel *PackageManagedLabel_ = nullptr;
    QProgressBar *SkinGauge_ = nullptr;
    QProgressBar *SkinAnimateGauge_ = nullptr;
};

} // namespace pictorum
