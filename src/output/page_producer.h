#pragma once
// A small walker over a document that reports every tag beginning with "<#"
// (the templating syntax of the upload reply filter): its name and its
// name=value parameters.
#include <QString>
#include <QStringView>
#include <functional>
#include <utility>
#include <vector>

namespace pictorum {

struct PageTag {
    QStringView name;
    // In the order written; values without their quotes.
    std::vector<std::pair<QStringView, QStringView>> params;

    // Value of the first parameter of that name, compared without regard to
    // letter case; empty when absent.
    QStringView param(QStringView paramName) const;
    bool hasParam(QStringView paramName) const;
};

// Walks document once (linear time) and calls onTag for every complete tag
// "<#name p1=v1 p2="v 2" ...>". Blanks are any character up to U+0020. A
// quoted value runs to its closing quote and may hold blanks and ">". A tag
// cut short by the end of the document, or by another "<" outside quotes,
// is not reported. The views handed to onTag point into document and live
// only during the call.
void WalkPageTags(QStringView document, const std::function<void(const PageTag &)> &onTag);

} // namespace pictorum
