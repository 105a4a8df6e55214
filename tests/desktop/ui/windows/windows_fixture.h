#pragma once
// Every window of the program, built in the test process as main() builds
// them (ProgramWindows), on a program folder of the test's own with the
// shipped English language file beside it. A window made by ProgramWindows
// is in every walk of these tests without further ado.
#include "support/program_folder.h"
#include "support/wait.h"
#include "ui/program_windows.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <functional>
#include <memory>

namespace pictorum::testing {

class ProgramWindowsTest : public ProgramFolderFixture {
protected:
    static constexpr int kEnglish = 1;  // the one language file beside the program

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop";
        ProgramFolderFixture::SetUp();
        for (const char *name : {"PICTORUM_SITE_URL", "PICTORUM_UPDATE_URL", "PICTORUM_IMAGESHACK_URL",
                                 "PICTORUM_KARTINEX_URL"})
            qputenv(name, QByteArray());
        ASSERT_TRUE(QFile::copy(QStringLiteral(PICTORUM_SOURCE_DIR "/src/resources/lng/English.lng"),
                                folder_ + QStringLiteral("English.lng")));
    }

    void TearDown() override
    {
        windows_.reset();
        ProgramFolderFixture::TearDown();
        for (const char *name : {"PICTORUM_SITE_URL", "PICTORUM_UPDATE_URL", "PICTORUM_IMAGESHACK_URL",
                                 "PICTORUM_KARTINEX_URL"})
            qunsetenv(name);
    }

    // The windows on a settings file that shows every control with some
    // content; language: the stored choice at the start.
    ProgramWindows &makeWindows(int language = 0)
    {
        writeIni(QStringLiteral("[Main]\nTempFolder=/home/anna/Снимки/\nClearClipboardOnLoad=0\nLanguage=%1\n"
                                "[Updates]\nAuto=0\n[FTPClient]\nHost=ftp.example.org\nLogin=anna\n"
                                "Path=/www/shots\nHTTPPath=http://example.org/shots/\n"
                                "[HotKeys]\nDesktop=49220\nActiveWindow=49217\n"
                                "[RangeSelector]\nLeft=700\nTop=300\nRight=420\nBottom=260\n")
                     .arg(language)
                     .toUtf8());
        makeServices();
        windows_ = std::make_unique<ProgramWindows>(*services_, QStringList{executable_});
        return *windows_;
    }

    // The windows ProgramWindows made, in their order, then any other
    // window of the program's own classes that one of them made (Qt's menus,
    // lists and file dialogs are left out).
    QList<QWidget *> everyWindow() const
    {
        QList<QWidget *> windows = windows_->all();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!windows.contains(w) && QByteArray(w->metaObject()->className()).startsWith("pictorum::"))
                windows << w;
        return windows;
    }

    std::unique_ptr<ProgramWindows> windows_;
};

// A widget that shows something of its own and whose children are its own
// parts (the line edit of a spin box, the viewport of a list): walks stop
// at it.
inline bool IsControl(const QWidget *w)
{
    // A label has no parts of its own: widgets on it are the window's.
    if (qobject_cast<const QLabel *>(w))
        return w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty();
    return qobject_cast<const QAbstractButton *>(w) ||
           qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
           qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractScrollArea *>(w) ||
           qobject_cast<const QProgressBar *>(w) || qobject_cast<const QKeySequenceEdit *>(w) ||
           qobject_cast<const QTabBar *>(w) || qobject_cast<const QAbstractSlider *>(w) ||
           w->inherits("QWebEngineView") || w->children().isEmpty();
}

// The widgets of window that are in its own layout, down to the controls:
// other windows (dialogs, menus) and the parts of a control are left out.
inline QList<QWidget *> OwnWidgets(QWidget *window)
{
    QList<QWidget *> found;
    std::function<void(QWidget *)> walk = [&](QWidget *parent) {
        for (QObject *child : parent->children()) {
            auto *w = qobject_cast<QWidget *>(child);
            if (!w || w->isWindow())
                continue;
            found << w;
            if (!IsControl(w))
                walk(w);
        }
    };
    walk(window);
    return found;
}

// Each way a window can look: every page of each of its tab widgets.
struct View {
    QString name;
    std::function<void()> show;
};

inline std::vector<View> ViewsOf(QWidget *window)
{
    std::vector<View> views;
    for (QTabWidget *tabs : window->findChildren<QTabWidget *>()) {
        if (tabs->window() != window)
            continue;
        for (int i = 0; i < tabs->count(); ++i)
            views.push_back({window->objectName() + QLatin1Char('-') + tabs->widget(i)->objectName(),
                             [tabs, i] { tabs->setCurrentIndex(i); }});
    }
    if (views.empty())
        views.push_back({window->objectName(), [] {}});
    return views;
}

// A name for messages: the object name, else the class.
inline QString NameOf(const QObject *object)
{
    return object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                           : object->objectName();
}

} // namespace pictorum::testing
