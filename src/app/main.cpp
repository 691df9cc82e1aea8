// Orvantide: the tray application. One instance per user; a second start shows the running
// one's popover.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "ORNXCommon/ORNXLog.h"
#include "app/core/AppDelegate.h"
#include "app/ui/AppImages.h"
#include "app/ui/ApplicationShell.h"
#include "app/ui/MainViewController.h"
#include "app/ui/SingleInstance.h"
#include "facade/Orvantide.h"
#include "platform/DetachedWork.h"

namespace {
int signalPipe[2];
void onSignal(int)
{
    [[maybe_unused]] auto n = ::write(signalPipe[1], "x", 1);
}

// A window system to show the tray icon on: X11 or Wayland, or a platform chosen by hand.
bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// The single-instance socket: in the user's private runtime folder when there is one.
QString instanceSocketName()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime + QStringLiteral("/orvantide.instance");
    return QStringLiteral("orvantide-%1.instance").arg(::getuid());
}
}  // namespace

int main(int argc, char** argv)
{
    if (!hasDisplay()) {
        std::fprintf(
            stderr,
            "Orvantide is a desktop application and needs a graphical session, but no display was found "
            "(DISPLAY and WAYLAND_DISPLAY are not set). Start it from your desktop.\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvantide"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANTIDE_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    // The installed desktop entry (orvantide.desktop) and its icon name this application.
    QGuiApplication::setDesktopFileName(QStringLiteral("orvantide"));
    QApplication::setWindowIcon(AppImages::resource(QStringLiteral("orvantide")));

    SingleInstance instance(instanceSocketName());
    if (instance.askRunningInstanceToShow()) {
        std::fprintf(stderr, "Orvantide is already running: its window is shown.\n");
        return 0;
    }
    // Qt's own warnings (and the runtime layer's, which log through Qt) go to the log file too.
    ORNXLogRouteQtMessages();
    AppDelegate::registerDefaults();
    // The layers below read the facade and the device manager through the seams they declare.
    Orvantide::installSDKFacade();
    ApplicationShell shell;
    instance.listen();
    QObject::connect(&instance, &SingleInstance::showRequested, &shell,
                     [&shell] { shell.mainViewController().showPopover(); });
    if (::pipe(signalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &shell, [&shell] { shell.quit(); });
    }
    shell.launch();
    ORNXLog(nullptr, QStringLiteral("Orvantide is up (pid %1)").arg(QCoreApplication::applicationPid()));
    const int rc = app.exec();
    // What the stops left ending in the background finishes before the exit tears down; what
    // the shell's own teardown leaves, the application object's end waits for.
    orv::DetachedWork::drain();
    ORNXLog(nullptr, QStringLiteral("Orvantide stopped"));
    return rc;
}
