#pragma once
// The page "S3" of the settings dialog: the bucket a snapshot goes to after
// the image hosts (address, region, bucket, object name, keys, address style,
// access, the link) and a check that puts and deletes a small object.
#include <QWidget>

class QLabel;
class QPushButton;

namespace pictorum {

class SettingsBinder;
class SettingsStore;
struct S3Result;

class TS3Page : public QWidget {
    Q_OBJECT
public:
    TS3Page(SettingsStore &store, SettingsBinder &binder, QWidget *parent = nullptr);

    // Checks the stored settings off the UI thread; the answer shows beside
    // the button and checkFinished() follows.
    void btnS3TestClick();
    QString checkText() const;

signals:
    void checkFinished(bool ok);

private:
    void showCheck(const S3Result &result);

    SettingsStore &store_;
    QPushButton *btnS3Test_ = nullptr;
    QLabel *lblS3Test_ = nullptr;
};

} // namespace pictorum
