#include "ui/webcapture/untWebScrn.h"

#include "app/services.h"
#include "core/texts.h"
#include "ui/web/helper_web_page.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace pictorum {

namespace {

template <class T>
T *Named(T *object, const char *name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// Its range is its key's, set when it is bound.
QSpinBox *NumericField(const char *name, QWidget *parent)
{
    auto *field = Named(new QSpinBox(parent), name);
    field->setSingleStep(1);
    return field;
}

} // namespace

TfrmWebScrn::TfrmWebScrn(Services &services, QWidget *parent)
    : QDialog(parent), services_(services), binder_(services.settings), heightMode_(services.settings),
      scaleType_(services.settings),
      session_(services.settings,
               {services.encoder, services.namer,
                [&services](const QString &file) { services.loop.setPendingSnapshot(file); },
                [&services] { services.loop.clearPendingSnapshot(); }},
               *this)
{
    setObjectName(QStringLiteral("TfrmWebScrn"));
    buildControls();
    bindOptions();
    showState(session_.state());
    connect(&session_, &WebCaptureSession::stateChanged, this, &TfrmWebScrn::showState);
    connect(&session_, &WebCaptureSession::logCleared, this, [this] { Log->setRowCount(0); });
    connect(&session_, &WebCaptureSession::logRow, this, &TfrmWebScrn::addLogRow);
    connect(&session_, &WebCaptureSession::finished, this, &TfrmWebScrn::captureEnded);
    connect(&session_, &WebCaptureSession::noAnswer, this, &TfrmWebScrn::showNoAnswer);
    FormCreate();
    services_.languages.registerWindow(this);
    connect(&services_.languages, &Languages::changed, this, &TfrmWebScrn::showLogHeaders);
}

void TfrmWebScrn::showLogHeaders()
{
    Log->setHorizontalHeaderLabels({TextConstant("TEXT_WSCRN_LOGTIME"), TextConstant("TEXT_WSCRN_LOGEVENT")});
}

TfrmWebScrn::~TfrmWebScrn() = default;

void TfrmWebScrn::buildControls()
{
    setWindowTitle(QStringLiteral("Скриншот вэб-сайта"));
    auto *root = new QVBoxLayout(this);

    root->addWidget(Named(new QLabel(QStringLiteral("Адрес сайта (http://www.example.com):"), this), "lblAddress"));
    WebSiteURL = Named(new QLineEdit(this), "WebSiteURL");
    root->addWidget(WebSiteURL);
    SkinAnimateGauge = Named(new QProgressBar(this), "SkinAnimateGauge");
    SkinAnimateGauge->setTextVisible(false);
    root->addWidget(SkinAnimateGauge);
    auto *buttons = new QHBoxLayout;
    btnMakeWebSiteScreenshot = Named(new QPushButton(QStringLiteral("создать снимок в программу"), this),
                                     "btnMakeWebSiteScreenshot");
    btnMakeWebSiteScreenshotFile = Named(new QPushButton(QStringLiteral("создать снимок в файл"), this),
                                         "btnMakeWebSiteScreenshotFile");
    btnMakeWebSiteScreenshot->setAutoDefault(false);
    btnMakeWebSiteScreenshotFile->setAutoDefault(false);
    buttons->addWidget(btnMakeWebSiteScreenshot);
    buttons->addWidget(btnMakeWebSiteScreenshotFile);
    root->addLayout(buttons);

    auto *options = Named(new QGroupBox(QStringLiteral(" Параметры снимка: "), this), "grpOptions");
    auto *optionsLayout = new QVBoxLayout(options);
    show3Dborder = Named(new QCheckBox(QStringLiteral("отображать бордюр обозревателя"), options), "show3Dborder");
    showScrollBars = Named(new QCheckBox(QStringLiteral("отображать полосы прокрутки"), options), "showScrollBars");
    optionsLayout->addWidget(show3Dborder);
    optionsLayout->addWidget(showScrollBars);

    auto *inner = new QHBoxLayout;
    auto *client = Named(new QGroupBox(QStringLiteral(" Клиентские настройки: "), options), "grpClient");
    auto *clientLayout = new QVBoxLayout(client);
    clientLayout->addWidget(Named(new QLabel(QStringLiteral("Ширина экрана/снимка (px):"), client), "lblWidth"));
    WebSiteWidth = NumericField("WebSiteWidth", client);
    clientLayout->addWidget(WebSiteWidth);
    clientLayout->addWidget(Named(new QLabel(QStringLiteral("Высота снимка (px):"), client), "lblHeight"));
    WebSiteHeightManual = Named(new QRadioButton(QStringLiteral("указать высоту вручную:"), client), "WebSiteHeightManual");
    clientLayout->addWidget(WebSiteHeightManual);
    WebSiteHeight = NumericField("WebSiteHeight", client);
    clientLayout->addWidget(WebSiteHeight);
    WebSiteHeightAuto = Named(
        new QRadioButton(QStringLiteral("автоопределение высоты сайта,\nмаксимальная глубина анализа:"), client),
        "WebSiteHeightAuto");
    clientLayout->addWidget(WebSiteHeightAuto);
    WebSiteHeightAutoThreshold = NumericField("WebSiteHeightAutoThreshold", client);
    clientLayout->addWidget(WebSiteHeightAutoThreshold);
    inner->addWidget(client);

    auto *scaling = Named(new QGroupBox(QStringLiteral("Изменение размеров снимка:"), options), "grpScale");
    auto *resizeLayout = new QGridLayout(scaling);
    ImageScale = Named(new QCheckBox(QStringLiteral("изменить размеры снимка"), scaling), "ImageScale");
    resizeLayout->addWidget(ImageScale, 0, 0, 1, 2);
    resizeLayout->addWidget(Named(new QLabel(QStringLiteral("Новая ширина (px):"), scaling), "lblScaleWidth"), 1, 0);
    ImageScaleWidth = NumericField("ImageScaleWidth", scaling);
    resizeLayout->addWidget(ImageScaleWidth, 1, 1);
    resizeLayout->addWidget(Named(new QLabel(QStringLiteral("Новая высота (px):"), scaling), "lblScaleHeight"), 2, 0);
    ImageScaleHeight = NumericField("ImageScaleHeight", scaling);
    resizeLayout->addWidget(ImageScaleHeight, 2, 1);
    ImageScaleType1 = Named(new QRadioButton(QStringLiteral("вписать снимок в размеры"), scaling), "ImageScaleType1");
    ImageScaleType2 = Named(new QRadioButton(QStringLiteral("подогнать по ширине"), scaling), "ImageScaleType2");
    ImageScaleType3 = Named(new QRadioButton(QStringLiteral("подогнать по высоте"), scaling), "ImageScaleType3");
    resizeLayout->addWidget(ImageScaleType1, 3, 0, 1, 2);
    resizeLayout->addWidget(ImageScaleType2, 4, 0, 1, 2);
    resizeLayout->addWidget(ImageScaleType3, 5, 0, 1, 2);
    inner->addWidget(scaling);
    optionsLayout->addLayout(inner);
    root->addWidget(options);

    auto *journal = Named(new QGroupBox(QStringLiteral("Журнал событий:"), this), "grpLog");
    auto *journalLayout = new QVBoxLayout(journal);
    Log = Named(new QTableWidget(0, 2, journal), "Log");
    showLogHeaders();
    Log->setShowGrid(true);
    Log->setSelectionBehavior(QAbstractItemView::SelectRows);
    Log->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Log->verticalHeader()->hide();
    Log->setColumnWidth(0, 150);
    Log->setWordWrap(false);
    Log->horizontalHeader()->setStretchLastSection(true);
    journalLayout->addWidget(Log);
    root->addWidget(journal, 1);

    // The two height modes are one group, the three scale types another.
    for (QRadioButton *radio : {WebSiteHeightManual, WebSiteHeightAuto})
        radio->setAutoExclusive(true);

    SavePictureDialog = Named(new QFileDialog(this, QStringLiteral("Save file")), "SavePictureDialog");
    SavePictureDialog->setOption(QFileDialog::DontUseNativeDialog, true);
    SavePictureDialog->setAcceptMode(QFileDialog::AcceptSave);
    SavePictureDialog->setFileMode(QFileDialog::AnyFile);
    SavePictureDialog->setNameFilters(
        {QStringLiteral("JPEG Image File (*.jpg)"), QStringLiteral("JPEG Image File (*.jpeg)")});
    SavePictureDialog->selectNameFilter(QStringLiteral("JPEG Image File (*.jpg)"));
    SavePictureDialog->setDefaultSuffix(QStringLiteral("jpg"));
    SavePictureDialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    SavePictureDialog->setFilter(SavePictureDialog->filter() | QDir::Hidden);

    resize(523, 572);

    connect(btnMakeWebSiteScreenshot, &QPushButton::clicked, this, &TfrmWebScrn::btnMakeWebSiteScreenshotClick);
    connect(btnMakeWebSiteScreenshotFile, &QPushButton::clicked, this,
            &TfrmWebScrn::btnMakeWebSiteScreenshotFileClick);
}

// ---- options --------------------------------------------------------------

void TfrmWebScrn::bindOptions()
{
    const std::pair<QWidget *, keys::AnyKey> options[] = {
        {show3Dborder, keys::WebSiteShow3DBorder},
        {showScrollBars, keys::WebSiteShowScrollBars},
        {WebSiteWidth, keys::WebSiteWidth},
        {WebSiteHeight, keys::WebSiteHeight},
        {WebSiteHeightAutoThreshold, keys::WebSiteHeightAutoThreshold},
        {ImageScale, keys::WebSiteImageScale},
        {ImageScaleWidth, keys::WebSiteImageScaleWidth},
        {ImageScaleHeight, keys::WebSiteImageScaleHeight},
    };
    for (const auto &[control, key] : options) {
        binder_.add(control, key);
        if (auto *box = qobject_cast<QCheckBox *>(control)) {
            connect(box, &QCheckBox::clicked, this, [this, box] { optionChanged(box); });
            box->installEventFilter(this);
        } else if (auto *field = qobject_cast<QSpinBox *>(control)) {
            connect(field, &QSpinBox::textChanged, this, [this, field] { optionChanged(field); });
        }
    }
    // A key of each height mode, one key of the three scale types.
    heightMode_.add(WebSiteHeightManual, keys::WebSiteHeightManual);
    heightMode_.add(WebSiteHeightAuto, keys::WebSiteHeightAuto);
    for (QRadioButton *radio : {WebSiteHeightManual, WebSiteHeightAuto}) {
        connect(radio, &QRadioButton::clicked, this, &TfrmWebScrn::heightModeClick);
        radio->installEventFilter(this);
    }
    int type = 0;
    for (QRadioButton *radio : {ImageScaleType1, ImageScaleType2, ImageScaleType3}) {
        scaleType_.add(radio, keys::WebSiteImageScaleType, ++type);
        connect(radio, &QRadioButton::clicked, this, [this, radio] { optionChanged(radio); });
        radio->installEventFilter(this);
    }
}

void TfrmWebScrn::FormCreate()
{
    // Each option is shown as stored (a number brought into its field's
    // range) and stored back at once.
    auto restore = [this](std::initializer_list<QWidget *> controls) {
        for (QWidget *control : controls) {
            binder_.load(control);
            binder_.write(control);
        }
    };
    restore({show3Dborder, showScrollBars});
    heightMode_.load();
    restore({WebSiteWidth, WebSiteHeight, WebSiteHeightAutoThreshold});
    heightModeClick();
    restore({ImageScale, ImageScaleWidth, ImageScaleHeight});
    scaleType_.load();
    if (QRadioButton *type = scaleType_.checked())
        scaleType_.write(type);
    // The browser frame takes these once, here; a change counts from the next start.
    session_.setPageFrame(show3Dborder->isChecked(), showScrollBars->isChecked());
}

// A key press stores the control's state at that moment, as a click does.
bool TfrmWebScrn::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        if (watched == WebSiteHeightManual || watched == WebSiteHeightAuto)
            heightModeClick();
        else if (auto *control = qobject_cast<QWidget *>(watched))
            optionChanged(control);
    }
    return QDialog::eventFilter(watched, event);
}

