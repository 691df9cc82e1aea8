// A run of the application whose device never answers the stop: mirroring runs (as far as the
// engine knows) on a renderer that takes the stop request and never reports back. The run
// quits through the popover's Quit entry and ends as the application does. It prints what the
// quit saw, for QuitFallbackTest:
//   stop requests <n>          stops the device was asked for
//   engine state at quit <s>   when the application quits (before its own teardown):
//                              4 (stopping) while the device has not answered
//   quit took <ms>             from the Quit entry to the end of the event loop
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <cstdio>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "app/core/AppDelegate.h"
#include "app/core/DMRManager.h"
#include "app/ui/ApplicationShell.h"
#include "app/ui/MainViewController.h"
#include "capture/DevicesAndMedia.h"
#include "capture/MirroringEngine.h"
#include "support/RunLoop.h"

namespace {

// The device-and-media API of a renderer that plays and never answers a stop.
class SilentStopApi : public DevicesAndMedia::Api {
public:
    int32_t transportState() const override { return 1; }  // playing
    double trackPosition() const override { return 0; }
    double duration() const override { return 0; }
    int32_t qualityTier() const override { return 1; }
    void playMedia(const QUrl&, const std::shared_ptr<ORNXRendererDevice>&, bool) override {}
    void stopMediaOnDevice(const std::shared_ptr<ORNXRendererDevice>&) override { ++stops; }
    Token addObserver(Observer) override { return 1; }
    void removeObserver(Token) override {}

    std::atomic<int> stops{0};
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    testing_support::makeTempDir(true);
    AppDelegate::registerDefaults();

    auto& manager = DMRManager::sharedInstance();  // installs the real link; replaced below
    auto api = std::make_shared<SilentStopApi>();
    DevicesAndMedia::install(api);
    auto device = std::make_shared<ORNXRendererDevice>();
    device->setFriendlyName(QStringLiteral("Silent TV"));
    device->setUuid(QStringLiteral("silent-1"));
    device->setHost(QStringLiteral("127.0.0.1"));
    manager.refreshSupportedDeviceListWith({device});
    manager.setCurrentDevice(device);

    const auto engine = MirroringEngine::sharedInstance();
    // Connected before the shell's own handler, which tears the stream generation down.
    int32_t stateAtQuit = 0;
    QObject::connect(&app, &QApplication::aboutToQuit, [&] { stateAtQuit = engine->currentState(); });
    ApplicationShell shell;
    engine->changeCurrentStateTo(MirroringEngine::MirroringEngineStateMirroring);

    QAction* quit = shell.mainViewController().findChild<QAction*>(QStringLiteral("miQuit"));
    if (!quit) {
        std::fprintf(stderr, "no Quit entry in the popover's menu\n");
        return 2;
    }
    QElapsedTimer sinceQuit;
    QTimer::singleShot(0, quit, [quit, &sinceQuit] {
        sinceQuit.start();
        quit->trigger();
    });
    const int rc = QApplication::exec();
    std::printf("stop requests %d\nengine state at quit %d\nquit took %lld\n", api->stops.load(), stateAtQuit,
                static_cast<long long>(sinceQuit.elapsed()));
    std::fflush(stdout);
    return rc;
}
