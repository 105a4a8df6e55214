#include "ui/settings/untS3Page.h"

#include "core/texts.h"
#include "output/s3_upload.h"
#include "settings/settings_store.h"
#include "ui/settings/untSettingsBinders.h"
#include "ui/settings/untSettingsControls.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>

namespace pictorum {

namespace {

// The check waits no longer than a user would.
const TransferLimits kCheckLimits{std::chrono::milliseconds(10000), std::chrono::seconds(15), 1 << 20,
                                  std::chrono::milliseconds(30000)};

} // namespace

TS3Page::TS3Page(SettingsStore &store, SettingsBinder &binder, QWidget *parent) : QWidget(parent), store_(store)
{
    setObjectName(QStringLiteral("TabS3"));
    auto *layout = new QHBoxLayout(this);
    auto *box = namedGroup(QStringLiteral(" Загружать в хранилище S3: "), "S3Group", this);
    auto *grid = new QGridLayout(box);
    grid->setColumnStretch(1, 1);
    int line = 0;
    QCheckBox *use = namedCheckBox(QStringLiteral("использовать хранилище S3"), "s3enabled", box);
    binder.bind(use, keys::S3Enabled);
    grid->addWidget(use, line++, 0, 1, 2);
    // The store protects the secret key on every write.
    const TextFieldRow fields[] = {
        {"s3endpoint", keys::S3Endpoint, "lblS3Endpoint", "Адрес хранилища:"},
        {"s3region", keys::S3Region, "lblS3Region", "Регион:"},
        {"s3bucket", keys::S3Bucket, "lblS3Bucket", "Корзина:"},
        {"s3keypattern", keys::S3KeyPattern, "lblS3KeyPattern", "Имя объекта (%n, %d):"},
        {"s3accesskey", keys::S3AccessKey, "lblS3AccessKey", "Ключ доступа:"},
        {"s3secretkey", keys::S3SecretKey, "lblS3SecretKey", "Секретный ключ:", true},
        {"s3linkprefix", keys::S3LinkPrefix, "lblS3LinkPrefix", "Начало ссылки (CDN):"},
    };
    for (const TextFieldRow &f : fields)
        addTextFieldRow(grid, line++, f, binder, box);
    QCheckBox *pathStyle = namedCheckBox(QStringLiteral("корзина в пути адреса (иначе в имени хоста)"), "s3pathstyle", box);
    binder.bind(pathStyle, keys::S3PathStyle);
    grid->addWidget(pathStyle, line++, 1);
    QCheckBox *open = namedCheckBox(QStringLiteral("открытый доступ (иначе ссылка с подписью)"), "s3public", box);
    binder.bind(open, keys::S3Public);
    grid->addWidget(open, line++, 1);
    grid->addWidget(namedLabel(QStringLiteral("Срок действия ссылки, с:"), "lblS3LinkLifetime", box), line, 0);
    auto *lifetime = named(new QSpinBox(box), "s3linklifetime");
    lifetime->setRange(keys::S3LinkLifetime.min, keys::S3LinkLifetime.max);
    lifetime->setContextMenuPolicy(Qt::NoContextMenu);
    binder.bind(lifetime, keys::S3LinkLifetime);
    grid->addWidget(lifetime, line++, 1, Qt::AlignLeft);

    auto *check = new QHBoxLayout;
    btnS3Test_ = named(new QPushButton(QStringLiteral("проверить"), box), "btnS3Test");
    btnS3Test_->setAutoDefault(false);
    connect(btnS3Test_, &QPushButton::clicked, this, &TS3Page::btnS3TestClick);
    lblS3Test_ = named(new QLabel(box), "lblS3Test");
    lblS3Test_->setWordWrap(true);
    lblS3Test_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    check->addWidget(btnS3Test_, 0, Qt::AlignTop);
    check->addWidget(lblS3Test_, 1);
    grid->addLayout(check, line++, 0, 1, 2);
    grid->setRowStretch(line, 1);
    layout->addWidget(box, 1);
    layout->addWidget(namedPicture(":/images/settings_s3_large.png", "S3Image", 128, this), 0, Qt::AlignTop);
}

QString TS3Page::checkText() const
{
    return lblS3Test_->text();
}

void TS3Page::btnS3TestClick()
{
    btnS3Test_->setEnabled(false);
    lblS3Test_->setText(TextConstant("TEXT_S3_CHECKING"));
    S3Settings settings = ReadS3Settings(store_);
    QPointer<TS3Page> page(this);
    QThread *worker = QThread::create([settings, page] {
        const S3Result result = S3Uploader(kCheckLimits).check(settings);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [page, result] {
            if (page)
                page->showCheck(result);
        });
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void TS3Page::showCheck(const S3Result &result)
{
    btnS3Test_->setEnabled(true);
    lblS3Test_->setText(result.ok ? TextConstant("TEXT_S3_CHECKOK")
                                  : TextConstant("TEXT_S3_CHECKFAILED") + u' ' + result.error);
    emit checkFinished(result.ok);
}

} // namespace pictorum
