#pragma once
// The splash window shown while the windows are created: an endless gauge
// and a short text saying what is being made.
#include <QDialog>

class QLabel;
class QProgressBar;

namespace pictorum {

class TfrmLoader : public QDialog {
    Q_OBJECT
public:
    // mainCaption: the main window's caption, which the splash repeats.
    explicit TfrmLoader(const QString &mainCaption, QWidget *parent = nullptr);

    // The caption again from the main window's caption and the current
    // language's TEXT_LOADING.
    void composeCaption();

    // Shows text under the gauge and lets it paint at once.
    void setProgressText(const QString &text);
    QString progressText() const;

private:
    QString mainCaption_;
    QProgressBar *SkinAnimateGauge_ = nullptr;
    QLabel *ProgressText_ = nullptr;
};

} // namespace pictorum
