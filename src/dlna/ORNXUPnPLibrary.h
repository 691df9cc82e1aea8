// The UPnP library (libupnp) as this system uses it: the SOAP client that sends actions to
// renderers. Each action is one POST through the library's HTTP client, made on a small pool
// of threads of our own: the library's own action call keeps the body of a SOAP fault to
// itself (a renderer's 401 "Unauthorized" would arrive as a bare 401), and what a television
// says about its failure is what the user is shown.
//
// libupnp serves one network interface per process and cannot use the loopback interface:
// start() initialises it on the interface that holds the given address and, when the address
// changed since, finishes and initialises it again. Actions in flight when it is finished
// end with a failure, so no caller waits forever and no cookie is left behind.
//
// Answers are read without entity expansion, without recursion and capped in size
// (kMaxAnswerChars).
//
// A control URL comes from a device's description, so it gets the rule of every request made
// on a device's behalf: never this machine, loopback, link-local, multicast or broadcast. Its
// host is resolved and checked on the posting thread, and the POST goes to the address that
// was checked (the Host header still names the host as written).
#pragma once
#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "dlna/ORNXSOAPAnswer.h"
#include "dlna/ORNXUPnPActionCall.h"
#include "platform/Guarded.h"

class QThreadPool;

class ORNXUPnPLibrary {
public:
    using Completion = std::function<void(ORNXUPnPActionCall& action)>;

    // The body limit of the library's HTTP reads; its default of 16 KB is too small for
    // some renderers' descriptions and metadata.
    static constexpr size_t kMaxContentLength = 1024 * 1024;
    // The library's own default control port, and how many ports from it a start tries (each
    // UPnP program of the host holds one).
    static constexpr int kFirstControlPort = 49152;
    static constexpr int kControlPortAttempts = 16;
    // An action answer longer than this is refused (a GetMediaInfo with DIDL-Lite stays far below).
    static constexpr int kMaxAnswerChars = ORNXSOAPAnswer::kMaxAnswerChars;
    // Actions in flight at once over all renderers: each controller has one outstanding
    // action at a time, so a few threads serve a household; a silent device holds one for
    // kActionTimeoutSeconds at most.
    static constexpr int kActionThreads = 4;
    // Actions waiting for a thread; more are refused at once.
    static constexpr int kMaxWaitingActions = 64;
    // The library's own time-out of an action (its UPNP_TIMEOUT).
    static constexpr int kActionTimeoutSeconds = 30;

    static ORNXUPnPLibrary& instance();

    // Initialises the library on the interface holding `interfaceAddress` (again when the
    // address changed). false, with a log line, when it cannot.
    bool start(const QString& interfaceAddress);
    // Finishes the library; actions in flight complete with kFailure.
    void stop();
    bool isStarted() const;
    QString interfaceAddress() const;

    // Sends the action; `completion` runs once, on a library thread (or on the caller's when
    // the action cannot be sent). false when it could not be sent (completion ran already).
    bool sendAction(const ORNXUPnPActionCall& action, Completion completion);

    // The answer of action `id`: the library's result code of the exchange, the HTTP
    // status and the body (any thread).
    void complete(intptr_t id, int transportResult, int httpStatus, const QByteArray& body);

private:
    ORNXUPnPLibrary() = default;
    void stopLocked() ORNX_REQUIRES(lifecycle_);
    void failPending();
    // Waits until no completion runs any more (a completion may wait for the main thread).
    void waitForRunningCompletions();
    // One POST of `body` to `url` through the library's HTTP client (a pool thread).
    static void post(intptr_t id, const QByteArray& url, const QByteArray& soapAction,
                     const QByteArray& body);

    struct State {
        bool started = false;
        QString address;
        int clientHandle = -1;
        intptr_t nextId = 1;
        std::map<intptr_t, std::pair<ORNXUPnPActionCall, Completion>> pending;
        int waiting = 0;  // posts not yet taken by a pool thread
    };
    orv::Guarded<State> state_;
    orv::Mutex lifecycle_;  // serialises start and stop
    // The threads that post actions, made anew at each start: a thread belongs to the network
    // (namespace) of the thread that made it, and a start may follow a move to another one.
    // Earlier pools are kept (the instance is never destroyed); their idle threads expire.
    std::shared_ptr<QThreadPool> pool_ ORNX_GUARDED_BY(poolMutex_);
    std::vector<std::shared_ptr<QThreadPool>> oldPools_ ORNX_GUARDED_BY(poolMutex_);
    orv::Mutex poolMutex_;
    // Completions being called, and the signal that one ended.
    std::mutex runningMutex_;
    std::condition_variable runningEnded_;
    int running_ = 0;
};
