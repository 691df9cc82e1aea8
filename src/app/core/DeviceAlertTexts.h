// The texts of the alerts that the popover shows for engine errors and device situations,
// and the small rules that choose them (Samsung menu paths, connecting-message delays).
// Pure: everything about the device comes in as arguments. Texts are translated in the
// "MainViewController" context.
#pragma once
#include <QString>
#include <cstdint>
#include <optional>

#include "app/core/AlertSpec.h"

class DeviceAlertTexts {
public:
    // Engine error codes that the popover answers.
    static constexpr int kErrorPlaybackFailed = 101;
    static constexpr int kErrorPlaybackFailedAtStart = 102;
    static constexpr int kErrorTVCannotReachApp = 103;
    static constexpr int kErrorConnectionFailed = 104;
    static constexpr int kErrorFilePlaybackFailed = 105;
    static constexpr int kErrorScreenCaptureFailed = 106;

    // The alert of an engine error; nullopt for codes without one (105 is handled by the file
    // screen, 107 and unknown codes by nobody). `deviceName` is the current device's friendly
    // name (nullopt without a device); `faqURL` empty leaves the FAQ pointer out. In a Wayland
    // session the screen is shared through the desktop's own prompt, which 106 then concerns,
    // unless `unreadableCast`: the desktop shared it in a form that cannot be read here.
    static std::optional<AlertSpec> engineErrorAlert(int code, const std::optional<QString>& deviceName,
                                                     const QString& applicationName, const QString& faqURL,
                                                     bool waylandSession = false,
                                                     bool unreadableCast = false);
    // The instructions to install our receiver app on a television.
    static AlertSpec installationInstructions(const QString& alias, const std::optional<QString>& productCap);
    // Whether the installation is requested on the television before the instructions show
    // (a 2018 Samsung television installs from its store by hand).
    static bool requestsInstallation(const QString& alias, const std::optional<QString>& productCap);
    // The alert after a television refused the connection.
    static AlertSpec connectionDenied(const std::optional<QString>& samsungProductCap);
    // Where a Samsung television of that model year lists the refused devices.
    static QString menuPathForSamsungTV(const std::optional<QString>& productCap);
    // How long a Samsung television may stay in "transitioning" before we remind the user to
    // allow the connection on it (older models take longer to show their prompt).
    static int64_t connectingMessageDelayNs(const std::optional<QString>& productCap);
    // The reminder itself, first and repeated.
    static AlertSpec connectingMessage(bool repeated);
    // A television rejected the PIN.
    static AlertSpec invalidPin();
};
