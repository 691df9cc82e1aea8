#include "dlna/ORNXUPnPLibrary.h"

#include <upnp/ixml.h>
#include <upnp/upnp.h>
#include <upnp/upnptools.h>

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QThreadPool>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <tuple>

#include "ORNXCommon/ORNXFetchTarget.h"
#include "ORNXCommon/ORNXLog.h"
#include "dlna/ORNXUPnPConstants.h"
#include "dlna/ORNXUPnPDescriptionParser.h"
#include "platform/Completion.h"
#include "platform/MainThread.h"
#include "platform/PoolHandoff.h"

namespace {
// The HTTP status of a device that refuses this control point.
constexpr int kHttpUnauthorized = 401;

// The client handle's callback: actions are sent through the library's HTTP client
// (ORNXUPnPLibrary::post), so no event of the library's own SOAP calls arrives here.
int onLibraryEvent(Upnp_EventType, const void*, void*)
{
    return 0;
}

// Whether the library can start on the interface now: it is up and running, and none of its
// IPv6 addresses is still tentative (being checked for duplicates), since the library binds
// them. A start that fails half-way leaves the library's threads behind, and the next start
// over them can hang; so the start waits until it can succeed.
bool interfaceUsable(const QString& name, QString& why)
{
    const QNetworkInterface candidate = QNetworkInterface::interfaceFromName(name);
    if (!candidate.flags().testFlag(QNetworkInterface::IsUp) ||
        !candidate.flags().testFlag(QNetworkInterface::IsRunning)) {
        why = QStringLiteral("its link is down");
        return false;
    }
    // "address ifindex prefixlen scope flags name" per line; flag 0x40 is IFA_F_TENTATIVE.
    constexpr unsigned kTentative = 0x40;
    QFile addresses(QStringLiteral("/proc/net/if_inet6"));
    if (!addresses.open(QIODevice::ReadOnly)) return true;  // no IPv6 here
    for (const QByteArray& line : addresses.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || QString::fromLatin1(fields[5]) != name) continue;
        if (fields[4].toUInt(nullptr, 16) & kTentative) {
            why = QStringLiteral("its IPv6 address is still being checked for duplicates");
            return false;
        }
    }
    return true;
}

QString interfaceNameFor(const QString& address)
{
    for (const auto& candidate : QNetworkInterface::allInterfaces())
        for (const auto& entry : candidate.addressEntries())
            if (entry.ip() == QHostAddress(address)) return candidate.name();
    return {};
}

// The address to post to for `url`, resolved here (on a pool thread) and checked like every
// fetch on a device's behalf; the request goes to this address, so a second answer of the
// name server cannot move it elsewhere. Null, with the reason in `why`, when refused.
QHostAddress checkedAddress(const QUrl& url, QString& why)
{
    const quint16 port = quint16(url.port(80));
    const QHostAddress literal(url.host());
    if (!literal.isNull()) {
        if (ORNXFetchTarget::isAllowed(literal, port)) return literal;
        why =
            QStringLiteral("%1 is an address of this machine or not of the network").arg(literal.toString());
        return {};
    }
    return ORNXFetchTarget::pick(QHostInfo::fromName(url.host()), port, &why);
}

// The value of a Host header for `url`: an IPv6 address goes in brackets.
QByteArray hostHeader(const QUrl& url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':')) host = '[' + host + ']';
    return host + ':' + QByteArray::number(url.port(80));
}

// The SOAP request of an action: the library builds the action element (and escapes the
// arguments), the envelope is the standard one.
QByteArray soapRequest(const ORNXUPnPActionCall& action)
{
    const QByteArray name = action.name.toUtf8();
    const QByteArray serviceType = action.serviceType.toUtf8();
    IXML_Document* request = UpnpMakeAction(name.constData(), serviceType.constData(), 0, nullptr);
    for (const auto& [argument, value] : action.inputs)
        UpnpAddToAction(&request, name.constData(), serviceType.constData(), argument.toUtf8().constData(),
                        value.toUtf8().constData());
    if (!request) return {};
    QByteArray element;
    if (DOMString text = ixmlPrintNode(reinterpret_cast<IXML_Node*>(request))) {
        element = text;
        ixmlFreeDOMString(text);
    }
    ixmlDocument_free(request);
    // ixmlPrintNode starts with an XML declaration, which has no place inside the Body.
    if (element.startsWith("<?xml")) element = element.mid(element.indexOf("?>") + 2);
    if (element.trimmed().isEmpty()) return {};
    return "<?xml version=\"1.0\"?>\r\n"
           "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n<s:Body>" +
           element.trimmed() + "</s:Body>\r\n</s:Envelope>\r\n";
}
}  // namespace

