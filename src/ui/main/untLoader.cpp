#include "ui/main/untLoader.h"
#include "core/texts.h"
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace pictorum {

TfrmLoader::TfrmLoader(const QString &mainCaption, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), mainCaption_(mainCaption)
{
    setObjectName(QStringLiteral("TfrmLoader"));
    composeCaption();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    SkinAnimateGauge_ = new QProgressBar(this);
    SkinAnimateGauge_->setObjectName(QStringLiteral("SkinAnimateGauge"));
    SkinAnimateGauge_->setRange(0, 0);  // endless animation
    SkinAnimateGauge_->setTextVisible(false);
    layout->addWidget(SkinAnimateGauge_);
    ProgressText_ = new QLabel(this);
    ProgressText_->setObjectName(QStringLiteral("ProgressText"));
    ProgressText_->setAlignment(Qt::AlignCenter);
    layout->addWidget(ProgressText_);

    setFixedSize(320, 72);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TfrmLoader::composeCaption()
{
    setWindowTitle(mainCaption_ + QStringLiteral(" - ") + TextConstant("TEXT_LOADING") + QStringLiteral("..."));
}

void TfrmLoader::setProgressText(const QString &text)
{
    ProgressText_->setText(text);
    // Windows are created one after the other without the event loop; let
    // the splash repaint in between.
    if (isVisible())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QString TfrmLoader::progressText() const
{
    return ProgressText_->text();
}

} // namespace pictorum
