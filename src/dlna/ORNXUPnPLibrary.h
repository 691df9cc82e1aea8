// The UPnP library (libupnp) as this system uses it: the SOAP client that sends actions to
// renderers on the library's own threads.
//
// libupnp serves one network interface per process and cannot use the loopback interface:
// start() initialises it on the interface that holds the given address and, when the address
// changed since, finishes and initialises it again. Actions in flight when it is finished
// end with a failure, so no caller waits forever and no cookie is left behind.
//
// Answers are read without entity expansion and capped in size (kMaxAnswerChars).
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <map>

#include "dlna/ORNXUPnPActionCall.h"
#include "platform/Guarded.h"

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
    static constexpr int kMaxAnswerChars = 256 * 1024;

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

    // For the library's callback.
    void complete(intptr_t id, int errorCode, const QString& answer);

private:
    ORNXUPnPLibrary() = default;
    void stopLocked() ORNX_REQUIRES(lifecycle_);
    void failPending();

    struct State {
        bool started = false;
        QString address;
        int clientHandle = -1;
        intptr_t nextId = 1;
        std::map<intptr_t, std::pair<ORNXUPnPActionCall, Completion>> pending;
    };
    orv::Guarded<State> state_;
    orv::Mutex lifecycle_;  // serialises start and stop
};
