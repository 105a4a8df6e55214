#pragma once
// The About box: product name, version and the maker's links.
#include <QDialog>

class QLabel;

namespace pictorum {

class TfrmMain;

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(TfrmMain &frmMain, QWidget *parent = nullptr);

    // The addresses behind the three link labels.
    static QString SiteAddress();
    static QString MailAddress();
    static QString KartinexAddress();

protected:
    void changeEvent(QEvent *event) override;

private:
    void FormCreate();
    void refreshLinks();
    void showVersion();
    QLabel *linkLabel(const char *name, const QString &address, const QString &caption);

    TfrmMain &frmMain_;
    QLabel *SkinShadowLabel_ = nullptr;
    QLabel *VLabel_ = nullptr;
    QLabel *SkinStdLabel_ = nullptr;
    QList<QLabel *> links_;
};

} // namespace pictorum
