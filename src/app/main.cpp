// Orvantide: until the desktop shell exists, a headless host that runs the SDK's main loop.
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>

#include "ORNXCommon/ORNXLog.h"
#include "app/core/AppDelegate.h"
#include "app/core/DMRManager.h"
#include "facade/Orvantide.h"

namespace {
int signalPipe[2];
void onSignal(int)
{
    [[maybe_unused]] auto n = ::write(signalPipe[1], "x", 1);
}

// Qt's own warnings (and the runtime layer's, which log through Qt) go to the log file too.
void routeQtMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    ORNXLog(nullptr, message);
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvantide"));
    qInstallMessageHandler(routeQtMessage);
    AppDelegate::registerDefaults();
    // The layers below read the facade and the device manager through the seams they declare.
    Orvantide::installSDKFacade();
    // Starts the SDK: logging (the log files of earlier runs rotate), the HTTP server, the
    // proxy and discovery; the registry logs each device it finds.
    DMRManager::sharedInstance().start();
    if (::pipe(signalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    }
    ORNXLog(nullptr, QStringLiteral("Orvantide host is up (pid %1); press Ctrl-C to quit")
                         .arg(QCoreApplication::applicationPid()));
    const int rc = app.exec();
    ORNXLog(nullptr, QStringLiteral("Orvantide host stopped"));
    return rc;
}
