#include "ui/settings/untFtpPage.h"

#include "ui/settings/untSettingsBinders.h"
#include "ui/settings/untSettingsControls.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace pictorum {

TFtpPage::TFtpPage(SettingsBinder &binder, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabFTP"));
    auto *layout = new QHBoxLayout(this);
    auto *box = namedGroup(QStringLiteral(" Загружать изображение на FTP сервер: "), "FtpGroup", this);
    auto *grid = new QGridLayout(box);
    grid->setColumnStretch(1, 1);
    // The store protects the password and the passphrase on every write.
    const TextFieldRow fields[] = {
        {"ftphost", keys::FTPClientHost, "lblFtpHost", "Сервер:"},
        {"ftplogin", keys::FTPClientLogin, "lblFtpLogin", "Имя пользователя:"},
        {"ftppassword", keys::FTPClientPassword, "lblFtpPassword", "Пароль:", true},
        {"ftppath", keys::FTPClientPath, "lblFtpPath", "Папка на сервере для хранения снимков:"},
        {"ftpfileformat", keys::FTPClientFilePattern, "lblFtpFileFormat", "Формат файла (%n, %d):"},
        {"httppath", keys::FTPClientHTTPPath, "lblHttpPath", "HTTP путь к папке FTP сервера:"},
        {"ftpcertfile", keys::FTPClientCertificateFile, "lblFtpCertFile", "FTPS: файл сертификата сервера:"},
        {"ftpkeyfile", keys::FTPClientKeyFile, "lblFtpKeyFile", "SFTP: файл ключа для входа:"},
        {"ftpkeypassphrase", keys::FTPClientKeyPassphrase, "lblFtpKeyPassphrase", "SFTP: пароль ключа:", true},
    };
    QComboBox *protocol = named(new QComboBox(box), "ftpprotocol");
    // The items' data are what FTPClient/Protocol holds.
    protocol->addItem(QStringLiteral("FTP"), QStringLiteral("ftp"));
    protocol->addItem(QStringLiteral("FTPS (TLS)"), QStringLiteral("ftps"));
    protocol->addItem(QStringLiteral("SFTP (SSH)"), QStringLiteral("sftp"));
    QLabel *tlsNote = namedLabel(QStringLiteral("FTPS работает только в пассивном режиме."),
                                 "lblFtpsNote", box);
    tlsNote->setWordWrap(true);
    protocol_ = protocol;
    int line = 0;
    for (const TextFieldRow &f : fields) {
        const auto [label, edit] = addTextFieldRow(grid, line++, f, binder, box);
        const QString serves = qstrcmp(f.name, "ftpcertfile") == 0 ? QStringLiteral("ftps")
                               : qstrncmp(f.name, "ftpkey", 6) == 0 ? QStringLiteral("sftp")
                                                                     : QString();
        if (!serves.isEmpty()) {
            onlyFor_.emplace_back(label, serves);
            onlyFor_.emplace_back(edit, serves);
        }
        if (qstrcmp(f.name, "ftphost") == 0) {
            grid->addWidget(namedLabel(QStringLiteral("Протокол:"), "lblFtpProtocol", box), line, 0);
            grid->addWidget(protocol, line++, 1);
            QCheckBox *passive = namedCheckBox(QStringLiteral("пассивный режим работы"), "ftppassive", box);
            binder.bind(passive, keys::FTPClientPassive);
            grid->addWidget(passive, line++, 1);
        }
    }
    onlyFor_.emplace_back(tlsNote, QStringLiteral("ftps"));
    grid->addWidget(tlsNote, line++, 0, 1, 2);
    binder.bind(protocol, keys::FTPClientProtocol);
    connect(protocol, &QComboBox::currentIndexChanged, this, &TFtpPage::followProtocol);
    grid->setRowStretch(line, 1);
    layout->addWidget(box, 1);
    layout->addWidget(namedPicture(":/images/settings_ftp_large.png", "FtpImage", 128, this), 0, Qt::AlignTop);
}

void TFtpPage::followProtocol()
{
    const QString chosen = protocol_->currentData().toString();
    for (const auto &[control, serves] : onlyFor_)
        control->setEnabled(chosen == serves);
}

void TFtpPage::showEvent(QShowEvent *event)
{
    // The dialog loads the choice without its change signal.
    followProtocol();
    QWidget::showEvent(event);
}

} // namespace pictorum
