// One GET of the capability-list update: https only (redirects included), a capped body
// and a transfer time-out. Lives on the thread that made it (the main thread) and calls its
// completion there, once, with the body or an error text.
#pragma once
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

class ORNXCapabilityDownload : public QObject {
    Q_OBJECT
public:
    // A capability list is about 30 KB; 2 MiB leaves room for growth and bounds memory.
    static constexpr qint64 kMaxBodyBytes = 2 * 1024 * 1024;
    // A list server answers in seconds; a stalled transfer must not stay open for ever.
    static constexpr int kTransferTimeoutMs = 30'000;
    // Enough for a CDN hop or two; a loop must end.
    static constexpr int kMaxRedirects = 5;

    // error is empty on success.
    using Completion = std::function<void(const QByteArray& body, const QString& error)>;

    explicit ORNXCapabilityDownload(QObject* parent = nullptr);
    ~ORNXCapabilityDownload() override;

    // False (and nothing sent) when the URL is not https or a download is running.
    bool start(const QUrl& url, Completion completion, QString* refusal = nullptr);
    bool isRunning() const { return !reply_.isNull(); }

    static bool isAllowedURL(const QUrl& url);

private:
    void finish(const QByteArray& body, const QString& error);

    QNetworkAccessManager* manager_ = nullptr;
    QPointer<QNetworkReply> reply_;
    Completion completion_;
    bool tooLarge_ = false;
};
