#pragma once
// The page of path "/anywindow": one link per window of the list.
#include "selection/window_list.h"
#include <QByteArray>
#include <QString>
#include <vector>

namespace pictorum {

// "&", "<", ">" and '"' as the entities amp, lt, gt and quot; the rest as is.
QString EscapeHtml(const QString &text);
// The whole page in UTF-8, one line, links in list order.
QByteArray BuildWindowPage(const QString &version, const std::vector<TVisibleWindow> &windows);

} // namespace pictorum
