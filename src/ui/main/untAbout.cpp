#include "ui/main/untAbout.h"
#include "app/skins.h"
#include "app/languages.h"
#include "core/texts.h"
#include "app/services.h"
#include "ui/main/untLoader.h"
#include "core/service_addresses.h"
#include <QGuiApplication>
#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace pictorum {

namespace {

// A configured base address (environment first, then the build), else a
// neutral placeholder.
QString baseAddress(Service service, const char *placeholder)
{
    QString url = ServiceBaseAddress(service);
    if (url.isEmpty())
        url = QString::fromLatin1(placeholder);
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url + QLatin1Char('/');
}

} // namespace

QString TfrmAbout::SiteAddress()
{
    return baseAddress(Service::Site, "http://pictorum.example.org");
}

QString TfrmAbout::MailAddress()
{
    return QStringLiteral("mailto:pictorum@example.org");
}

QString TfrmAbout::KartinexAddress()
{
    return baseAddress(Service::Kartinex, "http://kartinex.example.org");
}

TfrmAbout::TfrmAbout(Services &services, TfrmLoader *loader, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      services_(services), loader_(loader)
{
    setObjectName(QStringLiteral("TfrmAbout"));
    setWindowTitle(QStringLiteral("О программе"));
    setWindowIcon(QIcon(QStringLiteral(":/images/pictorum.png")));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(1);

    SkinShadowLabel_ = new QLabel(QStringLiteral("Pictorum"), this);
    SkinShadowLabel_->setObjectName(QStringLiteral("SkinShadowLabel"));
    QFont big = SkinShadowLabel_->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.5);
    SkinShadowLabel_->setFont(big);
    AddHeadingShadow(SkinShadowLabel_);
    layout->addWidget(SkinShadowLabel_);

    VLabel_ = new QLabel(QStringLiteral("версия: 0.0.0.0"), this);
    VLabel_->setObjectName(QStringLiteral("VLabel"));
    layout->addWidget(VLabel_);

    SkinStdLabel_ = new QLabel(QStringLiteral("© Разработчики Pictorum"), this);
    SkinStdLabel_->setObjectName(QStringLiteral("SkinStdLabel"));
    layout->addWidget(SkinStdLabel_);
    layout->addSpacing(4);

    const QString mail = MailAddress();
    layout->addWidget(linkLabel("SkinLinkLabel1", SiteAddress(), QUrl(SiteAddress()).host()));
    layout->addWidget(linkLabel("SkinLinkLabel2", mail, mail.mid(int(qstrlen("mailto:")))));
    layout->addWidget(linkLabel("SkinLinkLabel3", KartinexAddress(), QUrl(KartinexAddress()).host()));
    layout->addStretch(1);

    services_.languages.registerWindow(this);
    // The version is composed from a text constant: compose it again in a
    // new language, and let the box grow for longer texts.
    connect(&services_.languages, &Languages::changed, this, [this] {
        showVersion();
        fitTexts();
    });
    connect(&services_.skins, &Skins::applied, this, &TfrmAbout::fitTexts);
    FormCreate();
    fitTexts();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TfrmAbout::fitTexts()
{
    // 244 x 140 unless a language's texts need more; never resizable.
    const QSize needed = layout()->totalSizeHint();
    setFixedSize(std::max(244, needed.width()), std::max(140, needed.height()));
}

QLabel *TfrmAbout::linkLabel(const char *name, const QString &address, const QString &caption)
{
    auto *label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(),
                                                                caption.toHtmlEscaped()));
    label->setToolTip(address);
    label->setCursor(Qt::PointingHandCursor);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setOpenExternalLinks(false);
    connect(label, &QLabel::linkActivated, this,
            [this](const QString &link) { services_.OpenWithShell(link); });
    links_ << label;
    return label;
}

void TfrmAbout::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshLinks();
}

void TfrmAbout::refreshLinks()
{
    // Rich text takes the link colour when it is parsed: parse again in a new skin.
    for (QLabel *label : std::as_const(links_)) {
        const QString html = label->text();
        label->setText(QString());
        label->setText(html);
    }
}

void TfrmAbout::FormCreate()
{
    if (loader_)
        loader_->setProgressText(TextConstant("TEXT_LOADER_FRMABOUT"));
    showVersion();
}

void TfrmAbout::showVersion()
{
    VLabel_->setText(TextConstant("TEXT_VERSION") + QLatin1Char(' ') + services_.ProgramVersion());
}

} // namespace pictorum