ORNXUPnPLibrary& ORNXUPnPLibrary::instance()
{
    static auto* library = new ORNXUPnPLibrary();  // never destroyed: library threads call back
    return *library;
}

bool ORNXUPnPLibrary::start(const QString& interfaceAddress)
{
    orv::MutexLock lock(lifecycle_);
    const auto [started, address] =
        state_.read([](const State& s) { return std::pair(s.started, s.address); });
    if (started && address == interfaceAddress) return true;
    if (started) {
        ORNXLog(this, QStringLiteral("[UPnP] address changed from %1 to %2: the UPnP library starts again")
                          .arg(address, interfaceAddress));
        stopLocked();
    }
    const QString name = interfaceNameFor(interfaceAddress);
    if (name.isEmpty()) {
        ORNXLog(this, QStringLiteral("[UPnP] no interface holds %1: the UPnP library is not started")
                          .arg(interfaceAddress));
        return false;
    }
    if (QString why; !interfaceUsable(name, why)) {
        ORNXLog(this, QStringLiteral("[UPnP] the UPnP library is not started on %1 yet: %2").arg(name, why));
        return false;
    }
    // The library binds its control port exactly: while another UPnP program of this host
    // holds one, the next is tried.
    int rc = UPNP_E_SOCKET_BIND;
    for (int attempt = 0; attempt < kControlPortAttempts && rc == UPNP_E_SOCKET_BIND; ++attempt) {
        rc = UpnpInit2(name.toUtf8().constData(), static_cast<unsigned short>(kFirstControlPort + attempt));
        if (rc != UPNP_E_SUCCESS) UpnpFinish();
    }
    if (rc != UPNP_E_SUCCESS) {
        ORNXLog(this, QStringLiteral("[UPnP] UpnpInit2 on %1 failed: %2")
                          .arg(name, QString::fromUtf8(UpnpGetErrorMessage(rc))));
        return false;
    }
    UpnpSetMaxContentLength(kMaxContentLength);
    UpnpClient_Handle handle = -1;
    rc = UpnpRegisterClient(&onLibraryEvent, nullptr, &handle);
    if (rc != UPNP_E_SUCCESS) {
        ORNXLog(this, QStringLiteral("[UPnP] UpnpRegisterClient failed: %1")
                          .arg(QString::fromUtf8(UpnpGetErrorMessage(rc))));
        UpnpFinish();
        return false;
    }
    {
        orv::MutexLock poolLock(poolMutex_);
        if (pool_) oldPools_.push_back(std::move(pool_));
        pool_ = std::make_shared<QThreadPool>();
        pool_->setMaxThreadCount(kActionThreads);
    }
    state_.with([&](State& s) {
        s.started = true;
        s.address = interfaceAddress;
        s.clientHandle = handle;
    });
    ORNXLog(this, QStringLiteral("[UPnP] library started on %1 (%2)").arg(name, interfaceAddress));
    return true;
}

void ORNXUPnPLibrary::stop()
{
    orv::MutexLock lock(lifecycle_);
    stopLocked();
}

void ORNXUPnPLibrary::stopLocked()
{
    const auto [started, handle] =
        state_.read([](const State& s) { return std::pair(s.started, s.clientHandle); });
    if (!started) return;
    // Ending the library joins its threads: no callback runs after this. A callback still
    // running may wait for the main thread (dropping the last reference to a renderer
    // unregisters its observers there), so a main thread that ends the library serves such
    // requests while it waits instead of blocking in UpnpFinish.
    orv::Completion ended;
    std::thread ender([handle = handle, token = ended.token()] {
        UpnpUnRegisterClient(handle);
        UpnpFinish();
    });
    orv::MainThread::waitServingRequests(ended);
    ender.join();
    state_.with([](State& s) {
        s.started = false;
        s.clientHandle = -1;
    });
    failPending();
    // A post still in flight finds its action gone; a completion already called ends first.
    waitForRunningCompletions();
}

