#include "webserver/window_page.h"

namespace pictorum {

QString EscapeHtml(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': escaped += QLatin1String("&amp;"); break;
        case u'<': escaped += QLatin1String("&lt;"); break;
        case u'>': escaped += QLatin1String("&gt;"); break;
        case u'"': escaped += QLatin1String("&quot;"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

QByteArray BuildWindowPage(const QString &version, const std::vector<TVisibleWindow> &windows)
{
    QString page = QStringLiteral(
                       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />"
                       "<title>Pictorum (")
        + version + QStringLiteral(") - Вэб-сервер - Выбор приложения</title></head><body><ul>");
    for (const TVisibleWindow &window : windows) {
        const QString title = EscapeHtml(window.title);
        page += QStringLiteral("<li><a href=\"/anywindow") + QString::number(window.handle)
            + QStringLiteral("\" title=\"") + title + QStringLiteral("\">") + title
            + QStringLiteral("</a></li>");
    }
    page += QStringLiteral("</ul></body></html>");
    return page.toUtf8();
}

} // namespace pictorum