// A refused write shows the stored value again; the dialog goes on.
void TfrmWebScrn::optionChanged(QWidget *control)
{
    if (auto *radio = qobject_cast<QRadioButton *>(control))
        scaleType_.write(radio);
    else
        binder_.write(control);
}

void TfrmWebScrn::heightModeClick()
{
    heightMode_.write(WebSiteHeightManual);
    WebSiteHeight->setEnabled(WebSiteHeightManual->isChecked());
    WebSiteHeightAutoThreshold->setEnabled(WebSiteHeightAuto->isChecked());
}

// ---- closing ----------------------------------------------------------------

bool TfrmWebScrn::FormCloseQuery() const
{
    return btnMakeWebSiteScreenshot->isEnabled();
}

void TfrmWebScrn::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmWebScrn::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The browser's process starts while the address is typed.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            session_.preparePage();
    });
}

void TfrmWebScrn::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // Queued: the dialog may be closing from inside a call of the page.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            session_.releasePage();
    });
}

void TfrmWebScrn::reject()
{
    if (FormCloseQuery())
        QDialog::reject();
}

// ---- the capture --------------------------------------------------------------

void TfrmWebScrn::btnMakeWebSiteScreenshotClick()
{
    startCapture(false);
}

void TfrmWebScrn::btnMakeWebSiteScreenshotFileClick()
{
    startCapture(true);
}

