#pragma once
// The page "Вэб-сервер" of the settings dialog: the master switch, the
// port, the password, "only this computer", the line that says why the
// server did not start or that it runs without a password, and the four
// path switches with their links.
#include <QString>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace pictorum {

class Services;

class TWebServerPage : public QWidget {
    Q_OBJECT
public:
    TWebServerPage(Services &services, QWidget *parent = nullptr);
    ~TWebServerPage() override;
    // Sets the controls from the store; starts or stops the server to match.
    void load();

    QCheckBox *WebServerEnabled;
    QSpinBox *WebServerPort;
    QLineEdit *WebServerPassword;
    QCheckBox *WebServerLocalOnly;
    // Why the last start failed, else the warning while it listens with no
    // password; hidden otherwise.
    QLabel *WebServerStatus;
    QCheckBox *WebServerDesktop;
    QCheckBox *WebServerDevice;
    QCheckBox *WebServerActiveWindow;
    QCheckBox *WebServerAnyWindow;
    QLabel *WebServerPathDesktop;
    QLabel *WebServerPathDevice;
    QLabel *WebServerPathActiveWindow;
    QLabel *WebServerPathAnyWindow;

    // A port typed is applied when the field is left, Enter is pressed, or
    // after this long without typing: not at each key.
    static constexpr int kPortSettleMilliseconds = 1000;

    void WebServerEnabledClick();
    // Applies the port field: stores it and restarts a running server there.
    void WebServerPortChange(const QString &text);
    void WebServerDesktopClick();
    void WebServerDeviceClick();
    void WebServerActiveWindowClick();
    void WebServerAnyWindowClick();
    void WebServerPasswordChange();
    void WebServerLocalOnlyClick();

private:
    void rebuildLinks();
    // The server as the store and the fields say: on the port field's
    // port, bound as "only this computer" says, running when Enabled.
    void applyServerState();
    // After a failed start or stop: the store and the box follow the server.
    void settleOnServerState();
    void showStatus();

    Services &services_;
    QTimer portSettle_;
    QString startError_;
    bool settling_ = false;
};

} // namespace pictorum