void ORNXUPnPLibrary::waitForRunningCompletions()
{
    {
        std::lock_guard lock(runningMutex_);
        if (running_ == 0) return;
    }
    // The completions may wait for the main thread: a main thread that waits here serves
    // such requests meanwhile.
    orv::Completion ended;
    std::thread waiter([this, token = ended.token()] {
        std::unique_lock lock(runningMutex_);
        runningEnded_.wait(lock, [this] { return running_ == 0; });
    });
    orv::MainThread::waitServingRequests(ended);
    waiter.join();
}

bool ORNXUPnPLibrary::isStarted() const
{
    return state_.get(&State::started);
}

QString ORNXUPnPLibrary::interfaceAddress() const
{
    return state_.get(&State::address);
}

void ORNXUPnPLibrary::failPending()
{
    auto pending = state_.with([](State& s) { return std::exchange(s.pending, {}); });
    for (auto& [id, entry] : pending) {
        entry.first.result = ORNXUPnPActionCall::kFailure;
        entry.first.libraryDown = true;
        entry.second(entry.first);
    }
}

bool ORNXUPnPLibrary::sendAction(const ORNXUPnPActionCall& action, Completion completion)
{
    auto fail = [&](const QString& why, bool libraryDown = false) {
        ORNXLog(this, QStringLiteral("[UPnP] action %1 not sent: %2").arg(action.name, why));
        ORNXUPnPActionCall failed = action;
        failed.result = ORNXUPnPActionCall::kFailure;
        failed.libraryDown = libraryDown;
        completion(failed);
        return false;
    };
    if (!ORNXUPnPDescriptionParser::isUsableDeviceURL(action.controlURL))
        return fail(QStringLiteral("no usable control URL"));
    const QByteArray body = soapRequest(action);
    if (body.isEmpty()) return fail(QStringLiteral("request not built"));

    enum class Refusal { None, NotStarted, Busy };
    const auto [refusal, id] = state_.with([&](State& s) {
        if (!s.started) return std::pair(Refusal::NotStarted, intptr_t(0));
        if (s.waiting >= kMaxWaitingActions) return std::pair(Refusal::Busy, intptr_t(0));
        const intptr_t id = s.nextId++;
        s.pending.emplace(id, std::pair(action, std::move(completion)));
        ++s.waiting;
        return std::pair(Refusal::None, id);
    });
    if (refusal == Refusal::NotStarted) return fail(QStringLiteral("the UPnP library is not started"), true);
    if (refusal == Refusal::Busy) return fail(QStringLiteral("too many actions waiting"));
    const QByteArray url = action.controlURL.toString(QUrl::FullyEncoded).toUtf8();
    const QByteArray soapAction = "\"" + action.serviceType.toUtf8() + '#' + action.name.toUtf8() + '"';
    std::shared_ptr<QThreadPool> pool;
    {
        orv::MutexLock poolLock(poolMutex_);
        pool = pool_;
    }
    orv::startOnPool(*pool, [this, id = id, url, soapAction, body] {
        state_.with([](State& s) { --s.waiting; });
        post(id, url, soapAction, body);
    });
    return true;
}

