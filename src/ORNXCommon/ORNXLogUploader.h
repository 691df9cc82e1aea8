// The diagnostic report and its upload: the user's description and the three log files of a
// logger, gzip-compressed and posted to the log server (ORNXEndpoints::kLogServerURLSetting,
// https only). The outcome is logged, announced on NotificationCenter::defaultCenter() with
// the logger as object (ORNXLoggerLogSentNotification / ORNXLoggerLogNotSentNotification)
// and handed to the completion, on the network thread. A transport failure, an HTTP error
// status, or an endpoint that is not set all count as "not sent".
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class ORNXLogger;

class ORNXLogUploader {
public:
    using Completion = std::function<void(bool sent)>;

    struct Identification {
        QString emailField;  // the "email" query value and the report's user field
        QString identifier;  // the "id" query value
    };

    // The uploader of the process's logger.
    static ORNXLogUploader& shared();
    explicit ORNXLogUploader(ORNXLogger& logger);

    // Returns at once; on the main thread: logs the description, identifies the sender (see
    // identificationFor), builds the report and uploads it.
    void sendLogFile(const QString& description, const QString& email, Completion completion);
    // The same with an empty user field and the short identification.
    void sendLogFile(const QString& description, Completion completion);
    void sendLogFile();

    // The report: the user's header, then the old, previous and current log files, as UTF-8,
    // their control characters (but for line feeds and tabs) escaped as in the log.
    // Waits until the logger has written what was logged before.
    QByteArray currentLogData(const QString& userField, const QString& description);
    // A file's UTF-8 text, or "Couldn't read log file <file URL> - <reason>\n".
    static QString logContentsOfURL(const QString& path);
    // Compresses and posts the report.
    void sendLogData(const QByteArray& data, const QString& identifier, const QString& email,
                     const QString& description, Completion completion);

    // E-mail field and identifier: by the first sibling app whose bundle-identifier fragment
    // `bundleIdentifier` contains, else the SDK's own form with version and revision.
    static Identification identificationFor(const QString& bundleIdentifier, const QString& email,
                                            const QString& sdkVersion, const QString& revision,
                                            const QStringList& siblingFragments);
    static Identification shortIdentification(const QString& bundleIdentifier, const QString& sdkVersion);
    // The product words of the sibling apps, in the order their fragments are tested.
    static QStringList siblingProductWords();

private:
    void upload(const QString& description, const QString& userField, const Identification& identification,
                Completion completion);

    ORNXLogger& logger_;
};
