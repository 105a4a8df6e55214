#pragma once
// One website capture after another, apart from the window that asks for
// them: the address is loaded in a page laid out at the viewport the
// settings give, the page is drawn once it has loaded, then cut, scaled and
// stored, into the program (the next snapshot, pending for the next tick)
// or into a file. The dialog drives it (start, the page's options) and
// follows it (state, log rows, the end of each capture); the window the
// page's view sits in is the dialog's (Host).
#include "webcapture/capture_pipeline.h"

#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class QImage;
class QUrl;

namespace pictorum {

class WebPage;

class WebCaptureSession : public QObject {
    Q_OBJECT
public:
    // Starting: the page was asked to load, no navigation has begun yet.
    // Loading and Capturing keep a capture from being started or closed.
    enum class State { Idle, Starting, Loading, Capturing };
    Q_ENUM(State)

    // What the window around the page does for the session.
    class Host {
    public:
        virtual ~Host() = default;
        // A new page whose view lies in a window of the host's; null
        // without the browser engine.
        virtual std::unique_ptr<WebPage> createPage() = 0;
        // Lays the page's view out at viewport and shows it where no one sees it.
        virtual void showPage(QSize viewport) = 0;
        // The view is not drawn any more (the engine may drop its tiles).
        virtual void hidePage() = 0;
        // The page has gone; what held its view may go too.
        virtual void pageReleased() = 0;
        // The file a capture into a file is written to; empty: cancelled.
        virtual QString chooseFile() = 0;
    };

    // Where a capture into the program goes: the namer's next name, which
    // setPending records before the file is written and withdrawPending
    // takes back when the write fails.
    struct Snapshots {
        JpegEncoder &encoder;
        SnapshotNamer &namer;
        std::function<void(const QString &)> setPending;
        std::function<void()> withdrawPending;
    };

    WebCaptureSession(const SettingsStore &settings, Snapshots snapshots, Host &host);
    ~WebCaptureSession() override;

    State state() const { return state_; }
    // The page, made at the first capture (null before and without the
    // engine); it goes with releasePage().
    WebPage *page() const { return page_.get(); }

    // The browser frame and scroll bars a new page gets.
    void setPageFrame(bool border, bool scrollBars);
    // A page that has not completed after this long is given up; 60 s unless changed.
    void setLoadTimeLimit(int ms) { loadTimeLimitMs_ = ms; }
    // The tallest band drawn at once; 0: what the graphics stack allows.
    void setBandLimit(int rows) { bandLimit_ = rows; }

    // Starts a capture of address into a file or into the program; the
    // height mode is the caller's, the other settings are read now. An
    // address without a scheme gets "http://", as a browser's address bar
    // does. Only http and https pages are captured: anything else is refused
    // with a log row; it, or no browser engine, ends the capture at once,
    // not completed. Ignored while a page is loading or being captured. An
    // engine that goes away (its process ended or stopped answering) ends
    // the capture, not completed, with a log row, and takes the page with it.
    void start(const QString &address, bool toFile, bool autoHeight);

    // Makes the page ahead of a capture, so that its engine has started
    // when the capture does; nothing without the engine.
    void preparePage() { ensurePage(); }

    // The address start() loads for what the user typed: trimmed, "http://"
    // in front when it names no scheme ("localhost:8001", "example.com/a").
    static QUrl WebAddressOf(const QString &typed);

    // Lets the page go unless a capture is under way; the next capture
    // makes a new one.
    void releasePage();

signals:
    void stateChanged(WebCaptureSession::State state);
    // A navigation began: the log starts again.
    void logCleared();
    // A row of the log, the key of its text constant; detail fills its %1.
    void logRow(const char *key, const QString &detail = QString());
    // The page got no answer at all (refused, no such host, no answer in
    // time): nothing was drawn or stored. Comes after finished().
    void noAnswer(const QString &address, const QString &reason);
    // A capture has ended. completed: it ran to its end, as opposed to not
    // starting, failing or being given up; file: the file written, empty
    // when none was.
    void finished(bool completed, const QString &file);

private:
    bool ensurePage();
    void setState(State state);
    void WebBrowserBeforeNavigate2(const QUrl &url);
    void WebBrowserDocumentComplete();
    void HideScrollBarsAndBorder();
    void RenderWebSiteScreenshot(const QImage &render);
    // Writes the picture where the capture goes; the file written, empty
    // when the user cancelled the choice of a file.
    QString savePicture(const Bitmap &picture);
    void end(bool completed, const QString &file);
    void endWithoutAnswer(const QString &reason);
    void loadTimedOut();
    void engineLost();

    const SettingsStore &settings_;
    Snapshots snapshots_;
    Host &host_;
    State state_ = State::Idle;
    bool toFile_ = false;
    CaptureSettings capture_;
    bool border_ = false;
    bool scrollBars_ = false;
    int loadTimeLimitMs_ = 60000;
    // The document's full height, as the page said before it was drawn.
    int documentHeight_ = 0;
    QString address_;
    int bandLimit_ = 0;
    QTimer loadTimer_;
    std::unique_ptr<WebPage> page_;
};

} // namespace pictorum
