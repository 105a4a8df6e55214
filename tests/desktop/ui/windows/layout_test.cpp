// Every window of the program, and every page of its tabs, in every skin
// and both languages: each visible control lies inside its parent and the
// window, no two of them cover each other (compared in window coordinates,
// whichever container they sit in), a group's title is not covered, and
// each text is shown whole. With PICTORUM_SCREENSHOTS_DIR set, every view is
// saved there too, and the README's pictures under their names.
#include "windows_fixture.h"

#include "app/languages.h"
#include "app/skins.h"
#include "ui/main/untAbout.h"
#include "ui/main/untMain.h"
#include "ui/selection/untAppSelector.h"
#include "ui/selection/untRangeSelector.h"
#include "ui/settings/untSettings.h"
#include "ui/webcapture/untWebScrn.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSet>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>
#include <QScreen>
#include <QStyleOptionGroupBox>

namespace pictorum::testing {
namespace {

const char *const kSkinFiles[kSkinCount] = {"metallic", "vista", "green", "matrix", "light"};

QRect InWindow(const QWidget *w)
{
    return QRect(w->mapTo(w->window(), QPoint()), w->size());
}

QRect GroupTitle(QGroupBox *group)
{
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxLabel;
    option.textAlignment = group->alignment();
    const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    return title.translated(InWindow(group).topLeft());
}

// Why w's text is not shown whole, or empty.
QString TextCut(QWidget *w)
{
    if (auto *label = qobject_cast<QLabel *>(w)) {
        if (label->text().isEmpty() || !label->pixmap().isNull())
            return {};
        const bool fits = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                            : label->width() >= label->sizeHint().width() &&
                                                  label->height() >= label->sizeHint().height();
        return fits ? QString() : QStringLiteral("text cut");
    }
    if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        if (button->text().isEmpty())
            return {};
        const bool fits = button->hasHeightForWidth() ? button->height() >= button->heightForWidth(button->width())
                                                      : button->width() >= button->sizeHint().width();
        return fits ? QString() : QStringLiteral("text cut");
    }
    if (auto *group = qobject_cast<QGroupBox *>(w)) {
        if (group->width() < group->fontMetrics().horizontalAdvance(group->title()) + 16)
            return QStringLiteral("title cut");
        return {};
    }
    if (auto *tabs = qobject_cast<QTabBar *>(w)) {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabRect(i).width() < tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)) +
                                               tabs->iconSize().width() ||
                tabs->tabRect(i).right() > tabs->width())
                return QStringLiteral("tab %1 cut").arg(i);
        return {};
    }
    if (auto *gauge = qobject_cast<QProgressBar *>(w); gauge && gauge->isTextVisible() && !gauge->text().isEmpty()) {
        if (gauge->height() < gauge->fontMetrics().height())
            return QStringLiteral("text of the gauge cut: %1 high").arg(gauge->height());
        return {};
    }
    // Fields smaller than they can be drawn lose their frame,
    // arrows or text.
    if (qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QLineEdit *>(w) ||
        qobject_cast<QKeySequenceEdit *>(w)) {
        const QSize least = w->minimumSizeHint();
        if (w->width() < least.width() || w->height() < least.height())
            return QStringLiteral("%1x%2, less than %3x%4")
                .arg(w->width()).arg(w->height()).arg(least.width()).arg(least.height());
    }
    return {};
}

// Every fault of the window as it is shown now, one line each.
QStringList LayoutFaults(QWidget *window)
{
    QList<QWidget *> shown;
    for (QWidget *w : OwnWidgets(window))
        if (w->isVisibleTo(window) && !w->size().isEmpty())
            shown << w;
    QStringList faults;
    const QRect windowRect = window->rect();
    for (QWidget *w : shown) {
        const QRect r = InWindow(w);
        if (!windowRect.contains(r))
            faults << NameOf(w) + QStringLiteral(" runs off the window");
        else if (!w->parentWidget()->rect().contains(w->geometry()))
            faults << NameOf(w) + QStringLiteral(" runs off ") + NameOf(w->parentWidget());
        if (const QString cut = TextCut(w); !cut.isEmpty())
            faults << NameOf(w) + QStringLiteral(": ") + cut;
    }
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j) {
            QWidget *a = shown[i];
            QWidget *b = shown[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            if (InWindow(a).intersects(InWindow(b)))
                faults << NameOf(a) + QStringLiteral(" and ") + NameOf(b) + QStringLiteral(" overlap");
        }
    for (QWidget *w : shown) {
        auto *group = qobject_cast<QGroupBox *>(w);
        if (!group || group->title().trimmed().isEmpty())
            continue;
        const QRect title = GroupTitle(group);
        for (QWidget *other : shown)
            if (other != group && !other->isAncestorOf(group) && title.intersects(InWindow(other)))
                faults << NameOf(other) + QStringLiteral(" covers the title of ") + NameOf(group);
    }
    return faults;
}

