// One HTTP request to a device on the local network (Roku ECP, DIAL, and the rendezvous
// publish), through the fetcher: plain http allowed (devices speak nothing else), no
// redirects, a small body cap and a time-out on the clock. Never blocks: the completion runs
// later on the main thread.
#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>

class ORNXFetcher;

class TVClientRequest {
public:
    struct Outcome {
        bool answered = false;  // an HTTP answer came (any status)
        int status = 0;
        QByteArray body;
        QString error;  // why no answer came
        bool isHTTPSuccess() const { return answered && status >= 200 && status < 300; }
    };
    using Completion = std::function<void(const Outcome&)>;

    // What URL loading allows a request when its caller sets no time-out.
    static constexpr int64_t kDefaultTimeoutNs = 60'000'000'000;
    // Channel lists, DIAL answers and ECP replies are a few kilobytes.
    static constexpr qint64 kMaxBodyBytes = 1024 * 1024;

    // `httpsOnly`: the maker's services are reached over https only. `refusesLocalTargets`:
    // the URL came from a device (a DIAL application URL), so its host is resolved, refused
    // when it is this machine, loopback, link-local, multicast or broadcast, and the request
    // goes to the address checked (see ORNXFetchTarget).
    static std::shared_ptr<ORNXFetcher> send(const QUrl& url, const QByteArray& method, int64_t timeoutNs,
                                             Completion completion, bool httpsOnly = false,
                                             bool refusesLocalTargets = false);
};
