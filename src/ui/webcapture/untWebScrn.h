#pragma once
// The website capture dialog: the address, the page size and the rescale
// wanted, and the two captures, into the program (the next snapshot, which
// the next tick publishes) and into a file. Every option is stored the
// moment it changes; the capture itself is the session's, the window that
// holds the browser page the dialog's.
#include "ui/settings/untSettingsBinders.h"
#include "webcapture/capture_session.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QFileDialog;
class QFrame;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace pictorum {

class Services;

class TfrmWebScrn : public QDialog, private WebCaptureSession::Host {
    Q_OBJECT
public:
    explicit TfrmWebScrn(Services &services, QWidget *parent = nullptr);
    ~TfrmWebScrn() override;

    WebCaptureSession &session() { return session_; }

    void reject() override;

    // Controls, named as the rest of the program and the language files know them.
    QLineEdit *WebSiteURL;
    QProgressBar *SkinAnimateGauge;
    QPushButton *btnMakeWebSiteScreenshot;
    QPushButton *btnMakeWebSiteScreenshotFile;
    QCheckBox *show3Dborder;
    QCheckBox *showScrollBars;
    QSpinBox *WebSiteWidth;
    QRadioButton *WebSiteHeightManual;
    QSpinBox *WebSiteHeight;
    QRadioButton *WebSiteHeightAuto;
    QSpinBox *WebSiteHeightAutoThreshold;
    QCheckBox *ImageScale;
    QSpinBox *ImageScaleWidth;
    QSpinBox *ImageScaleHeight;
    QRadioButton *ImageScaleType1;
    QRadioButton *ImageScaleType2;
    QRadioButton *ImageScaleType3;
    QTableWidget *Log;
    QFileDialog *SavePictureDialog;

    // Set by the starting button: true into a file, false into the program.
    bool ScreenshotToFile = false;

signals:
    // A capture has ended, stored (file: the file written) or not (file empty).
    void captureFinished(const QString &file);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    // The log's column titles in the current language.
    void showLogHeaders();
    void bindOptions();
    void FormCreate();
    bool FormCloseQuery() const;

    void btnMakeWebSiteScreenshotClick();
    void btnMakeWebSiteScreenshotFileClick();
    void startCapture(bool toFile);
    void optionChanged(QWidget *control);
    void heightModeClick();

    void showState(WebCaptureSession::State state);
    void addLogRow(const char *key, const QString &detail);
    // No answer from the site: the user hears of it, not only the log.
    void showNoAnswer(const QString &address, const QString &reason);
    void captureEnded(bool completed, const QString &file);

    // The session's page sits in a window of its own, off the screen.
    std::unique_ptr<WebPage> createPage() override;
    void showPage(QSize viewport) override;
    void hidePage() override;
    void pageReleased() override;
    QString chooseFile() override;

    Services &services_;
    SettingsBinder binder_;
    RadioGroupBinder heightMode_;
    RadioGroupBinder scaleType_;
    // Declared before the session, so the page goes before the window it sits in.
    std::unique_ptr<QFrame> browserWindow_;
    WebCaptureSession session_;
};

} // namespace pictorum