class LayoutTest : public ProgramWindowsTest, public ::testing::WithParamInterface<int> {
protected:
    QString screenshots() const { return qEnvironmentVariable("PICTORUM_SCREENSHOTS_DIR"); }

    void save(QWidget *window, const QString &name) const
    {
        if (!screenshots().isEmpty())
            EXPECT_TRUE(window->grab().save(screenshots() + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    // Shows window as the program does (but never modally) and checks each view.
    void checkWindow(QWidget *window, const QString &suffix)
    {
        window->show();
        ASSERT_TRUE(WaitFor([&] { return window->isVisible(); }));
        for (const View &view : ViewsOf(window)) {
            view.show();
            // A top-level window takes its new size only when the window
            // manager has configured it: wait for that, not for a fixed time.
            QStringList faults;
            WaitFor([&] {
                faults = LayoutFaults(window);
                return faults.isEmpty();
            }, 5s);
            EXPECT_TRUE(faults.isEmpty()) << (view.name + suffix).toStdString() << ":\n"
                                          << faults.join(QLatin1Char('\n')).toStdString();
            if (qEnvironmentVariableIsSet("PICTORUM_SCREENSHOTS_ALL"))
                save(window, view.name + suffix);
        }
        window->hide();
    }

    // The pictures the README shows: the default skin in Russian, the main
    // window and the About box in every skin, the capture page in English.
    void saveReadmePictures(ProgramWindows &windows, int skin, int language)
    {
        if (screenshots().isEmpty())
            return;
        if (language != 0) {
            if (skin == kDefaultSkin)
                saveSettingsPage(windows, 1, QStringLiteral("settings-capture-en"));
            return;
        }
        TfrmMain &main = windows.main();
        main.ShowUploadsWaiting(0);
        main.show();
        QCoreApplication::processEvents();
        save(&main, QStringLiteral("main-%1").arg(QLatin1String(kSkinFiles[skin])));
        QWidget &about = windows.about();
        about.show();
        QCoreApplication::processEvents();
        save(&about, QStringLiteral("about-%1").arg(QLatin1String(kSkinFiles[skin])));
        about.hide();
        main.hide();
        if (skin != kDefaultSkin)
            return;
        QWidget &settings = windows.settings();
        settings.show();
        const char *const tabs[] = {"settings-main", "settings-capture", "settings-ftp", "settings-webservices",
                                    "settings-s3", "settings-webserver", "settings-uploaders"};
        auto *pages = settings.findChild<QTabWidget *>(QStringLiteral("PageControl"));
        for (int i = 0; i < pages->count() && i < int(std::size(tabs)); ++i) {
            pages->setCurrentIndex(i);
            QCoreApplication::processEvents();
            save(&settings, QLatin1String(tabs[i]));
        }
        settings.hide();
        QWidget &selector = windows.appSelector();
        selector.show();
        QCoreApplication::processEvents();
        save(&selector, QStringLiteral("app-selector"));
        selector.hide();
        QWidget &website = windows.webScreenshot();
        website.show();
        QCoreApplication::processEvents();
        save(&website, QStringLiteral("website"));
        website.hide();
        saveRangeSelectorOverTheMainWindow(windows);
    }

    void saveSettingsPage(ProgramWindows &windows, int page, const QString &name)
    {
        QWidget &settings = windows.settings();
        settings.show();
        settings.findChild<QTabWidget *>(QStringLiteral("PageControl"))->setCurrentIndex(page);
        QCoreApplication::processEvents();
        save(&settings, name);
        settings.hide();
    }

    // The overlay is a shape over the screen: the picture is of the screen,
    // the main window below it.
    void saveRangeSelectorOverTheMainWindow(ProgramWindows &windows)
    {
        QWidget &main = windows.main();
        QWidget &overlay = windows.rangeSelector();
        main.show();
        overlay.show();
        main.move(overlay.pos() + QPoint(-40, 30));
        overlay.raise();
        const QRect area = overlay.frameGeometry().adjusted(-50, -30, 50, 60).intersected(
            QGuiApplication::primaryScreen()->geometry());
        QImage picture;
        // The server draws both windows in its own time.
        EXPECT_TRUE(WaitFor([&] {
            picture = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                          .toImage();
            const QPoint frame = overlay.pos() - area.topLeft() + QPoint(2, overlay.height() / 2);
            return picture.pixel(frame) == qRgb(0, 255, 0);
        }, 10s));
        picture.save(screenshots() + QStringLiteral("/range-selector.png"));
        overlay.hide();
        main.hide();
    }
};

TEST_P(LayoutTest, EveryWindowAndTabFitsInBothLanguages)
{
    const int skin = GetParam();
    ProgramWindows &windows = makeWindows();
    for (const int language : {0, kEnglish}) {
        ASSERT_TRUE(services_->languages.choose(language));
        // The gauge says how many snapshots wait.
        windows.main().ShowUploadsWaiting(2);
        services_->skins.choose(skin);
        ASSERT_EQ(ActiveSkin(), skin);
        const QString suffix = QStringLiteral("-%1-%2").arg(QLatin1String(kSkinFiles[skin]),
                                                           language == 0 ? QStringLiteral("ru") : QStringLiteral("en"));
        for (QWidget *window : everyWindow())
            checkWindow(window, suffix);
        saveReadmePictures(windows, skin, language);
    }
}

// The part of a field's picture that a sub-control takes.
QImage PartOf(QWidget *field, QStyle::ComplexControl control, QStyle::SubControl part)
{
    QRect rect;
    if (auto *spin = qobject_cast<QSpinBox *>(field)) {
        QStyleOptionSpinBox option;
        option.initFrom(spin);
        option.subControls = QStyle::SC_All;
        option.frame = true;
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        rect = spin->style()->subControlRect(control, &option, part, spin);
    } else if (auto *combo = qobject_cast<QComboBox *>(field)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.subControls = QStyle::SC_All;
        option.frame = true;
        rect = combo->style()->subControlRect(control, &option, part, combo);
    }
    return field->grab().toImage().copy(rect);
}

// How many colours a picture holds: one or two is a flat area, an arrow
// on its button makes more.
int Colours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

TEST_P(LayoutTest, NumberFieldsAndListsDrawTheirArrowsAndDisabledFieldsLookDisabled)
{
    const int skin = GetParam();
    ProgramWindows &windows = makeWindows();
    services_->skins.choose(skin);
    QWidget &dialog = windows.webScreenshot();
    dialog.show();
    ASSERT_TRUE(WaitFor([&] { return dialog.isVisible(); }));
    auto *width = dialog.findChild<QSpinBox *>(QStringLiteral("WebSiteWidth"));
    ASSERT_NE(width, nullptr);
    for (const auto part : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
        const QImage button = PartOf(width, QStyle::CC_SpinBox, part);
        EXPECT_GE(button.width(), 12) << "a stub of a button";
        EXPECT_GE(button.height(), 8) << "a stub of a button";
        EXPECT_GE(Colours(button), 4) << "no arrow on the button";
    }
    dialog.hide();
    QWidget &settings = windows.settings();
    settings.show();
    auto *list = settings.findChild<QComboBox *>(QStringLiteral("DeviceList"));
    ASSERT_NE(list, nullptr);
    settings.findChild<QTabWidget *>(QStringLiteral("PageControl"))->setCurrentIndex(1);
    ASSERT_TRUE(WaitFor([&] { return list->isVisible(); }));
    EXPECT_GE(Colours(PartOf(list, QStyle::CC_ComboBox, QStyle::SC_ComboBoxArrow)), 4) << "no arrow on the list";
    settings.hide();

    // The same number, once enabled and once disabled, looks different.
    width->setEnabled(true);
    const QImage enabled = width->grab().toImage();
    width->setEnabled(false);
    const QImage disabled = width->grab().toImage();
    width->setEnabled(true);
    EXPECT_NE(enabled, disabled) << "a disabled field looks enabled";
}

INSTANTIATE_TEST_SUITE_P(Skins, LayoutTest, ::testing::Range(0, kSkinCount),
                         [](const auto &info) { return std::string(kSkinFiles[info.param]); });

} // namespace
} // namespace pictorum::testing
