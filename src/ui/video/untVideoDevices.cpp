#include "ui/video/untVideoDevices.h"

#include "app/services.h"
#include "video/device_list.h"
#include "ui/video/untDesktopPlayback.h"
#include "ui/video/untVideoPicture.h"
#include "ui/settings/untSettingsControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QVBoxLayout>

namespace pictorum {

TVideoDevicesGroup::TVideoDevicesGroup(Services &services, QWidget *parent)
    : QGroupBox(QStringLiteral(" Видеоустройства: "), parent),
      services_(services),
      controller_(services.videoDevices)
{
    setObjectName(QStringLiteral("VideoDevicesGroup"));

    // The list above the preview and the boxes beside it, as the Part places
    // them, but laid out: captions in other fonts and languages take the
    // room they need.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 4, 8, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);

    DeviceList_ = new QComboBox(this);
    DeviceList_->setObjectName(QStringLiteral("DeviceList"));
    DeviceList_->setEditable(false);
    DeviceList_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    grid->addWidget(DeviceList_, 0, 0, 1, 2);

    PreviewPanel_ = new QFrame(this);
    PreviewPanel_->setObjectName(QStringLiteral("PreviewPanel"));
    PreviewPanel_->setFrameStyle(QFrame::Box | QFrame::Plain);
    PreviewPanel_->setLineWidth(1);
    PreviewPanel_->setFixedSize(209, 169);
    VideoWindow_ = new TVideoPicture(PreviewPanel_);
    VideoWindow_->setObjectName(QStringLiteral("VideoWindow"));
    VideoWindow_->setGeometry(1, 1, 200, 160);
    VideoWindow_->setColored(controller_.colored());
    grid->addWidget(PreviewPanel_, 1, 0, Qt::AlignLeft | Qt::AlignTop);

    auto *boxes = new QVBoxLayout;
    boxes->setSpacing(4);
    auto checkBox = [this, boxes](const char *name, const QString &caption) {
        auto *box = new TWrapCheckBox(caption, this);
        box->setObjectName(QString::fromLatin1(name));
        box->installEventFilter(this);
        boxes->addWidget(box);
        return box;
    };
    DeviceEnabled_ = checkBox("DeviceEnabled", QStringLiteral("включить устройство"));
    DeviceStartDesktop_ = checkBox("DeviceStartDesktop", QStringLiteral("вывод на рабочий стол"));
    boxes->addStretch(1);
    DeviceColored_ = checkBox("DeviceColored", QStringLiteral("цветное изображение"));
    grid->addLayout(boxes, 1, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);

    // activated: only a pick by the user; a selection made in code does not
    // rebind the device.
    connect(DeviceList_, &QComboBox::activated, this, [this] { DeviceListChange(); });
    connect(DeviceEnabled_, &QCheckBox::clicked, this, [this] { DeviceEnabledClick(); });
    connect(DeviceStartDesktop_, &QCheckBox::clicked, this, [this] { DeviceStartDesktopClick(); });
    connect(DeviceColored_, &QCheckBox::clicked, this, [this] { DeviceColoredClick(); });

    connect(&controller_, &VideoDeviceController::frameArrived, this, &TVideoDevicesGroup::showFrame);
    connect(&controller_, &VideoDeviceController::desktopPlaybackChanged, this,
            &TVideoDevicesGroup::switchPlayback);
    connect(&controller_, &VideoDeviceController::coloredChanged, this, [this](bool colored) {
        VideoWindow_->setColored(colored);
        if (desktop_)
            desktop_->picture().setColored(colored);
    });
}

TVideoDevicesGroup::~TVideoDevicesGroup() = default;

void TVideoDevicesGroup::load()
{
    const SettingsStore &settings = services_.settings;
    DeviceList_->clear();
    const QStringList names = controller_.enumerate();
    for (int i = 0; i < names.size(); ++i)
        DeviceList_->addItem(names[i], i);
    // With no devices nothing is selected.
    DeviceList_->setCurrentIndex(restoredDeviceIndex(names, settings.read(keys::VideoDevicesSelected)));

    // Each box set from the store runs its handler, as a click would.
    DeviceColored_->setChecked(settings.read(keys::VideoDevicesColored));
    DeviceColoredClick();
    DeviceEnabled_->setChecked(settings.read(keys::VideoDevicesEnabled));
    DeviceEnabledClick();
    DeviceStartDesktop_->setChecked(settings.read(keys::VideoDevicesStartDesktop));
    DeviceStartDesktopClick();
    DeviceListChange();
}

void TVideoDevicesGroup::tearDown()
{
    controller_.tearDown();
    DeviceList_->clear();
}

void TVideoDevicesGroup::DeviceListChange()
{
    const int item = DeviceList_->currentIndex();
    if (item < 0)
        return;
    controller_.selectDevice(DeviceList_->itemData(item).toInt());
}

void TVideoDevicesGroup::DeviceEnabledClick()
{
    controller_.setEnabled(DeviceEnabled_->isChecked());
}

void TVideoDevicesGroup::DeviceStartDesktopClick()
{
    controller_.setStartDesktop(DeviceStartDesktop_->isChecked());
}

void TVideoDevicesGroup::DeviceColoredClick()
{
    controller_.setColored(DeviceColored_->isChecked());
}

void TVideoDevicesGroup::StartDevicePreview()
{
    controller_.startPreview();
}

bool TVideoDevicesGroup::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        if (watched == DeviceEnabled_)
            DeviceEnabledKeyDown();
        else if (watched == DeviceStartDesktop_)
            DeviceStartDesktopKeyDown();
        else if (watched == DeviceColored_)
            DeviceColoredKeyDown();
    }
    return QGroupBox::eventFilter(watched, event);
}

void TVideoDevicesGroup::showFrame(const QImage &frame)
{
    if (controller_.desktopPlayback() && desktop_) {
        desktop_->picture().setFrame(frame);
        VideoWindow_->setFrame(QImage());
    } else {
        VideoWindow_->setFrame(frame);
    }
}

void TVideoDevicesGroup::switchPlayback(bool desktop)
{
    if (desktop) {
        if (!desktop_) {
            desktop_ = std::make_unique<TDesktopPlayback>();
            desktop_->picture().setColored(controller_.colored());
        }
        desktop_->showOnPrimaryScreen();
        VideoWindow_->setFrame(QImage());
    } else if (desktop_) {
        desktop_->picture().setFrame(QImage());
        desktop_->hide();
    }
}

} // namespace pictorum
