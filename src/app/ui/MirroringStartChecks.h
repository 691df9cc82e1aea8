// What stands between the user's start click on the mirroring screen and the engine's start:
// the television's own permission prompt (Samsung), a pairing PIN, a receiver app that is
// missing or not running, a missing or outdated virtual audio device and the permission to
// record from it. Each obstacle is an alert inside the popover; the checks end by making the
// device current and starting the engine, or by an alert.
//
// Main thread. The device's answers may come on other threads; what follows them runs on
// `runner` (the main thread's unless a test gives its own), as do the two timed checks. The
// sound server is never asked from here: it is asked through `askSoundServer` and its answers
// come back on `runner` too.
#pragma once
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/AlertSpec.h"
#include "capture/AudioDriverManager.h"

class AudioDeviceAccess;
class DMRManager;
class MainViewController;
class ORNXRendererDevice;
namespace orv {
class TaskRunner;
}

class MirroringStartChecks {
public:
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;

    using DriverAnswer = AudioDriverManager::DriverAnswer;

    // The screen's sound switch and the outside world; unset members use the application's.
    struct Environment {
        std::function<bool()> isAudioEnabled;
        std::function<void(bool)> setAudioEnabled;
        std::function<DriverAnswer()> audioDriverInstalled;       // the virtual device exists
        std::function<DriverAnswer()> validAudioDriverInstalled;  // ... and is of a known version
        std::function<DriverAnswer()> installAudioDriver;         // loads the virtual device
        // Runs a call to the sound server away from the window (a server that does not answer
        // holds a call for its time limit).
        std::function<void(std::function<void()>)> askSoundServer;
        std::function<QString()> audioDriverDownloadURL;
        std::function<void(const QUrl&)> openURL;
        std::function<void(const QString&)> copyToClipboard;
        std::function<void()> startEngine;
        std::shared_ptr<AudioDeviceAccess> access;
        orv::TaskRunner* runner = nullptr;
    };

    static constexpr int64_t kAllowConnectionCheckDelayNs = 2'000'000'000;
    static constexpr int64_t kNativeAppCheckDelayNs = 1'500'000'000;
    // How long a question about the virtual device is asked again while the sound server
    // gives no answer (stopped, hung, restarting). A server restarted by the session answers
    // within a few seconds, and its session manager brings the devices up within seconds more
    // (the restore of the user's output waits 20 s for one); a server stopped for 10 s is
    // outlasted with room. Past it the user is told that the server does not answer.
    static constexpr int64_t kDriverAnswerWaitNs = 30'000'000'000;
    // How long nothing may listen where the sound server would be (no socket, or every
    // connection refused) before the user is told that no sound server runs. A server being
    // restarted refuses connections for a moment, and answers well within this; the desktops'
    // servers are started on demand through their socket, which then always takes
    // connections. A server that takes the connection and answers nothing (stopped, hung) is
    // waited for as long as kDriverAnswerWaitNs says.
    static constexpr int64_t kNoServerGraceNs = 3'000'000'000;
    // The maker's web site: a setting with its host name (no address is built in).
    static constexpr const char* kWebsiteHostSetting = "ORNXWebsiteHost";
    static constexpr const char* kMicrophoneHelpPath =
        "/faqwd/why-is-the-mac-asking-for-access-to-the-microphone-should-i-allow-that/";

    MirroringStartChecks(MainViewController& main, DMRManager& manager, Environment environment);
    ~MirroringStartChecks();

    // What the sound server says of the virtual device.
    struct DriverState {
        bool answered = true;    // the server answered (false: not within kDriverAnswerWaitNs,
                                 // and nothing below holds)
        bool serverRuns = true;  // false: not answered because nothing listened for
                                 // kNoServerGraceNs (no sound server runs)
        bool loaded = true;      // the load that was asked for succeeded (true when none was)
        bool installed = false;  // the device exists
        bool valid = false;      // ... and is of a known version
    };
    // Asks the sound server away from the window, after loading the virtual device first when
    // `load`; `answer` runs on the runner while these checks live. A server that does not
    // answer is asked again, first soon, then at growing intervals, until it answers or
    // kDriverAnswerWaitNs has passed since the first question, or nothing has listened for
    // kNoServerGraceNs.
    void askDriverState(std::function<void(DriverState)> answer, bool load = false);

    void checkPlayerAndStartMirroringOnDevice(const DevicePtr& device);
    void checkAudioAndStartMirroringOnDevice(const DevicePtr& device);
    void showEnableAudioHelp();
    // The same with the sound server's answers already at hand (the device is not of a known
    // version; `installed`: it exists).
    void showEnableAudioHelp(bool installed);
    bool isAudioDeviceAccessAuthorized();
    void authorizeAudioDeviceAccessWithCompletionBlock(std::function<void(bool granted)> completion);
    void showAllowConnectionAlert();
    void closeAllowConnectionAlert();
    // A device refused the connection (RendererUnauthorizedDeviceNotification's user info).
    void showUserDeniedAlertInfo(const QVariantMap& userInfo);

    // The environment with the application's parts filled in where none was given.
    const Environment& environment() const { return env_; }
    bool showingConnectionRequest() const { return showingConnectionRequest_; }
    bool isShowingAllowConnectionAlert() const { return isShowingAllowConnectionAlert_; }
    std::optional<QString> samsungConnectProductCap() const { return samsungConnectProductCap_; }

    // The alert texts (public for the tests of the texts' choice).
    static AlertSpec pairingPinAlert();
    static AlertSpec installPlayerAlert();
    static AlertSpec microphoneAlert(bool denied, const QString& applicationName);
    static AlertSpec outdatedDriverAlert(const QString& websiteHost);
    static AlertSpec missingDriverAlert(bool installerAvailable, const QString& websiteHost);
    static AlertSpec soundServerSilentAlert();
    static AlertSpec noSoundServerAlert();
    // Shows soundServerSilentAlert(), or noSoundServerAlert() when no server runs, in the
    // popover, for a state that was not answered.
    void showSoundServerUnansweredAlert(const DriverState& driver);

private:
    using Poster = std::function<void(std::function<void()>)>;
    // Posts work to the runner that runs only while this object lives; safe to call from the
    // device's threads.
    Poster poster() const;
    void onRunner(std::function<void()> work);
    void nativePlayerAnswered(const DevicePtr& device, bool installed);
    void afterOnRunner(int64_t delayNs, std::function<void()> work);
    void askForPin();
    void startEngineWith(const DevicePtr& device);
    void showDriverAlert(const AlertSpec& alert);
    // One round of askDriverState's questions; asks again while the server does not answer.
    // `refusedSinceNs`: when the refusals of the server's connection that came in a row up to
    // now began; -1 when the last question was not refused.
    void askDriverStateFrom(int64_t firstAskedNs, int64_t retryDelayNs, int64_t refusedSinceNs,
                            std::function<void(DriverState)> answer, bool load);
    void answerDriverAlert(const QString& button);
    void driverLoadAnswered(const DriverState& driver);
    void openIfSecure(const QString& address, const char* what);
    QString websiteHost() const;

    MainViewController& main_;
    DMRManager& manager_;
    Environment env_;
    bool showingConnectionRequest_ = false;
    bool isShowingAllowConnectionAlert_ = false;
    std::optional<QString> samsungConnectProductCap_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
