#include "app/core/DeviceAlertTexts.h"

#include <QCoreApplication>

namespace {
QString tr(const char* text)
{
    return QCoreApplication::translate("MainViewController", text);
}

bool capHas(const std::optional<QString>& cap, const char* token)
{
    return cap && cap->contains(QLatin1String(token));
}

// The FAQ pointer closing the error texts, or nothing when no FAQ page is configured.
QString faqPointer(const QString& faqURL)
{
    if (faqURL.isEmpty()) return QString();
    return tr("\n\nIf you need additional assistance, please check the FAQ on our website:\n") + faqURL;
}
}  // namespace

std::optional<AlertSpec> DeviceAlertTexts::engineErrorAlert(int code,
                                                            const std::optional<QString>& deviceName,
                                                            const QString& applicationName,
                                                            const QString& faqURL, bool waylandSession,
                                                            bool unreadableCast)
{
    AlertSpec alert;
    alert.style = AlertSpec::Critical;
    alert.title = tr("Failed playback at %1.").arg(deviceName.value_or(QStringLiteral("<no device>")));
    switch (code) {
        case kErrorPlaybackFailed:
        case kErrorPlaybackFailedAtStart:
            alert.message =
                tr("Please try again. If mirroring still does not work, please restart your computer, "
                   "TV, and the network router.") +
                faqPointer(faqURL);
            return alert;
        case kErrorTVCannotReachApp:
            alert.message = tr("It looks like the TV cannot reach the application. Please make sure the TV "
                               "is connected to the "
                               "same local IP network as the computer, connect both to the same "
                               "router.\n\nPlease close any open "
                               "dialogues or menus on the TV.\n\nDo NOT start the Screen Mirroring app on "
                               "your TV and do NOT "
                               "change the source to Screen Mirroring.\n\nPlease also check your firewall "
                               "settings: %1 must be "
                               "allowed to receive incoming network connections on the local network. Quit "
                               "the application and "
                               "launch it again.\n\nSometimes it helps to restart the computer, the TV, and "
                               "the network router.")
                                .arg(applicationName);
            return alert;
        case kErrorConnectionFailed:
            alert.message = tr("The connection between your computer and your TV failed. Please check the "
                               "following:\n\n  1. Make "
                               "sure there is sufficient bandwidth on your local network. Preferably connect "
                               "the TV to your "
                               "router with a LAN Cable. Alternatively, use an \"AC\" Wi-Fi router. With a "
                               "wireless connection, "
                               "make sure that your computer, TV, and router are all located in the same "
                               "room.\n\n  2. Restart "
                               "your computer, router and TV.") +
                            faqPointer(faqURL);
            return alert;
        case kErrorScreenCaptureFailed:
            alert.title = tr("%1 cannot capture your screen").arg(applicationName);
            if (waylandSession && unreadableCast) {
                // The user did share: asking again would end the same way.
                alert.message =
                    tr("Your desktop shares the screen in a form that %1 cannot read on this computer "
                       "(graphics card memory in a layout of the graphics card). Trying again will not "
                       "change this.")
                        .arg(applicationName);
                return alert;
            }
            if (waylandSession) {
                // The desktop shares the screen only when the user says so in its prompt.
                alert.message =
                    tr("Your desktop did not share the screen: its screen sharing prompt was declined "
                       "or closed, or the sharing ended.\n\nClick \"Start Mirroring\" to try again; "
                       "the desktop will ask you again which screen or window to share.");
                return alert;
            }
            // X11 asks no permission to capture: this error means the capture itself failed.
            alert.message =
                tr("The screen could not be captured. Please make sure you are logged in to an X11 "
                   "desktop session, then quit the app, and run it again.");
            return alert;
        default:
            return std::nullopt;
    }
}

bool DeviceAlertTexts::requestsInstallation(const QString& alias, const std::optional<QString>& productCap)
{
    return !(alias == QLatin1String("SamsungTV") && capHas(productCap, "Y2018"));
}

