// The endpoints of the maker's services that subsystem 1 talks to. Each is a setting of the
// standard user defaults, empty by default; an empty endpoint switches its feature off (the
// feature logs that and sends nothing), so the default configuration sends nothing off the
// machine.
#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>

class ORNXEndpoints {
public:
    // "host" or "host:port" of the web service (plain HTTP, as the service speaks; port 8042
    // when none is given). Its methods live under "/axis2/services".
    static constexpr const char* kWebServiceHostSetting = "ORNXWebServiceHost";
    // Base URL of the log server (https only; "/log.php" is appended).
    static constexpr const char* kLogServerURLSetting = "ORNXLogServerURL";
    // Base URL of the remote event log (https only; "/logstring" is appended).
    static constexpr const char* kRemoteEventLogURLSetting = "ORNXRemoteEventLogURL";
    // Bundle-identifier fragments of the maker's six sibling apps, in the order Tessaview,
    // Clipmarrow, Snapmarrow, Festmarrow, Dialmarrow, Knobmarrow (a missing or empty entry
    // matches nothing).
    static constexpr const char* kSiblingAppFragmentsSetting = "ORNXSiblingAppBundleIDFragments";

    // The port the web service listens on when the setting names none (its published port).
    static constexpr int kDefaultWebServicePort = 8042;

    // "http://<host>:<port>/axis2/services", or empty when not configured.
    static QString webServiceBaseURL();
    // The https base URL of the setting; empty (and logged) when unset or not https.
    static QUrl secureEndpoint(const char* settingKey, const QString& purpose);
    static QStringList siblingAppFragments();
};
