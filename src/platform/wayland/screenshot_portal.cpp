#include "platform/wayland/screenshot_portal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <atomic>

namespace pictorum {

namespace {

constexpr char kService[] = "org.freedesktop.portal.Desktop";
constexpr char kPath[] = "/org/freedesktop/portal/desktop";

// Receives the Request's Response signal on the waiting thread.
class ResponseWaiter : public QObject {
    Q_OBJECT
public:
    bool answered = false;
    uint response = 2;
    QVariantMap results;
    QEventLoop loop;

public slots:
    void onResponse(uint code, const QVariantMap &values)
    {
        answered = true;
        response = code;
        results = values;
        loop.quit();
    }
};

QString nextToken()
{
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("pictorum%1").arg(++counter);
}

// The address as the environment gives it now: the library behind the
// bus types reads it once per process.
QDBusConnection sessionBus(const QString &name)
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    return address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                             : QDBusConnection::connectToBus(address, name);
}

} // namespace

PortalShot ScreenshotPortal::take()
{
    // A connection of this call's own: the waiting thread may be any thread.
    const QString name = QStringLiteral("pictorum-portal-") + nextToken();
    struct Bus {
        QDBusConnection connection;
        QString name;
        ~Bus() { QDBusConnection::disconnectFromBus(name); }
    } bus{sessionBus(name), name};
    if (!bus.connection.isConnected())
        return {{}, QStringLiteral("no session bus: ") + bus.connection.lastError().message()};

    // The Request's path is known before the call, so no answer can come
    // before the subscription.
    const QString token = nextToken();
    QString sender = bus.connection.baseService().mid(1);
    sender.replace(u'.', u'_');
    const QString requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    ResponseWaiter waiter;
    if (!bus.connection.connect(QString::fromLatin1(kService), requestPath,
                                QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                                &waiter, SLOT(onResponse(uint, QVariantMap))))
        return {{}, QStringLiteral("cannot watch the portal's answer")};

    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QStringLiteral("org.freedesktop.portal.Screenshot"),
                                                       QStringLiteral("Screenshot"));
    call << QString() << QVariantMap{{QStringLiteral("handle_token"), token},
                                     {QStringLiteral("interactive"), false},
                                     {QStringLiteral("modal"), false}};
    const QDBusMessage reply = bus.connection.call(call, QDBus::Block, timeoutMs_);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
            || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface")
            || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
            return {{}, QStringLiteral("no screenshot portal on this desktop")};
        return {{}, QStringLiteral("the screenshot portal failed: ") + reply.errorMessage()};
    }

    if (!waiter.answered) {
        QTimer::singleShot(timeoutMs_, &waiter.loop, &QEventLoop::quit);
        waiter.loop.exec();
    }
    if (!waiter.answered)
        return {{}, QStringLiteral("the screenshot portal gave no answer in %1 s").arg(timeoutMs_ / 1000)};
    if (waiter.response != 0)
        return {{}, waiter.response == 1 ? QStringLiteral("the screenshot was cancelled")
                                         : QStringLiteral("the screenshot portal refused")};
    const QUrl uri(waiter.results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile())
        return {{}, QStringLiteral("the screenshot portal named no local file")};
    return {uri.toLocalFile(), {}};
}

} // namespace pictorum

#include "screenshot_portal.moc"
