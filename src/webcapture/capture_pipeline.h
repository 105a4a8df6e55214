#pragma once
// The steps of a website capture after the page is drawn, apart from the
// dialog: the settings it reads, the height and scale steps with their log
// rows, and the two ways the picture is stored.
#include "platform/types.h"
#include <QSize>
#include <QString>
#include <functional>

namespace pictorum {

class JpegEncoder;
class SettingsStore;
class SnapshotNamer;

struct CaptureSettings {
    // The browser's size: the page is laid out in it and drawn once.
    QSize viewport;
    bool autoHeight = true;
    bool scale = false;
    int scaleType = 2;
    QSize scaleBox;
};

// The settings as they are in the store now; the height mode comes from
// the dialog. Sizes are brought into the fields' ranges.
CaptureSettings ReadCaptureSettings(const SettingsStore &settings, bool autoHeight);

// The picture made of a render: the height detected (automatic height),
// then stretched to the target size (scaling on). log gets the key of each
// row at its moment; betweenRows is called during the height scan. Throws
// std::domain_error when the target size cannot be computed.
Bitmap ProcessRender(const Bitmap &render, const CaptureSettings &settings,
                     const std::function<void(const char *key)> &log,
                     const std::function<void()> &betweenRows = {});

// Into the program: the next snapshot name, recorded as the pending snapshot
// before the file is written. When the write fails, the pending snapshot is
// withdrawn, no partial file stays and SnapshotWriteError is thrown.
QString StoreCaptureAsSnapshot(JpegEncoder &encoder, SnapshotNamer &namer, const Bitmap &picture,
                               const std::function<void(const QString &)> &setPending,
                               const std::function<void()> &withdrawPending);

// Into a file the user chose (replacing it): the old file stays as it was
// unless the whole new one could be written. Throws SnapshotWriteError.
void SaveCaptureToFile(JpegEncoder &encoder, const Bitmap &picture, const QString &path);

} // namespace pictorum
