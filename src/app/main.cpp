// Program entry.
#include "app/untMain.h"
#include "platform/platform.h"
#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pictorum"));
    pictorum::Platform platform;
    pictorum::TfrmMain main(platform, QApplication::arguments());
    main.show();
    return app.exec();
}
