#include "ui/settings/untCapturePage.h"

#include "ui/settings/untHotKeysGroup.h"
#include "ui/settings/untSettingsBinders.h"
#include "ui/settings/untSettingsControls.h"
#include "ui/video/untVideoDevices.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pictorum {

TCapturePage::TCapturePage(Services &services, SettingsBinder &binder, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabCapture"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);

    auto *methods = namedGroup(QStringLiteral(" Основные методы захвата изображения:  "), "MethodsGroup", this);
    auto *methodsLayout = new QVBoxLayout(methods);
    methodsLayout->setContentsMargins(8, 4, 8, 6);
    auto *clipboard = named(
        new TWrapCheckBox(QStringLiteral("отслеживать буфер обмена на наличие в нем изображений, например "
                                         "сделанных клавишей Print Screen или скопированных в графическом "
                                         "редакторе"),
                          methods),
        "methodClipboard");
    binder.bind(clipboard, keys::MethodsClipBoard);
    methodsLayout->addWidget(clipboard);
    layout->addWidget(methods);

    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    videoGroup_ = new TVideoDevicesGroup(services, this);
    // The video group as wide as its captions want, the fields the rest;
    // in a tight font the captions wrap.
    row->addWidget(videoGroup_);
    hotKeys_ = new THotKeysGroup(services, binder, this);
    row->addWidget(hotKeys_, 1);
    layout->addLayout(row, 1);
}

} // namespace pictorum
