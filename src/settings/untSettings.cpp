#include "settings/untSettings.h"

namespace pictorum {

TfrmSettings::TfrmSettings(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmSettings"));
}

} // namespace pictorum
