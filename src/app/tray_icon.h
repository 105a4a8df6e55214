#pragma once
// The tray presence: a QSystemTrayIcon with hint, menu, click signal,
// balloons and an icon animation that cycles through a list of icons.
#include "platform/tray.h"
#include <QIcon>
#include <QList>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

class QMenu;

namespace pictorum {

class TrayIcon : public QObject, public ITrayNotifier {
    Q_OBJECT
public:
    static constexpr int kBalloonMilliseconds = 10000;
    static constexpr int kAnimationMilliseconds = 500;
    // What the tray keeps of a balloon's title and text.
    static constexpr int kMaxTitleLength = 63;
    static constexpr int kMaxTextLength = 255;

    struct Balloon {
        QString title;
        QString text;
        BalloonIcon icon = BalloonIcon::Information;
    };

    // icons: the animation frames; the first is the resting icon.
    TrayIcon(QList<QIcon> icons, QObject *parent = nullptr);

    void showBalloon(const QString &title, const QString &text, BalloonIcon icon) override;
    void setAnimated(bool on) override;

    void setToolTip(const QString &hint);
    void setContextMenu(QMenu *menu);
    void setVisible(bool visible);
    bool isVisible() const;
    bool isAnimated() const { return animation_.isActive(); }
    // The balloon shown last, as it was handed to the tray.
    const Balloon &lastBalloon() const { return lastBalloon_; }
    QSystemTrayIcon &icon() { return icon_; }

signals:
    // A left click (or a double click) on the icon.
    void clicked();

private:
    void nextFrame();

    QSystemTrayIcon icon_;
    QList<QIcon> frames_;
    int frame_ = 0;
    QTimer animation_;
    Balloon lastBalloon_;
};

} // namespace pictorum
