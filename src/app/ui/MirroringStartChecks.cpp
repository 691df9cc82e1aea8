#include "app/ui/MirroringStartChecks.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "app/core/AnalyticsTracker.h"
#include "app/core/AppDelegate.h"
#include "app/core/AudioDeviceAccess.h"
#include "app/core/ConnectionDeniedNotice.h"
#include "app/core/DMRManager.h"
#include "app/core/DeviceAlertTexts.h"
#include "app/ui/MainViewController.h"
#include "capture/AudioCaptureRecovery.h"
#include "capture/AudioDriverManager.h"
#include "capture/CaptureEngine.h"
#include "capture/MirroringEngine.h"
#include "facade/Orvantide.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"

namespace {

// Each caller keeps its own log budget.
void log(const QString& text, ORNXLogSite site = ORNXLogSite::current())
{
    ORNXLogClass("MirroringScreenVC", text, false, site);
}

QString tr(const char* text)
{
    return QCoreApplication::translate("MirroringStartChecks", text);
}

bool isSamsungAlias(const QString& alias)
{
    return alias == QLatin1String("SamsungTV") || alias == QLatin1String("SamsungTVNative");
}

bool isEarlySamsungNative(const QString& alias, const std::optional<QString>& cap)
{
    return alias == QLatin1String("SamsungTVNative") && cap &&
           (cap->contains(QLatin1String("Y2015")) || cap->contains(QLatin1String("Y2016")));
}

const QString kInstall = QStringLiteral("Install");
const QString kDisableSound = QStringLiteral("Disable sound");
const QString kOpenWebsite = QStringLiteral("Open the website");
const QString kCopyLink = QStringLiteral("Copy the link to pasteboard");
const QString kCancel = QStringLiteral("Cancel");

}  // namespace

MirroringStartChecks::MirroringStartChecks(MainViewController& main, DMRManager& manager,
                                           Environment environment)
    : main_(main), manager_(manager), env_(std::move(environment))
{
    if (!env_.isAudioEnabled)
        env_.isAudioEnabled = [] {
            return orv::Settings::standard().value(QStringLiteral("enableAudio")).toBool();
        };
    if (!env_.setAudioEnabled)
        env_.setAudioEnabled = [](bool on) {
            orv::Settings::standard().setValue(QStringLiteral("enableAudio"), on);
        };
    if (!env_.audioDriverInstalled)
        env_.audioDriverInstalled = [] {
            return AudioDriverManager::sharedInstance().audioDriverInstalled();
        };
    if (!env_.validAudioDriverInstalled)
        env_.validAudioDriverInstalled = [] {
            return AudioDriverManager::sharedInstance().validAudioDriverInstalled();
        };
    if (!env_.installAudioDriver)
        env_.installAudioDriver = [] { return AudioDriverManager::sharedInstance().loadVirtualDevice(); };
    if (!env_.askSoundServer) env_.askSoundServer = &CaptureEngine::runSoundControl;
    if (!env_.audioDriverDownloadURL)
        env_.audioDriverDownloadURL = [] {
            return AudioDriverManager::sharedInstance().supportPageURLBestAudioDriver();
        };
    if (!env_.openURL) env_.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!env_.copyToClipboard)
        env_.copyToClipboard = [](const QString& text) {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(text);
        };
    if (!env_.startEngine) env_.startEngine = [] { MirroringEngine::sharedInstance()->startMirroring(); };
    if (!env_.access) env_.access = AudioDeviceAccess::shared();
    if (!env_.runner) env_.runner = &orv::MainThread::runner();
}

MirroringStartChecks::~MirroringStartChecks()
{
    *alive_ = false;
}

MirroringStartChecks::Poster MirroringStartChecks::poster() const
{
    std::weak_ptr<bool> alive = alive_;
    orv::TaskRunner* runner = env_.runner;
    return [alive, runner](std::function<void()> work) {
        runner->post([alive, work = std::move(work)] {
            if (const auto living = alive.lock(); living && *living) work();
        });
    };
}

void MirroringStartChecks::onRunner(std::function<void()> work)
{
    poster()(std::move(work));
}

void MirroringStartChecks::afterOnRunner(int64_t delayNs, std::function<void()> work)
{
    std::weak_ptr<bool> alive = alive_;
    env_.runner->postDelayed(delayNs, [alive, work = std::move(work)] {
        if (const auto living = alive.lock(); living && *living) work();
    });
}

