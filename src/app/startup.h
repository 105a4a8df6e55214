#pragma once
// What the program does before any window exists: the update switches of
// the command line and the names of the single-instance lock.
#include <QString>
#include <QStringList>
#include <chrono>
#include <stdexcept>

namespace pictorum {

class IInstanceLock;
class IShell;

inline constexpr char kInstanceLockName[] = "PICTORUM_memory_lock";

// Exit codes of the program.
enum ExitCode : int {
    ExitNormal = 0,
    ExitHandOverFailed = 1,   // "/updatestart" could not finish; the old program is not restarted
    ExitUsage = 2,            // an unknown switch or a wrong value
    ExitGrabNotDelivered = 3, // "--grab": no running copy took the request
    ExitGrabFailed = 4,       // "--grab --wait": the grab gave no picture
    ExitStoreFailed = 5,      // "--grab --wait": the snapshot could not be stored
    ExitUploadFailed = 6,     // "--grab --wait": stored, but an upload failed
    ExitAlreadyRunning = 7,   // another copy holds the lock on this display
};

// The full path of the running executable: the kernel's record of the
// running file (symlinks resolved), else argument 0 made absolute.
QString RunningExecutablePath(const QString &argument0);

struct UpdateSwitch {
    enum Kind { None, Start, Clean };
    Kind kind = None;
    QString name; // argument 2 without surrounding blanks, never empty for Start/Clean
};

// Reads "/updatestart" name and "/updateclean" name (exact letter case, a
// non-blank name); anything else is None.
UpdateSwitch ParseUpdateSwitch(const QStringList &arguments);

class HandOverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HandOver {
    QString runningExecutable; // the update copy that runs now
    QString name;              // file name of the program to replace
    IShell &shell;
    IInstanceLock &lock;       // probes whether the old copy has ended
    QString lockName = QString::fromLatin1(kInstanceLockName);
    std::chrono::milliseconds limit{30000};
    std::chrono::milliseconds pause{50};
};

// Replaces the program file called name in the program folder by the
// running file, in one rename (the folder always holds a whole program),
// and starts it with "/updateclean" and the running file's name once the
// old copy has let go of the single-instance lock (waiting up to the
// limit). Throws HandOverError or FileCopyError; the old program is then
// not restarted.
void FinishUpdate(const HandOver &handOver);

// Deletes the update copy called name in programFolder; failures are ignored.
void CleanUpAfterUpdate(const QString &programFolder, const QString &name);

// The message box shown by a second copy.
QString SecondCopyCaption();
QString SecondCopyText();

} // namespace pictorum
