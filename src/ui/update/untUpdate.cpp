#include "ui/update/untUpdate.h"

#include "app/services.h"
#include "ui/main/untLoader.h"
#include "core/texts.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <limits>

namespace pictorum {

namespace {

int GaugeValue(qint64 bytes)
{
    return int(std::clamp<qint64>(bytes, 0, std::numeric_limits<int>::max()));
}

QString ByteCountText(qint64 received, qint64 total)
{
    return TextConstant("TEXT_DOWNLOADED") + QLatin1Char(' ') + QString::number(received)
           + QLatin1Char(' ') + TextConstant("TEXT_BYTE") + QLatin1Char(' ') + TextConstant("TEXT_FROM")
           + QLatin1Char(' ') + QString::number(total) + QLatin1Char(' ') + TextConstant("TEXT_BYTE");
}

void SetAnimation(QProgressBar *gauge, bool running)
{
    // An empty range is the endless animation.
    gauge->setRange(0, running ? 0 : 100);
    gauge->setValue(0);
}

} // namespace

TfrmUpdate::TfrmUpdate(Services &services, TfrmLoader *loader, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      services_(services)
{
    setObjectName(QStringLiteral("TfrmUpdate"));
    setWindowTitle(QStringLiteral("Обновления"));
    setWindowIcon(QIcon(QStringLiteral(":/images/pictorum.png")));

    VersionLabel_ = new QLabel(QStringLiteral("Текущая версия:"), this);
    VersionLabel_->setObjectName(QStringLiteral("VersionLabel"));
    VersionLabel_->setGeometry(16, 16, 266, 17);
    NewVersionLabel_ = new QLabel(QStringLiteral("Доступная версия: -"), this);
    NewVersionLabel_->setObjectName(QStringLiteral("NewVersionLabel"));
    NewVersionLabel_->setGeometry(16, 40, 266, 17);
    btnCheck4Update_ = new QPushButton(QStringLiteral("проверить обновление"), this);
    btnCheck4Update_->setObjectName(QStringLiteral("btnCheck4Update"));
    btnCheck4Update_->setGeometry(16, 88, 257, 25);
    chkUpdateAuto_ = new QCheckBox(QStringLiteral("обновлять автоматически"), this);
    chkUpdateAuto_->setObjectName(QStringLiteral("chkUpdateAuto"));
    chkUpdateAuto_->setGeometry(16, 120, 257, 25);
    chkUpdateAuto_->installEventFilter(this);
    HTTPStatusLabel_ = new QLabel(this);
    HTTPStatusLabel_->setObjectName(QStringLiteral("HTTPStatusLabel"));
    HTTPStatusLabel_->setGeometry(16, 168, 266, 17);
    RefusedLabel_ = new QLabel(this);
    RefusedLabel_->setObjectName(QStringLiteral("RefusedLabel"));
    RefusedLabel_->setGeometry(16, 58, 266, 28);
    RefusedLabel_->setWordWrap(true);
    // An installed copy is updated by the package manager, not from here.
    PackageManagedLabel_ = new QLabel(QStringLiteral("Программу обновляет менеджер пакетов."), this);
    PackageManagedLabel_->setObjectName(QStringLiteral("PackageManagedLabel"));
    PackageManagedLabel_->setGeometry(16, 144, 266, 17);
    PackageManagedLabel_->setVisible(services_.layout.installed);
    SkinGauge_ = new QProgressBar(this);
    SkinGauge_->setObjectName(QStringLiteral("SkinGauge"));
    SkinGauge_->setGeometry(16, 192, 257, 20);
    SkinGauge_->setRange(0, 100);
    SkinGauge_->setValue(0);
    SkinGauge_->setTextVisible(false);
    SkinAnimateGauge_ = new QProgressBar(this);
    SkinAnimateGauge_->setObjectName(QStringLiteral("SkinAnimateGauge"));
    SkinAnimateGauge_->setGeometry(16, 216, 257, 20);
    SkinAnimateGauge_->setTextVisible(false);
    SetAnimation(SkinAnimateGauge_, false);

    setFixedSize(298, 254);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    UpdateChecker &checker = services_.updates;
    connect(btnCheck4Update_, &QPushButton::clicked, this, &TfrmUpdate::btnCheck4UpdateClick);
    connect(chkUpdateAuto_, &QCheckBox::clicked, this, &TfrmUpdate::chkUpdateAutoClick);
    connect(&checker, &UpdateChecker::checkStarted, this, [this] {
        btnCheck4Update_->setEnabled(false);
        RefusedLabel_->clear();
        SetAnimation(SkinAnimateGauge_, true);
    });
    connect(&checker, &UpdateChecker::versionOffered, this, [this](const QString &version) {
        offeredVersion_ = version;
        composeTexts();
    });
    connect(&checker, &UpdateChecker::receiveBegin, this, &TfrmUpdate::HTTPWorkBegin);
    connect(&checker, &UpdateChecker::receiveWork, this, &TfrmUpdate::HTTPWork);
    connect(&checker, &UpdateChecker::receiveEnd, this, &TfrmUpdate::HTTPWorkEnd);
    connect(&checker, &UpdateChecker::finished, this, &TfrmUpdate::checkFinished);
    connect(&checker, &UpdateChecker::endRequested, this, &TfrmUpdate::EndProgram);

    services_.languages.registerWindow(this);
    // The two version lines are composed: compose them again in a new language.
    connect(&services_.languages, &Languages::changed, this, &TfrmUpdate::composeTexts);
    FormCreate(loader);
}

void TfrmUpdate::FormCreate(TfrmLoader *loader)
{
    if (loader)
        loader->setProgressText(TextConstant("TEXT_LOADER_FRMUPDATE"));
    composeTexts();
    chkUpdateAuto_->setChecked(services_.settings.read(keys::UpdatesAuto));
    chkUpdateAutoClick();
    if (services_.layout.installed) {
        btnCheck4Update_->setEnabled(false);
        chkUpdateAuto_->setEnabled(false);
        return;
    }
    // Not in a copy the hand-over has just started: see UpdateChecker.
    if (chkUpdateAuto_->isChecked())
        services_.updates.CheckForUpdate(UpdateChecker::CheckKind::AtStart);
}

void TfrmUpdate::composeTexts()
{
    // A language file may give "VersionLabel" its own caption; the version
    // goes after whatever caption the label has.
    const QString suffix = QLatin1Char(' ') + services_.ProgramVersion();
    if (!VersionLabel_->text().endsWith(suffix))
        VersionLabel_->setText(VersionLabel_->text() + suffix);
    if (!offeredVersion_.isNull())
        NewVersionLabel_->setText(TextConstant("TEXT_AVAIBLE_VERSION") + QLatin1Char(' ')
                                  + offeredVersion_);
}

void TfrmUpdate::CheckForUpdate()
{
    if (services_.layout.installed)
        return;
    services_.updates.CheckForUpdate();
}

void TfrmUpdate::btnCheck4UpdateClick()
{
    CheckForUpdate();
}

void TfrmUpdate::chkUpdateAutoClick()
{
    try {
        services_.settings.write(keys::UpdatesAuto, chkUpdateAuto_->isChecked());
    } catch (const SettingsWriteError &) {
        // An unwritable settings file leaves the box as the user set it.
    }
}

bool TfrmUpdate::eventFilter(QObject *watched, QEvent *event)
{
    // chkUpdateAutoKeyDown: a key on the box writes its state again; a
    // toggle by the space bar writes once more through the click.
    if (watched == chkUpdateAuto_ && event->type() == QEvent::KeyPress)
        chkUpdateAutoClick();
    return QDialog::eventFilter(watched, event);
}

void TfrmUpdate::HTTPWorkBegin(qint64 total)
{
    SkinGauge_->setMaximum(GaugeValue(total));
    SkinGauge_->setValue(0);
    HTTPStatusLabel_->setText(ByteCountText(0, total));
}

void TfrmUpdate::HTTPWork(qint64 received)
{
    SkinGauge_->setValue(std::min(GaugeValue(received), SkinGauge_->maximum()));
    HTTPStatusLabel_->setText(ByteCountText(received, SkinGauge_->maximum()));
}

void TfrmUpdate::HTTPWorkEnd()
{
    SkinGauge_->setValue(0);
    HTTPStatusLabel_->setText(TextConstant("TEXT_DOWNLOAD_COMPLETE"));
}

void TfrmUpdate::checkFinished(UpdateOutcome outcome, const QString &detail)
{
    if (outcome == UpdateOutcome::NotNewerSigned)
        RefusedLabel_->setText(TextConstant("TEXT_UPDATE_NOTNEWER").arg(detail));
    else if (outcome == UpdateOutcome::AlreadyHandedOver)
        RefusedLabel_->setText(TextConstant("TEXT_UPDATE_HANDEDOVER").arg(detail));
    SetAnimation(SkinAnimateGauge_, false);
    btnCheck4Update_->setEnabled(true);
}

void TfrmUpdate::EndProgram()
{
    // The update copy takes over: as the main window's "Выход".
    services_.shutDown();
}

} // namespace pictorum
