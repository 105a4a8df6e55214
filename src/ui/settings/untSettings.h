#pragma once
// The settings dialog: every option of the program on five tabs, one unit
// per page, each control writing its key the moment it changes. Every load
// applies the stored skin and brings the video device group and the web
// server page into line with the store.
#include "ui/settings/untHotKeysGroup.h"
#include "ui/settings/untSettingsBinders.h"

#include <QDialog>
#include <QPointer>

class QFileDialog;
class QTabWidget;

namespace pictorum {

class Services;
class TCapturePage;
class TfrmLoader;
class TMainPage;
class TWebServerPage;

class TfrmSettings : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 739;
    static constexpr int kClientHeight = 440;

    // loader: the splash window during start-up, else null.
    TfrmSettings(Services &services, TfrmLoader *loader, QWidget *parent = nullptr);
    ~TfrmSettings() override;

    void setSelectors(const SettingsSelectors &selectors);

    // The load procedure: at creation, after a folder was chosen, on
    // "закрыть" and after a language change.
    void FormCreate();
    void FormDestroy();
    void btnCloseClick();

    // The snapshot folder dialog of the page "Основные".
    QFileDialog &folderDialog() const;

public slots:
    // Escape and the window manager's close go through "закрыть".
    void reject() override;

private:
    void buildWindow();
    // Widens the dialog when its tabs need more than kClientWidth (the
    // titles of a language or a skin's font), so every tab shows on the bar.
    void fitTabs();
    // A check box reloaded runs its click as well (SettingsBinder::reload).
    void reload(std::initializer_list<const char *> controls);

    Services &services_;
    QPointer<TfrmLoader> loader_;
    SettingsBinder binder_;
    bool destroyed_ = false;

    QTabWidget *PageControl_ = nullptr;
    TMainPage *mainPage_ = nullptr;
    TCapturePage *capturePage_ = nullptr;
    TWebServerPage *webServerPage_ = nullptr;
};

} // namespace pictorum
