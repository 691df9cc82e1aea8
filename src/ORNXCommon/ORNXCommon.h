// Class operations shared by several parts of the SDK: environment switches, the MIME table,
// HTTP dates, data dumps, alerts through the host delegate, and small formatting helpers
// offered to host applications.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class ORNXCommon {
public:
    // Whether the process environment holds `name` with the value "1" or "YES" exactly.
    static bool EnvironmentVariableEnabled(const char* name);
    // The MIME type by the lower-cased path's ending; "application/octet-stream" otherwise.
    static QString GetMIMETypeForFileAtPath(const QString& path);
    // HTTP date ("Mon, 02 Jan 2023 15:04:05 GMT"); safe on any thread.
    static QString dateAsString(const QDateTime& date);
    // Logs "<prefix>\n<data as UTF-8>" with ORNXCommon as sender.
    static void logDataContents(const QByteArray& data, const QString& prefix);
    // Asks the host delegate for an alert: nothing more when the host showed its own alert for
    // the type, else alertFromSDK. The SDK never shows an alert itself; the last three
    // arguments are not used.
    static void showAlertWithType(int32_t type, const QString& title, const QString& message,
                                  const void* delegate = nullptr, const QString& cancelButton = QString(),
                                  const QStringList& otherButtons = QStringList());

    // Clock text: 0:05, 1:15, 1:02:05, 1d 1:01:01, with "-" before negative values.
    static QString GetFormattedTimeInterval(double seconds);
    // Seconds of "h:mm:ss" (":" and blanks skipped before each number); 0 unless all three
    // numbers are there.
    static double GetTimeIntervalFromFormattedString(const QString& text);
    // Format 0: "1:02:05" or "1:05" (prefix unused); any other format:
    // "<prefix>1 h. 2 min. 5 sec.", "<prefix>2 min. 5 sec." or "<prefix>5 sec.".
    static QString DurationString(quint64 seconds, int format = 0,
                                  const QString& prefix = QStringLiteral("Duration: "));
    // "1.50KB" for 1536 and "B": divided by 1024 while at least 1024, with K, M, G, T, P, E, Z, Y.
    static QString BitsBytesToHumanReadable(qint64 count, const QString& unit);

    // The bundle's "<name>.html" as UTF-8 text; a null string when missing.
    static QString htmlStringForTemplateWithName(const QString& name);
    // The "base" template with `content` in the place of its "%@" (null without the template).
    static QString htmlWithContent(const QString& content);

    // The machine's hardware identifier ("x86_64").
    static QString GetDeviceIdentifier();
    // The identifier through the device-name table (unknown identifiers unchanged).
    static QString GetDeviceName();
    static QString deviceNameForIdentifier(const QString& identifier);
    static QString GetShortDeviceName();  // "iPad"
    static QString GetDeviceInfo();       // always a null string
    // The user's Documents folder, looked up on each call / once per process.
    static QString GetAppDocumentsDirectory();
    static QString documentsDirectoryPath();
    // The current renderer's friendly name up to its first blank, ":" or ";".
    static QString GetShortRendererName();
    static QString shortRendererName(const QString& friendlyName);
    // The friendly name of the renderer registry's current device, empty when none is
    // selected. The registry sits above this layer and installs the provider when it is
    // installed (ORNXRendererRegistry::setDefaultRegistry); without one there is no name.
    using CurrentRendererNameProvider = std::function<QString()>;
    static void setCurrentRendererNameProvider(CurrentRendererNameProvider provider);
};
