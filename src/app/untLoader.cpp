#include "app/untLoader.h"

namespace pictorum {

TfrmLoader::TfrmLoader(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmLoader"));
}

} // namespace pictorum
