#pragma once
// The seam between the trigger loop and publishing: the output stage of one
// tick runs asynchronously and reports when it is over.
#include <QString>
#include <functional>

namespace pictorum {

class IOutputStage {
public:
    virtual ~IOutputStage() = default;
    // Clears the links list, publishes the file (FTP, web services) and puts
    // the links on the clipboard. done() is called on the UI thread once the
    // stage is over, also after a failure; the loop enables its timer then.
    // snapshotCounter is the number in the file's name.
    virtual void publish(const QString &snapshotFile, int snapshotCounter,
                         std::function<void()> done) = 0;
};

} // namespace pictorum
