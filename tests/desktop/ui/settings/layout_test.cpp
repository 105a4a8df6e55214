// Every tab of the dialog in the default skin shows its texts whole. With
// PICTORUM_SCREENSHOTS_DIR set, the tabs are also saved there as pictures
// (the README's screenshots).
#include "settings_fixture.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>

namespace pictorum::testing {
namespace {

using LayoutTest = SettingsTest;

// Texts of w's page that do not fit the room they were given.
QStringList ClippedTexts(QWidget *page)
{
    QStringList clipped;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(page))
            continue;
        const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                        : w->objectName();
        if (auto *label = qobject_cast<QLabel *>(w); label && !label->text().isEmpty()) {
            const bool fits = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                                : label->width() >= label->sizeHint().width();
            if (!fits)
                clipped << name;
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            if (button->hasHeightForWidth() ? button->height() < button->heightForWidth(button->width())
                                            : button->width() < button->sizeHint().width())
                clipped << name;
        } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
            if (group->width() < group->fontMetrics().horizontalAdvance(group->title()) + 16)
                clipped << name;
        }
        // Two texts of one page never cover each other.
        for (QWidget *other : page->findChildren<QWidget *>()) {
            if (other == w || !other->isVisibleTo(page) || w->isAncestorOf(other) || other->isAncestorOf(w)
                || other->parentWidget() != w->parentWidget() || !qobject_cast<QLabel *>(w)
                || !(qobject_cast<QLabel *>(other) || qobject_cast<QAbstractButton *>(other)))
                continue;
            if (w->geometry().intersects(other->geometry()))
                clipped << name + QStringLiteral(" overlaps ") + other->objectName();
        }
    }
    return clipped;
}

TEST_F(LayoutTest, EveryTabShowsItsTextsWholeInTheDefaultSkin)
{
    ASSERT_TRUE(ApplySkin(kDefaultSkin));
    writeIni("[Main]\nTempFolder=/home/anna/Снимки/\n[FTPClient]\nHost=ftp.example.org\nLogin=anna\n"
             "Path=/www/shots\nHTTPPath=http://example.org/shots/\n[HotKeys]\nDesktop=49220\nActiveWindow=49217\n");
    TfrmSettings &dialog = makeSettings();
    dialog.show();
    ASSERT_TRUE(WaitFor([&] { return dialog.isVisible(); }));
    auto *tabs = control<QTabWidget>("PageControl");
    const QString folder = qEnvironmentVariable("PICTORUM_SCREENSHOTS_DIR");
    const char *const files[] = {"settings-main", "settings-capture", "settings-ftp", "settings-webservices",
                                 "settings-s3", "settings-webserver", "settings-uploaders"};
    ASSERT_EQ(tabs->count(), int(std::size(files)));
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QCoreApplication::processEvents();
        EXPECT_EQ(ClippedTexts(tabs->widget(i)), QStringList()) << tabs->tabText(i).toStdString();
        if (!folder.isEmpty())
            dialog.grab().save(QStringLiteral("%1/%2.png").arg(folder, QLatin1String(files[i])));
    }
    // Each tab's title is shown whole, and every tab is on the bar.
    EXPECT_LE(tabs->tabBar()->tabRect(tabs->count() - 1).right(), tabs->tabBar()->width());
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_GE(tabs->tabBar()->tabRect(i).width(),
                  tabs->tabBar()->fontMetrics().horizontalAdvance(tabs->tabText(i)) + 32)
            << i;
    dialog.hide();
}

} // namespace
} // namespace pictorum::testing