AlertSpec DeviceAlertTexts::installationInstructions(const QString& alias,
                                                     const std::optional<QString>& productCap)
{
    AlertSpec alert;
    alert.style = AlertSpec::Informational;
    alert.buttons = {tr("Continue")};
    alert.title = tr("Please install our player app \"Orvantide\" on your TV.");
    alert.message =
        tr("The installation page should be shown now on the TV.\nPlease complete the installation "
           "using your remote control, then continue.");
    if (alias == QLatin1String("ROKU"))
        alert.title = tr("Please add the channel \"Pallino for Roku\" on your Roku device.");
    if (alias == QLatin1String("FIRETVDIAL") || alias == QLatin1String("FireTV")) {
        alert.title = tr("Install the Orvantide Receiver App on your FireTV device");
        alert.message =
            tr("1. On your Fire TV device, search for \"orvantide\".\n\n2. Select the \"Orvantide "
               "Mirroring Receiver\" App and click on \"Download\".\n\n3. After installation, click on "
               "\"Open\".\n\n4. Wait for a few seconds.");
    }
    if (alias == QLatin1String("SamsungTV") && capHas(productCap, "Y2018"))
        alert.message =
            tr("1. On your Samsung TV's Apps Store, search for \"Orvantide\".\n\n2. Select the "
               "\"Orvantide\" App and click on \"Install\".\n\n3. After the installation is complete, "
               "run the app on your TV.\n\n4. Click \"Continue\" below.");
    return alert;
}

QString DeviceAlertTexts::menuPathForSamsungTV(const std::optional<QString>& productCap)
{
    if (!productCap) return QString();
    if (capHas(productCap, "Y2012") || capHas(productCap, "Y2013"))
        return tr("Network > AllShare Settings > Content Sharing");
    if (capHas(productCap, "Y2014")) return tr("Network > Multimedia Device Settings");
    if (capHas(productCap, "Y2015")) return tr("Network > Multimedia Device Manager");
    if (capHas(productCap, "Y2016"))
        return tr("Network > Expert Settings > Mobile Device Manager > Mobile Device List");
    return tr("General > External Device Manager > Device Connection Manager > Device List");
}

AlertSpec DeviceAlertTexts::connectionDenied(const std::optional<QString>& samsungProductCap)
{
    AlertSpec alert;
    alert.style = AlertSpec::Informational;
    alert.buttons = {tr("Continue")};
    alert.title = tr("Please give the permission on your TV!");
    alert.message =
        tr("* If you have denied the permission on your TV by mistake, you can easily fix it. Using your TV "
           "Remote, go to \u2018Settings > %1\u2019, select the device with \u201cDenied\u201d and select "
           "\u201cAllow\u201d.\n\n*  If you do not see any devices with \u201cDenied\u201d, click "
           "\u201cContinue\u201d in the app, start mirroring again, and make sure to allow the connection on "
           "your TV.\n\nNote: If the permission is denied, screen mirroring will not work!")
            .arg(menuPathForSamsungTV(samsungProductCap));
    return alert;
}

int64_t DeviceAlertTexts::connectingMessageDelayNs(const std::optional<QString>& productCap)
{
    constexpr int64_t kMs = 1'000'000;
    if (capHas(productCap, "Y2015") || capHas(productCap, "Y2017")) return 7'000 * kMs;
    if (capHas(productCap, "Y2013")) return 24'500 * kMs;
    return 4'000 * kMs;
}

AlertSpec DeviceAlertTexts::connectingMessage(bool repeated)
{
    AlertSpec alert;
    alert.style = AlertSpec::Informational;
    alert.buttons = {tr("Continue")};
    alert.title = tr("Allow Connection with TV");
    alert.message =
        repeated ? tr("Please use the Samsung TV Remote Control to allow the connection from this "
                      "app.\n\nConnection to your TV is still not allowed. Please allow to continue.")
                 : tr("Please use the Samsung TV Remote Control to allow the connection from this app.");
    return alert;
}

AlertSpec DeviceAlertTexts::invalidPin()
{
    AlertSpec alert;
    alert.style = AlertSpec::Warning;
    alert.buttons = {tr("Continue")};
    alert.title = tr("Invalid Pin");
    alert.message = tr("Retry to connect to your TV with the valid pin that will be displayed on the TV.");
    return alert;
}
