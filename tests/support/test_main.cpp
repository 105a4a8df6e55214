// Test entry: a QApplication when a display is there (clipboard, windows,
// grabs), else a QCoreApplication.
#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QCoreApplication> app;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    return RUN_ALL_TESTS();
}
