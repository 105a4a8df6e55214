// With English chosen, no window keeps a Russian text: every text-bearing
// property of every object of every window (menus and their items, tab
// titles, column headers included) is translated, whether English was
// chosen while the windows were up or stored from an earlier run.
#include "windows_fixture.h"

#include "app/languages.h"
#include "ui/main/untMain.h"
#include "ui/settings/untSettings.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>

namespace pictorum::testing {
namespace {

bool HasCyrillic(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x400 && c.unicode() < 0x530; });
}

// What a user types or a window shows of the world (a folder, a combination,
// window titles, device names) is no interface text.
bool IsUserData(const QObject *object, const char *property)
{
    if (qstrcmp(property, "text") == 0 &&
        (qobject_cast<const QLineEdit *>(object) || qobject_cast<const QAbstractSpinBox *>(object)))
        return true;
    // The names of the languages are the system's, in its own language.
    return object->objectName().startsWith(QLatin1String("LanguageMenuItem"));
}

// Every Russian text left below window: "object.property: text".
QStringList RussianTexts(QWidget *window)
{
    static const char *const properties[] = {"text",        "title",      "windowTitle", "toolTip",
                                             "placeholderText", "statusTip", "whatsThis",   "format"};
    QStringList left;
    auto note = [&](const QObject *object, const QString &what, const QString &text) {
        if (HasCyrillic(text))
            left << window->objectName() + QLatin1Char('/') + NameOf(object) + QLatin1Char('.') + what +
                        QStringLiteral(": ") + text;
    };
    std::function<void(QObject *)> walk = [&](QObject *object) {
        for (const char *property : properties) {
            const QVariant value = object->property(property);
            if (value.metaType().id() == QMetaType::QString && !IsUserData(object, property))
                note(object, QString::fromLatin1(property), value.toString());
        }
        if (auto *tabs = qobject_cast<QTabWidget *>(object))
            for (int i = 0; i < tabs->count(); ++i) {
                note(tabs->widget(i), QStringLiteral("tab"), tabs->tabText(i));
                note(tabs->widget(i), QStringLiteral("tabToolTip"), tabs->tabToolTip(i));
            }
        if (auto *table = qobject_cast<QTableWidget *>(object))
            for (int i = 0; i < table->columnCount(); ++i)
                if (QTableWidgetItem *header = table->horizontalHeaderItem(i))
                    note(table, QStringLiteral("column%1").arg(i), header->text());
        // Items that stand for nothing of the world (no data of theirs) are
        // the window's own texts.
        if (auto *combo = qobject_cast<QComboBox *>(object))
            for (int i = 0; i < combo->count(); ++i)
                if (!combo->itemData(i).isValid())
                    note(combo, QStringLiteral("item%1").arg(i), combo->itemText(i));
        // Qt's own dialogs speak Qt's language; only their titles are ours.
        if (qobject_cast<QFileDialog *>(object) || qobject_cast<QMessageBox *>(object))
            return;
        for (QObject *child : object->children())
            walk(child);
    };
    walk(window);
    return left;
}

class EnglishTest : public ProgramWindowsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EnglishTest, NoWindowKeepsARussianText)
{
    const bool storedFromAnEarlierRun = GetParam();
    ProgramWindows &windows = makeWindows(storedFromAnEarlierRun ? kEnglish : 0);
    ASSERT_EQ(services_->languages.count(), 2);
    if (!storedFromAnEarlierRun) {
        EXPECT_FALSE(RussianTexts(&windows.settings()).isEmpty()) << "the walk sees nothing";
        ASSERT_TRUE(services_->languages.choose(kEnglish));
    }
    ASSERT_EQ(services_->languages.current(), kEnglish);
    for (QWidget *window : everyWindow()) {
        const QStringList left = RussianTexts(window);
        EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char('\n')).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, EnglishTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "StoredAtTheStart" : "ChosenWhileRunning"; });

} // namespace
} // namespace pictorum::testing
