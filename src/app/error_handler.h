#pragma once
// The last line against an exception that escapes an event handler: it is
// reported (stderr, then the reporter, e.g. an error balloon) and the event
// loop goes on, instead of the exception ending the program.
#include <QApplication>
#include <QString>
#include <functional>

namespace pictorum {

class ErrorHandler {
public:
    using Reporter = std::function<void(const QString &message)>;

    // Where a caught error is shown besides stderr; called later from the
    // event loop, never inside the failing handler. None until set.
    void setReporter(Reporter reporter) { reporter_ = std::move(reporter); }

    // Runs deliver; an exception it throws is reported and false returned.
    bool deliver(const std::function<bool()> &deliver);

    int caught() const { return caught_; }

private:
    void report(const QString &message);

    Reporter reporter_;
    int caught_ = 0;
    bool reportQueued_ = false;
};

// The program's application object: every event goes through the handler.
class PictorumApplication : public QApplication {
public:
    PictorumApplication(int &argc, char **argv) : QApplication(argc, argv) {}
    bool notify(QObject *receiver, QEvent *event) override;
    ErrorHandler &errors() { return errors_; }

private:
    ErrorHandler errors_;
};

} // namespace pictorum