// ---- Receiver app, pairing, connection --------------------------------------------------------

void MirroringStartChecks::checkPlayerAndStartMirroringOnDevice(const DevicePtr& device)
{
    if (!device) return;
    const QString alias = device->alias().value_or(QString());
    if (isSamsungAlias(alias)) {
        samsungConnectProductCap_ = device->productCap();
        main_.setSamsungConnectProductCap(samsungConnectProductCap_);
    }
    const QString cap = samsungConnectProductCap_.value_or(QString());

    if (isSamsungAlias(alias) && device->isConnected() == false) {
        log(QStringLiteral("SamsungTV device.productCap is %1 ").arg(cap));
        afterOnRunner(kAllowConnectionCheckDelayNs, [this, device] {
            if (device->isConnected() == false) showAllowConnectionAlert();
        });
        manager_.isNativePlayerInstalledOnDevice(device, [this, post = poster(), device,
                                                          alias](bool installed) {
            post([this, device, alias, installed] {
                log(QStringLiteral("SamsungTV Native player is [%1]")
                        .arg(installed ? QStringLiteral("Installed") : QStringLiteral("Not installed")));
                if (device->isConnected() != true) return;
                log(QStringLiteral("SamsungTV Native player is alias [%1] productCap [%2]")
                        .arg(alias, samsungConnectProductCap_.value_or(QString())));
                if (!isEarlySamsungNative(alias, samsungConnectProductCap_)) {
                    checkPlayerAndStartMirroringOnDevice(device);  // the television is now connected
                    return;
                }
                log(QStringLiteral("SamsungTV Native player launchNativePlayerIfRequiredOnDevice called"));
                manager_.launchNativePlayerIfRequiredOnDevice(device, [this, post = poster(), device](bool) {
                    post([this, device] {
                        if (device->isNativeAppConnected() == true) closeAllowConnectionAlert();
                    });
                });
                afterOnRunner(kNativeAppCheckDelayNs, [this, device] {
                    if (device->isNativeAppConnected() == false) showAllowConnectionAlert();
                });
            });
        });
        return;
    }

    if (isEarlySamsungNative(alias, samsungConnectProductCap_) && device->isNativeAppConnected() == false) {
        showAllowConnectionAlert();
        manager_.launchNativePlayerIfRequiredOnDevice(device, [](bool) {});
        return;
    }

    if (manager_.doesNativePlayerExistForDevice(device)) {
        // The answers may come on another thread; everything after them runs on the runner.
        manager_.isNativePlayerInstalledOnDevice(device, [this, post = poster(), device](bool installed) {
            post([this, device, installed] { nativePlayerAnswered(device, installed); });
        });
        // The television waits for a pairing PIN.
        const auto current = manager_.currentDevice();
        if (current && current->isConnecting() == true) {
            main_.enableCurrentDeviceObserver();
            askForPin();
            showingConnectionRequest_ = true;
        }
        return;
    }

    main_.setSentPin(false);
    checkAudioAndStartMirroringOnDevice(device);
}

void MirroringStartChecks::nativePlayerAnswered(const DevicePtr& device, bool installed)
{
    if (installed && !manager_.isNativePlayerReadyOnDevice(device)) {
        log(QStringLiteral("Native player is installed but not ready, launch it"));
        manager_.launchNativePlayerIfRequiredOnDevice(device, [this, post = poster(), device](bool launched) {
            if (!launched) {
                log(QStringLiteral("ERROR: Native player is still not ready after launching it in %1")
                        .arg(QLatin1String("-[MirroringScreenVC checkPlayerAndStartMirroringOnDevice:]")));
                return;
            }
            log(QStringLiteral("Native player has launched, start mirroring"));
            post([this, device] { checkAudioAndStartMirroringOnDevice(device); });
        });
        return;
    }
    if (showingConnectionRequest_ && !manager_.isConnectionRequiredForDevice(device)) {
        main_.refreshMainSubviewForcingSwitch(true);  // takes the PIN prompt away
        showingConnectionRequest_ = false;
    }
    closeAllowConnectionAlert();
    if (installed) {
        checkAudioAndStartMirroringOnDevice(device);
    } else if (!manager_.isNativePlayerRequiredForDevice(device) &&
               !manager_.isConnectionRequiredForDevice(device)) {
        main_.showAlert(installPlayerAlert(), {}, [this, device](int code) {
            if (code == AlertSpec::kFirstButtonCode) {
                main_.showNativePlayerInstallationInstructionsForDevice(device);
                return;
            }
            manager_.disableNativePlayerOnDevice(device);  // not offered again for it
            main_.refreshMainSubviewForcingSwitch(true);
            checkAudioAndStartMirroringOnDevice(device);
        });
    } else {
        main_.showNativePlayerInstallationInstructionsForDevice(device);
    }
}

