#pragma once
// The page "Свои загрузчики" of the settings dialog: the custom uploaders
// (.sxcu files) of the uploaders' folder, each switched on or off, a file
// that cannot be used shown with why, and a file added from anywhere
// (copied into the folder once it reads well).
#include <QString>
#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace pictorum {

class SettingsStore;

class TUploadersPage : public QWidget {
    Q_OBJECT
public:
    TUploadersPage(SettingsStore &store, QString folder, QWidget *parent = nullptr);

    // Reads the folder again and shows each file, checked as stored.
    void load();
    // Copies file into the folder, switched on; false with the reason
    // shown when it cannot be used or copied.
    bool addFile(const QString &file);
    QString statusText() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void btnAddUploaderClick();
    void itemChanged(QListWidgetItem *item);

    SettingsStore &store_;
    QString folder_;
    QListWidget *list_ = nullptr;
    QLabel *status_ = nullptr;
};

} // namespace pictorum
