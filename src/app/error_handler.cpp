#include "app/error_handler.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <exception>

namespace pictorum {

bool ErrorHandler::deliver(const std::function<bool()> &deliver)
{
    try {
        return deliver();
    } catch (const std::exception &error) {
        report(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        report(QStringLiteral("unknown exception"));
    }
    return false;
}

void ErrorHandler::report(const QString &message)
{
    ++caught_;
    std::fprintf(stderr, "pictorum: error: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    // One visible report at a time: a handler failing on every event must
    // not bury the desktop in balloons.
    if (!reporter_ || reportQueued_ || !QCoreApplication::instance())
        return;
    reportQueued_ = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [this, message] {
        reportQueued_ = false;
        try {
            if (reporter_)
                reporter_(message);
        } catch (...) {
            // The reporter itself failed; stderr has the message already.
        }
    });
}

bool PictorumApplication::notify(QObject *receiver, QEvent *event)
{
    return errors_.deliver([&] { return QApplication::notify(receiver, event); });
}

} // namespace pictorum