void MirroringStartChecks::askForPin()
{
    main_.showPinAlert(pairingPinAlert(), {}, [this](int code) {
        if (code != AlertSpec::kFirstButtonCode) return;
        main_.setSentPin(true);
        const QString pin = main_.pinText();
        if (pin.isEmpty()) return;
        // The PIN itself never goes into the log.
        log(QStringLiteral("Sending the pairing pin to the TV"));
        manager_.sendPinToDevice(manager_.currentDevice(), pin, [](bool sent) {
            log(QStringLiteral("SendPinToDevice status : %1")
                    .arg(sent ? QStringLiteral("true") : QStringLiteral("false")));
        });
    });
}

// ---- Sound ------------------------------------------------------------------------------------

void MirroringStartChecks::startEngineWith(const DevicePtr& device)
{
    manager_.setCurrentDevice(device);
    env_.startEngine();
}

void MirroringStartChecks::askDriverState(std::function<void(DriverState)> answer, bool load)
{
    askDriverStateFrom(orv::nowNs(), AudioCaptureRecovery::kFirstRetryDelayNs, -1, std::move(answer), load);
}

void MirroringStartChecks::askDriverStateFrom(int64_t firstAskedNs, int64_t retryDelayNs,
                                              int64_t refusedSinceNs, std::function<void(DriverState)> answer,
                                              bool load)
{
    // The call holds copies of what it asks: these checks may be gone before the server
    // answers (what comes back runs only while they live).
    env_.askSoundServer([this, post = poster(), answer = std::move(answer), load, firstAskedNs, retryDelayNs,
                         refusedSinceNs, install = env_.installAudioDriver,
                         valid = env_.validAudioDriverInstalled, installed = env_.audioDriverInstalled] {
        using enum DriverAnswer;
        bool refused = false;
        auto unanswered = [&](DriverAnswer a) {
            refused = a == NoServer;
            return AudioDriverManager::isUnanswered(a);
        };
        // None when a question went unanswered: the questions after it are not asked.
        auto ask = [&]() -> std::optional<DriverState> {
            DriverState driver;
            if (load) {
                // A load whose answer did not come may have been carried out: asked again, it
                // finds the device there and loads no second one.
                const DriverAnswer loaded = install();
                if (unanswered(loaded)) return std::nullopt;
                driver.loaded = loaded == Yes;
                if (!driver.loaded) return driver;
            }
            const DriverAnswer isValid = valid();
            if (unanswered(isValid)) return std::nullopt;
            driver.valid = isValid == Yes;
            if (driver.valid) {
                driver.installed = true;
                return driver;
            }
            const DriverAnswer isInstalled = installed();
            if (unanswered(isInstalled)) return std::nullopt;
            driver.installed = isInstalled == Yes;
            return driver;
        };
        const std::optional<DriverState> driver = ask();
        post([this, answer, driver, load, firstAskedNs, retryDelayNs, refusedSinceNs, refused] {
            if (driver) return answer(*driver);
            const bool first = retryDelayNs == AudioCaptureRecovery::kFirstRetryDelayNs;
            const int64_t now = orv::nowNs();
            // Refusals in a row count from the first of them; a question the server took and
            // left unanswered ends the row (a server is there).
            const int64_t refusedSince = !refused ? -1 : refusedSinceNs >= 0 ? refusedSinceNs : now;
            if (refused && now - refusedSince >= kNoServerGraceNs) {
                log(QStringLiteral("ERROR: no sound server runs: nothing took the connection for %1 s")
                        .arg(double(now - refusedSince) / 1e9, 0, 'f', 1));
                return answer(DriverState{.answered = false, .serverRuns = false, .loaded = false});
            }
            if (now - firstAskedNs >= kDriverAnswerWaitNs) {
                log(QStringLiteral("ERROR: the sound server did not answer within %1 s")
                        .arg(kDriverAnswerWaitNs / 1'000'000'000));
                return answer(DriverState{.answered = false, .loaded = false});
            }
            if (first)
                log(
                    QStringLiteral("The sound server does not answer: the virtual audio device is asked "
                                   "for again until it does"));
            afterOnRunner(retryDelayNs, [this, answer, load, firstAskedNs, retryDelayNs, refusedSince] {
                askDriverStateFrom(firstAskedNs,
                                   std::min(retryDelayNs * 2, AudioCaptureRecovery::kMaxRetryDelayNs),
                                   refusedSince, answer, load);
            });
        });
    });
}

void MirroringStartChecks::checkAudioAndStartMirroringOnDevice(const DevicePtr& device)
{
    if (!env_.isAudioEnabled()) return startEngineWith(device);
    askDriverState([this, device](const DriverState& driver) {
        if (!driver.answered) return showSoundServerUnansweredAlert(driver);
        if (!driver.valid) return showEnableAudioHelp(driver.installed);
        if (isAudioDeviceAccessAuthorized()) return startEngineWith(device);
        authorizeAudioDeviceAccessWithCompletionBlock([this, post = poster(), device](bool granted) {
            post([this, device, granted] {
                if (granted)
                    startEngineWith(device);
                else
                    env_.setAudioEnabled(false);
            });
        });
    });
}

void MirroringStartChecks::showEnableAudioHelp()
{
    askDriverState([this](const DriverState& driver) {
        if (!driver.answered)
            showSoundServerUnansweredAlert(driver);
        else if (!driver.valid)
            showEnableAudioHelp(driver.installed);
    });
}

void MirroringStartChecks::showEnableAudioHelp(bool installed)
{
    AlertSpec alert;
    if (installed) {
        log(QStringLiteral("Explain the user how to download and upgrade the audio driver"));
        alert = outdatedDriverAlert(websiteHost());
    } else {
        // The virtual device is a module of the sound server: it is always at hand to load.
        log(QStringLiteral("Prompt the user to install the audio driver (load the virtual audio device)"));
        alert = missingDriverAlert(true, websiteHost());
    }
    AnalyticsTracker::trackEvent(QStringLiteral("Show help on enabling audio"), {});
    showDriverAlert(alert);
}

void MirroringStartChecks::showDriverAlert(const AlertSpec& alert)
{
    main_.showAlert(alert, {}, [this, buttons = alert.buttons](int code) {
        const int index = code - AlertSpec::kFirstButtonCode;
        answerDriverAlert(index >= 0 && index < buttons.size() ? buttons.at(index) : kCancel);
    });
}

void MirroringStartChecks::showSoundServerUnansweredAlert(const DriverState& driver)
{
    log(driver.serverRuns ? QStringLiteral("Tell the user that the sound server does not answer")
                          : QStringLiteral("Tell the user that no sound server is running"));
    main_.showAlert(driver.serverRuns ? soundServerSilentAlert() : noSoundServerAlert(), {},
                    [this](int) { main_.refreshMainSubviewForcingSwitch(true); });
}

void MirroringStartChecks::answerDriverAlert(const QString& button)
{
    bool close = false;
    if (button == kInstall) {
        log(QStringLiteral("User runs the audio driver installer"));
        AnalyticsTracker::trackEvent(QStringLiteral("User runs the audio driver installer"), {});
        // The alert goes at once; what follows waits for the sound server's answer.
        main_.refreshMainSubviewForcingSwitch(true);
        askDriverState([this](const DriverState& driver) { driverLoadAnswered(driver); }, true);
        return;
    } else if (button == kDisableSound) {
        log(QStringLiteral("User rejects to run the audio driver installer"));
        AnalyticsTracker::trackEvent(QStringLiteral("User rejects to run the audio driver installer"), {});
        env_.setAudioEnabled(false);
    } else if (button == kOpenWebsite) {
        const QString address = env_.audioDriverDownloadURL();
        openIfSecure(address, "download");
        log(QStringLiteral("User opens the audio driver download URL %1").arg(address));
        AnalyticsTracker::trackEvent(QStringLiteral("User opens the audio driver download URL"), {});
        close = true;
    } else if (button == kCopyLink) {
        const QString address = env_.audioDriverDownloadURL();
        const QUrl url(address);
        if (url.isValid() && url.scheme() == QLatin1String("https"))
            env_.copyToClipboard(address);
        else
            log(QStringLiteral(
                "WARNING: the audio driver download address is not an https address; not copied"));
        log(QStringLiteral("User copies the audio driver URL %1 to the pasteboard").arg(address));
        AnalyticsTracker::trackEvent(QStringLiteral("User copies the audio driver download URL"), {});
        close = true;
    } else {
        log(QStringLiteral("User clicks Cancel"));
        AnalyticsTracker::trackEvent(QStringLiteral("User cancels the audio driver installation"), {});
    }
    main_.refreshMainSubviewForcingSwitch(true);
    if (close) main_.closePopover();
}

void MirroringStartChecks::driverLoadAnswered(const DriverState& driver)
{
    if (!driver.answered) return showSoundServerUnansweredAlert(driver);
    if (!driver.loaded) {
        log(QStringLiteral("ERROR: the virtual audio device could not be loaded"));
        log(QStringLiteral("Explain the user how to download and install the audio driver"));
        showDriverAlert(missingDriverAlert(false, websiteHost()));
        return;
    }
    // The virtual device is there at once (no installer runs on its own): sound is on, as the
    // user asked, without a second tick.
    if (driver.valid && isAudioDeviceAccessAuthorized()) env_.setAudioEnabled(true);
    main_.closePopover();
}

void MirroringStartChecks::openIfSecure(const QString& address, const char* what)
{
    const QUrl url(address);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        log(QStringLiteral("WARNING: the %1 address \"%2\" is not an https address; not opened")
                .arg(QLatin1String(what), address));
        return;
    }
    env_.openURL(url);
}

QString MirroringStartChecks::websiteHost() const
{
    return orv::Settings::standard().value(QString::fromLatin1(kWebsiteHostSetting)).toString();
}

// ---- Permission to record ------------------------------------------------------------------------

bool MirroringStartChecks::isAudioDeviceAccessAuthorized()
{
    const int status = env_.access->status();
    if (status == AudioDeviceAccess::Authorized) {
        log(QStringLiteral("Audio device access is authorized"));
        return true;
    }
    log(QStringLiteral("Audio device access status is %1").arg(status));
    return false;
}

void MirroringStartChecks::authorizeAudioDeviceAccessWithCompletionBlock(std::function<void(bool)> completion)
{
    const int status = env_.access->status();
    if (status == AudioDeviceAccess::Authorized) return completion(true);
    const QString help =
        websiteHost().isEmpty()
            ? QString()
            : QStringLiteral("https://%1%2").arg(websiteHost(), QLatin1String(kMicrophoneHelpPath));
    auto leave = [this] {
        onRunner([this] {
            main_.refreshMainSubviewForcingSwitch(true);
            main_.closePopover();
        });
    };
    if (status == AudioDeviceAccess::NotDetermined) {
        log(QStringLiteral("Ask the user to authorize the audio device access"));
        main_.showAlert(microphoneAlert(false, AppDelegate::applicationName()), {},
                        [this, completion, help, leave](int code) {
                            leave();
                            if (code != AlertSpec::kFirstButtonCode) {
                                log(QStringLiteral("Open \"More Info\"."));
                                openIfSecure(help, "help page");
                                completion(false);
                                return;
                            }
                            log(QStringLiteral("Request the audio device access"));
                            env_.access->requestAccess([this, post = poster(), completion](bool granted) {
                                log(QStringLiteral("The user %1 the audio device access")
                                        .arg(granted ? QStringLiteral("granted") : QStringLiteral("denied")));
                                post([this] { main_.showPopover(); });
                                completion(granted);
                            });
                        });
        return;
    }
    log(QStringLiteral(
        "Audio device access is denied. Ask the user to authorize it in the privacy settings."));
    main_.showAlert(microphoneAlert(true, AppDelegate::applicationName()), {},
                    [this, completion, help, leave](int code) {
                        leave();
                        if (code == AlertSpec::kFirstButtonCode) {
                            log(QStringLiteral("Open the privacy settings."));
                            env_.access->openSettings();
                        } else {
                            log(QStringLiteral("Open \"More Info\"."));
                            openIfSecure(help, "help page");
                        }
                        completion(false);
                    });
}

// ---- The television's permission --------------------------------------------------------------

void MirroringStartChecks::showAllowConnectionAlert()
{
    main_.showAlert(DeviceAlertTexts::connectingMessage(false));
    isShowingAllowConnectionAlert_ = true;
    ConnectionDeniedNotice::rearm();
}

void MirroringStartChecks::closeAllowConnectionAlert()
{
    if (!isShowingAllowConnectionAlert_) return;
    main_.refreshMainSubviewForcingSwitch(true);
    isShowingAllowConnectionAlert_ = false;
}

void MirroringStartChecks::showUserDeniedAlertInfo(const QVariantMap& userInfo)
{
    const auto denied = ConnectionDeniedNotice::claimFor(userInfo, [](const QString& text) { log(text); });
    if (!denied) return;
    const QString name = *denied;
    onRunner([this, name] {
        log(QStringLiteral("Showing Denied Alert for TV %1").arg(name));
        closeAllowConnectionAlert();
        main_.showAlert(DeviceAlertTexts::connectionDenied(samsungConnectProductCap_));
    });
    Orvantide::reloadDevices();
}

// ---- Texts --------------------------------------------------------------------------------------

AlertSpec MirroringStartChecks::pairingPinAlert()
{
    return {tr("Enter pairing pin"),
            tr("Please enter the pairing pin displayed on your TV and click 'Connect'"),
            AlertSpec::Informational,
            {tr("Connect")}};
}

AlertSpec MirroringStartChecks::installPlayerAlert()
{
    return {tr("Install player on TV"),
            tr("For the best experience, please install our free player app on your TV."),
            AlertSpec::Informational,
            {tr("Install player"), tr("Skip")}};
}

AlertSpec MirroringStartChecks::microphoneAlert(bool denied, const QString& applicationName)
{
    const QString intro = tr(
        "To play audio from this computer on TV, the app requires access to the Orvantide audio driver. We "
        "don't access your Microphone, only the Orvantide audio driver.\n\n");
    if (!denied)
        return {tr("Allow access to Microphone"),
                intro + tr("Please click \"Authorize\", then click \"OK\" in the following pop-up."),
                AlertSpec::Informational,
                {tr("Authorize"), tr("More Info")}};
    return {
        tr("Allow access to Microphone"),
        intro +
            tr("Please allow the Microphone access for \"%1\" in the privacy settings of your desktop. Once "
               "you have given permission, please relaunch the app and try again.")
                .arg(applicationName),
        AlertSpec::Informational,
        {tr("Open Privacy Settings"), tr("More Info")}};
}

AlertSpec MirroringStartChecks::outdatedDriverAlert(const QString& websiteHost)
{
    const QString site = websiteHost.isEmpty() ? tr("our website") : websiteHost;
    return {
        tr("Upgrade your Audio Driver"),
        tr("We have significantly improved the Orvantide Audio Driver! Please download it for free from %1 "
           "and install the new driver on your computer.")
            .arg(site),
        AlertSpec::Informational,
        {kOpenWebsite, kCopyLink, kCancel}};
}

AlertSpec MirroringStartChecks::soundServerSilentAlert()
{
    return {tr("The Sound Server Does Not Answer"),
            tr("The sound server of this computer does not answer, so its sound cannot be played on TV "
               "now. Please try again in a moment."),
            AlertSpec::Informational,
            {tr("OK")}};
}

AlertSpec MirroringStartChecks::noSoundServerAlert()
{
    return {tr("No Sound Server Is Running"),
            tr("No sound server (PulseAudio or PipeWire) is running on this computer, so its sound cannot "
               "be played on TV. Please start the sound server, or untick \"Enable Sound\" to mirror "
               "without sound."),
            AlertSpec::Informational,
            {tr("OK")}};
}

AlertSpec MirroringStartChecks::missingDriverAlert(bool installerAvailable, const QString& websiteHost)
{
    const QString intro =
        tr("The Orvantide audio driver is required to capture audio from this computer and send it to TV. ");
    if (installerAvailable)
        return {
            tr("Install the Audio Driver"),
            intro + tr("The installer will run now. After the driver installation, you can play the audio "
                       "of this computer on TV."),
            AlertSpec::Informational,
            {kInstall, kDisableSound}};
    const QString site = websiteHost.isEmpty() ? tr("our website") : websiteHost;
    return {tr("Install the Audio Driver"),
            intro + tr("Please download it for free from %1. After the driver installation, you can play the "
                       "audio of this computer on TV.")
                        .arg(site),
            AlertSpec::Informational,
            {kOpenWebsite, kCopyLink, kCancel}};
}
