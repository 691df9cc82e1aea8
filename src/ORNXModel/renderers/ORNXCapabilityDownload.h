// One GET of the capability-list update under the fetch policy for downloaded lists (https
// only, redirects included, a capped body, a time-out; see ORNXFetchPolicy). Lives on the
// thread that made it (the main thread) and calls its completion there, once, with the body
// or an error text; an HTTP error status is an error.
#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class ORNXFetcher;
struct ORNXFetchPolicy;
struct ORNXFetchResult;

class ORNXCapabilityDownload : public QObject {
    Q_OBJECT
public:
    // A capability list is about 30 KB; 2 MiB leaves room for growth and bounds memory.
    static constexpr qint64 kMaxBodyBytes = 2 * 1024 * 1024;

    // error is empty on success.
    using Completion = std::function<void(const QByteArray& body, const QString& error)>;

    explicit ORNXCapabilityDownload(QObject* parent = nullptr);
    ~ORNXCapabilityDownload() override;

    // False (and nothing sent) when the URL is not https or a download is running.
    bool start(const QUrl& url, Completion completion, QString* refusal = nullptr);
    bool isRunning() const { return fetcher_ != nullptr; }

    static bool isAllowedURL(const QUrl& url);

private:
    static ORNXFetchPolicy policy();
    void finish(const ORNXFetchResult& result);

    std::shared_ptr<ORNXFetcher> fetcher_;
    Completion completion_;
};
