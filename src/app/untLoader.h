#pragma once
// The splash window shown while the windows are created: an endless gauge
// and a short text saying what is being made.
#include <QDialog>

class QLabel;
class QProgressBar;

namespace pictorum {

class TfrmMain;

class TfrmLoader : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLoader(TfrmMain &frmMain, QWidget *parent = nullptr);

    // Shows text under the gauge and lets it paint at once.
    void setProgressText(const QString &text);
    QString progressText() const;

private:
    TfrmMain &frmMain_;
    QProgressBar *SkinAnimateGauge_ = nullptr;
    QLabel *ProgressText_ = nullptr;
};

} // namespace pictorum
