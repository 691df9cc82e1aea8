// Orvantide: until the desktop shell exists, a headless host that runs the SDK's main loop.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <unistd.h>

#include "ORNXCommon/ORNXLog.h"

namespace {
int signalPipe[2];
void onSignal(int) { [[maybe_unused]] auto n = ::write(signalPipe[1], "x", 1); }
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvantide"));
    if (::pipe(signalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    }
    ORNXLog(nullptr, QStringLiteral("Orvantide host is up (pid %1); press Ctrl-C to quit").arg(QCoreApplication::applicationPid()));
    const int rc = app.exec();
    ORNXLog(nullptr, QStringLiteral("Orvantide host stopped"));
    return rc;
}
