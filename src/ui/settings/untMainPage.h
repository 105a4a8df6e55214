#pragma once
// The page "Основные" of the settings dialog: the snapshot folder and the
// two switches of the start.
#include <QWidget>

class QFileDialog;

namespace pictorum {

class Services;
class SettingsBinder;

class TMainPage : public QWidget {
    Q_OBJECT
public:
    TMainPage(Services &services, SettingsBinder &binder, QWidget *parent = nullptr);

    // "..." beside the snapshot folder: the folder dialog, then the folder stored.
    void SpeedButton1Click();

    // The snapshot folder dialog (a save-file dialog), built when first
    // needed: a file dialog watches the folder it shows. Exposed so the
    // folder can be chosen without a person.
    QFileDialog &folderDialog();
    // Its title, now or whenever it is built.
    void setFolderDialogTitle(const QString &title);

signals:
    // A new snapshot folder is stored.
    void folderChosen();

private:
    // Brings the autostart entry into line with Main/AutoStart.
    void applyAutostart();

    Services &services_;
    QFileDialog *folderDialog_ = nullptr;
    QString folderDialogTitle_;
};

} // namespace pictorum