void TfrmWebScrn::startCapture(bool toFile)
{
    ScreenshotToFile = toFile;
    session_.start(WebSiteURL->text(), toFile, WebSiteHeightAuto->isChecked());
}

void TfrmWebScrn::showState(WebCaptureSession::State state)
{
    using State = WebCaptureSession::State;
    const bool busy = state == State::Loading || state == State::Capturing;
    btnMakeWebSiteScreenshot->setEnabled(!busy);
    btnMakeWebSiteScreenshotFile->setEnabled(!busy);
    // A range of 0..0 is the busy animation.
    SkinAnimateGauge->setRange(0, state == State::Idle ? 1 : 0);
    SkinAnimateGauge->setValue(0);
}

void TfrmWebScrn::addLogRow(const char *key, const QString &detail)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    const QString time =
        locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(now.time(), QLocale::LongFormat);
    const int row = Log->rowCount();
    Log->insertRow(row);
    Log->setItem(row, 0, new QTableWidgetItem(time));
    const QString text = detail.isNull() ? TextConstant(key) : TextConstant(key).arg(detail);
    Log->setItem(row, 1, new QTableWidgetItem(text));
    // The time on one line, whatever the system's format: the column
    // grows from its 150 pixels when a time needs more.
    const int least = Log->columnWidth(0);
    Log->resizeColumnToContents(0);
    Log->setColumnWidth(0, std::max(least, Log->columnWidth(0)));
    Log->scrollToBottom();
}

