#pragma once
// The steps of a website capture after the page is drawn, apart from the
// dialog: the settings it reads, the height and scale steps with their log
// rows, and the two ways the picture is stored.
#include "platform/types.h"
#include "webcapture/capture_image.h"
#include <QSize>
#include <QString>
#include <functional>

namespace pictorum {

class JpegEncoder;
class SettingsStore;
class SnapshotNamer;

struct CaptureSettings {
    // The browser's size: the page is laid out in its room inside the frame
    // and drawn once.
    QSize viewport;
    bool autoHeight = true;
    bool scale = false;
    int scaleType = 2;
    QSize scaleBox;
    // What the browser frame draws around the page.
    BrowserFrame frame;
};

// The settings as they are in the store now; the height mode comes from
// the dialog. Sizes are brought into the fields' ranges.
CaptureSettings ReadCaptureSettings(const SettingsStore &settings, bool autoHeight);

// The picture made of a render of the page's room: the height detected on
// the page's own pixels (automatic height), the browser frame drawn around
// it, then stretched to the target size (scaling on). log gets the key of
// each row at its moment; betweenRows is called during the height scan;
// documentHeight is the whole document's, for the scroll bar. Throws
// std::domain_error when the target size cannot be computed.
Bitmap ProcessRender(const Bitmap &render, const CaptureSettings &settings,
                     const std::function<void(const char *key)> &log,
                     const std::function<void()> &betweenRows = {}, int documentHeight = 0);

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
