#pragma once
// The About box: product name, version and the maker's links.
#include <QDialog>

class QLabel;

namespace pictorum {

class Services;
class TfrmLoader;

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    // loader: the splash window during start-up, else null.
    TfrmAbout(Services &services, TfrmLoader *loader, QWidget *parent = nullptr);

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
    void fitTexts();
    QLabel *linkLabel(const char *name, const QString &address, const QString &caption);

    Services &services_;
    TfrmLoader *loader_;
    QLabel *SkinShadowLabel_ = nullptr;
    QLabel *VLabel_ = nullptr;
    QLabel *SkinStdLabel_ = nullptr;
    QList<QLabel *> links_;
};

} // namespace pictorum
