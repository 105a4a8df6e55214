#include "app/untAbout.h"

namespace pictorum {

TfrmAbout::TfrmAbout(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmAbout"));
}

} // namespace pictorum
