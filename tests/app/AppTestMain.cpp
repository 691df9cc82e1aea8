// Test main of the application's tests: a QApplication (widgets) instead of the shared
// QCoreApplication; the settings live in a private folder of this run.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/core/AppDelegate.h"
#include "support/RunLoop.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Widgets without a screen (also when CTest lists the tests, without the tests' environment).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing_support::makeTempDir(true);
    AppDelegate::registerDefaults();
    return RUN_ALL_TESTS();
}