void ORNXUPnPLibrary::post(intptr_t id, const QByteArray& url, const QByteArray& soapAction,
                           const QByteArray& body)
{
    const int timeout = kActionTimeoutSeconds;
    void* handle = nullptr;
    int status = 0;
    QByteArray answer;
    const QUrl parsed(QString::fromUtf8(url));
    QString why;
    const QHostAddress address = checkedAddress(parsed, why);
    if (address.isNull()) {
        ORNXLog(&instance(), QStringLiteral("[UPnP] action not sent to %1: %2")
                                 .arg(parsed.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), why));
        instance().complete(id, UPNP_E_INVALID_URL, 0, {});
        return;
    }
    QUrl pinned = parsed;
    pinned.setUserInfo({});
    pinned.setHost(address.toString());
    const QByteArray dialled = pinned.toString(QUrl::FullyEncoded).toUtf8();
    int rc = UpnpOpenHttpConnection(dialled.constData(), &handle, timeout);
    if (rc != UPNP_E_SUCCESS && handle) {
        // A connection that could not be made (refused, unreachable) still hands back the
        // handle the library allocated, with its socket already closed or never made: only the
        // memory is left to free, and UpnpCloseHttpConnection would shut that socket again.
        std::free(handle);
        handle = nullptr;
    }
    if (rc == UPNP_E_SUCCESS) {
        // With headers of its own the library sends no Host header; HTTP/1.1 servers (libsoup's,
        // behind rygel) refuse a request without one. It names the host as the device wrote it.
        const QByteArray headers = "HOST: " + hostHeader(parsed) + "\r\nSOAPACTION: " + soapAction +
                                   "\r\nUSER-AGENT: " + ORNXUPnPConstants::GetDefaultUserAgent().toUtf8() +
                                   "\r\n";
        UpnpString* extra = UpnpString_new();
        UpnpString_set_StringN(extra, headers.constData(), size_t(headers.size()));
        rc = UpnpMakeHttpRequest(UPNP_HTTPMETHOD_POST, dialled.constData(), handle, extra,
                                 "text/xml; charset=\"utf-8\"", int(body.size()), timeout);
        UpnpString_delete(extra);
        if (rc == UPNP_E_SUCCESS) {
            QByteArray writable = body;
            size_t size = size_t(writable.size());
            rc = UpnpWriteHttpRequest(handle, writable.data(), &size, timeout);
        }
        if (rc == UPNP_E_SUCCESS) rc = UpnpEndHttpRequest(handle, timeout);
        if (rc == UPNP_E_SUCCESS) {
            char* contentType = nullptr;
            int length = 0;
            rc = UpnpGetHttpResponse(handle, nullptr, &contentType, &length, &status, timeout);
        }
        // The body, up to the cap (a longer answer is refused when read).
        while (rc == UPNP_E_SUCCESS && answer.size() <= kMaxAnswerChars) {
            char buffer[16 * 1024];
            size_t size = sizeof(buffer);
            rc = UpnpReadHttpResponse(handle, buffer, &size, timeout);
            if (rc != UPNP_E_SUCCESS || size == 0) break;
            answer.append(buffer, qsizetype(size));
        }
        // The end of the body is not an error of the exchange once a status arrived.
        if (status > 0) rc = UPNP_E_SUCCESS;
        UpnpCloseHttpConnection(handle);
    }
    instance().complete(id, rc, status, answer);
}

void ORNXUPnPLibrary::complete(intptr_t id, int transportResult, int httpStatus, const QByteArray& body)
{
    // Counted before the action is taken, so a stop that failed the pending actions and then
    // finds nothing running knows that no completion will run any more.
    const auto done = [this] {
        std::lock_guard lock(runningMutex_);
        if (--running_ == 0) runningEnded_.notify_all();
    };
    {
        std::lock_guard lock(runningMutex_);
        ++running_;
    }
    auto entry = state_.with([&](State& s) -> std::optional<std::pair<ORNXUPnPActionCall, Completion>> {
        auto it = s.pending.find(id);
        if (it == s.pending.end()) return std::nullopt;
        auto taken = std::move(it->second);
        s.pending.erase(it);
        return taken;
    });
    if (!entry) return done();  // failed already by stop()
    ORNXUPnPActionCall& action = entry->first;
    bool fault = false;
    if (transportResult != UPNP_E_SUCCESS) {
        action.result = transportResult == UPNP_E_SOCKET_READ || transportResult == UPNP_E_TIMEDOUT
                            ? ORNXUPnPActionCall::kTimeout
                            : ORNXUPnPActionCall::kFailure;
    } else if (!ORNXSOAPAnswer::read(body, action, fault) || httpStatus != 200 || fault) {
        // A SOAP fault carries the device's own code and text; any other answer is a failure,
        // and a bare HTTP 401 is the device's refusal of control, as a fault 401 would say.
        action.outputs.clear();
        action.result = ORNXUPnPActionCall::kFailure;
        if (!fault) {
            const bool refused = httpStatus == kHttpUnauthorized;
            action.errorCode = refused ? kHttpUnauthorized : 0;
            action.errorDescription = refused ? QStringLiteral("Unauthorized") : QString();
        }
    } else {
        action.result = ORNXUPnPActionCall::kSuccess;
    }
    entry->second(action);
    done();
}
