#include "update/untUpdate.h"

namespace pictorum {

TfrmUpdate::TfrmUpdate(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmUpdate"));
}

} // namespace pictorum
