// Test entry: a QApplication when a display is there (clipboard, windows,
// grabs) — a QGuiApplication for the tests of window-free libraries — else a
// QCoreApplication.
#ifdef PICTORUM_TEST_WITHOUT_WIDGETS
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QApplication>
using TestApplication = QApplication;
#endif
#include <gtest/gtest.h>
#include <memory>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The tests expect the built-in language unless they choose another:
    // the user's locale must not pick one, here or in the programs they run.
    qputenv("LC_ALL", "C.UTF-8");
    std::unique_ptr<QCoreApplication> app;
#ifdef PICTORUM_TEST_DRAWS_TEXT
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    // No display: a window-system application only off screen (the
    // sanitizer run), where images convert and the tray exists.
    const bool offscreen = qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen");
    if (qEnvironmentVariableIsEmpty("DISPLAY") && !offscreen)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<TestApplication>(argc, argv);
    return RUN_ALL_TESTS();
}
