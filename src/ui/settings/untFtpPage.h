#pragma once
// The page "Загрузка на FTP" of the settings dialog: the server and its
// protocol (FTP, FTPS, SFTP), the account or the SSH key, the folder, the
// file name pattern and the HTTP path. What serves one protocol only is
// enabled while that protocol is chosen.
#include <QString>
#include <QWidget>
#include <utility>
#include <vector>

class QComboBox;

namespace pictorum {

class SettingsBinder;

class TFtpPage : public QWidget {
    Q_OBJECT
public:
    explicit TFtpPage(SettingsBinder &binder, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void followProtocol();

    QComboBox *protocol_ = nullptr;
    std::vector<std::pair<QWidget *, QString>> onlyFor_;  // a control and the protocol it serves
};

} // namespace pictorum
