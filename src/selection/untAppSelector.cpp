#include "selection/untAppSelector.h"

namespace pictorum {

TfrmAppSelector::TfrmAppSelector(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmAppSelector"));
}

} // namespace pictorum