void TfrmWebScrn::showNoAnswer(const QString &address, const QString &reason)
{
    // Not modal to the program: the page that reported it goes on meanwhile.
    auto *box = new QMessageBox(QMessageBox::Warning, services_.applicationTitle,
                                TextConstant("TEXT_WSCRN_NOANSWER")
                                    .arg(address + QStringLiteral(" (") + reason + QLatin1Char(')')),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("NoAnswerBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TfrmWebScrn::captureEnded(bool completed, const QString &file)
{
    emit captureFinished(file);
    // Into the program the picture is the next snapshot: the dialog's work is done.
    if (completed && !ScreenshotToFile)
        accept();
}

// ---- the page's window --------------------------------------------------------

std::unique_ptr<WebPage> TfrmWebScrn::createPage()
{
    // A window of its own: it never follows the dialog on or off the screen.
    browserWindow_ = std::make_unique<QFrame>(nullptr, Qt::Tool | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
    browserWindow_->setObjectName(QStringLiteral("WebBrowserWindow"));
    browserWindow_->setAttribute(Qt::WA_ShowWithoutActivating);
    // The page is drawn in the browser's own process: here the window only
    // carries the view's size and visibility, never a picture of its own.
    browserWindow_->setAttribute(Qt::WA_DontShowOnScreen);
    std::unique_ptr<WebPage> page = CreateHelperWebPage(browserWindow_.get());
    if (!page) {
        browserWindow_.reset();
        return nullptr;
    }
    page->widget()->setObjectName(QStringLiteral("WebBrowser"));
    return page;
}

void TfrmWebScrn::showPage(QSize viewport)
{
    QWidget *view = session_.page()->widget();
    const int frame = browserWindow_->frameWidth();
    const QSize outer = viewport + QSize(2 * frame, 2 * frame);
    // Beyond the top-left corner of the screen, so no part of it is ever seen.
    QRect screen = QRect(0, 0, 0, 0);
    if (QScreen *primary = QGuiApplication::primaryScreen())
        screen = primary->virtualGeometry();
    browserWindow_->setGeometry(QRect(QPoint(screen.left() - outer.width() - 10, screen.top() - outer.height() - 10), outer));
    view->setGeometry(QRect(QPoint(frame, frame), viewport));
    view->show();
    browserWindow_->show();
}

void TfrmWebScrn::hidePage()
{
    if (browserWindow_)
        browserWindow_->hide();
}

void TfrmWebScrn::pageReleased()
{
    browserWindow_.reset();
}

QString TfrmWebScrn::chooseFile()
{
    SavePictureDialog->setDirectory(services_.programFolder);
    if (SavePictureDialog->exec() != QDialog::Accepted || SavePictureDialog->selectedFiles().isEmpty())
        return QString();
    return SavePictureDialog->selectedFiles().constFirst();
}

} // namespace pictorum
