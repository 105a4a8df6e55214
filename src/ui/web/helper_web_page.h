#pragma once
// A web page whose engine runs in the helper process pictorum-web
// (webengine/web_helper.h). Its view here is a stand-in: its size and
// whether it is shown go to the helper's view, which draws the page off the
// screen; a view someone looks at (WebHostOptions::LookedAt) shows the
// helper's pictures of the page and hands the clicks on to it. The helper
// starts with the page and ends with it. A helper that ends or stops
// answering while something is asked of it is ended, said on stderr and
// reported through setEngineLost.
#include "webengine/web_page.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class QProcess;

namespace pictorum {

class FrameChannel;

class HelperWebPage final : public QObject, public WebPage {
    Q_OBJECT
public:
    // Starts helper (an executable path) for a page under parent; null when
    // it cannot be started at all.
    static std::unique_ptr<HelperWebPage> start(const QString &helper, QWidget *parent);
    ~HelperWebPage() override;

    QWidget *widget() override;
    void load(const QUrl &url) override;
    QUrl url() const override { return url_; }
    void setLoadStarted(std::function<void(const QUrl &)> handler) override { loadStarted_ = std::move(handler); }
    void setLoadFinished(std::function<void(bool)> handler) override { loadFinished_ = std::move(handler); }
    QString loadError() const override { return loadError_; }
    void runJavaScript(const QString &script, std::function<void(const QVariant &)> result) override;
    void setHostOptions(const WebHostOptions &options) override;
    void setEngineLost(std::function<void()> handler) override { engineLost_ = std::move(handler); }
    void stop() override;
    void renderViewport(int bandLimit, std::function<void(const QImage &)> done) override;

    // The helper's process id (0 once it is gone).
    qint64 processId() const;
    // A helper silent for this long while an answer is due is given up; 15 s unless changed.
    void setAnswerTimeLimit(int ms) { answerLimitMs_ = ms; }
    // The last picture the helper sent of a looked-at view.
    const QImage &picture() const { return picture_; }

private:
    class View;
    HelperWebPage(QProcess *process, int fd, QWidget *parent);

    void received(const QByteArray &frame);
    void send(int kind, const QVariantList &arguments = {});
    void viewChanged(bool visible);
    void lose(const char *why);
    bool awaiting() const;
    void watch();
    void check();

    std::unique_ptr<QProcess> process_;
    std::unique_ptr<FrameChannel> channel_;
    QPointer<View> view_;
    QUrl url_;
    QString loadError_;
    std::function<void(const QUrl &)> loadStarted_;
    std::function<void(bool)> loadFinished_;
    std::function<void()> engineLost_;
    QHash<int, std::function<void(const QVariant &)>> scripts_;
    std::function<void(const QImage &)> render_;
    int renderId_ = 0;
    int nextId_ = 0;
    bool ready_ = false;
    bool loading_ = false;
    bool lost_ = false;
    QMenu *popupMenu_ = nullptr;
    QImage picture_;
    bool lookedAt_ = false;
    QSize sentSize_;
    bool sentVisible_ = false;
    QElapsedTimer heard_;
    QTimer watchdog_;
    int answerLimitMs_ = 15000;
};

// A page in the helper found by FindWebHelper(); null without it (the
// browser package is not installed).
std::unique_ptr<WebPage> CreateHelperWebPage(QWidget *parent);

} // namespace pictorum
