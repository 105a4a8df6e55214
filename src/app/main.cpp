// Program entry.
#include "app/untMain.h"
#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pictorum"));
    pictorum::TfrmMain main;
    main.show();
    return app.exec();
}
