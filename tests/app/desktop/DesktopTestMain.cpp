// Test main of the desktop tests: a private desktop (DesktopSession) and a QApplication on it.
// Without the tools the tests skip (on the offscreen platform).
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "DesktopSession.h"
#include "app/core/AppDelegate.h"
#include "support/RunLoop.h"

DesktopSession* desktopSession = nullptr;

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no desktop.
    const bool listing = ::testing::GTEST_FLAG(list_tests);
    std::unique_ptr<DesktopSession> session = listing ? nullptr : std::make_unique<DesktopSession>();
    desktopSession = session.get();
    qputenv("QT_QPA_PLATFORM", session && session->ok() ? "xcb" : "offscreen");
    // No session bus but the ones a test starts itself: with none named, libdbus starts one for
    // Qt's bus thread by forking this many-threaded process, and in a ThreadSanitizer build the
    // child can hang for good on the allocator's lock that another thread held at the fork.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvantide-test-no-session-bus");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    testing_support::makeTempDir(true);
    AppDelegate::registerDefaults();
    const int rc = RUN_ALL_TESTS();
    desktopSession = nullptr;
    return rc;
}
