#include "dlna/ORNXUPnPLibrary.h"

#include <upnp/ActionComplete.h>
#include <upnp/ixml.h>
#include <upnp/upnp.h>
#include <upnp/upnptools.h>

#include <QHostAddress>
#include <QNetworkInterface>
#include <QXmlStreamReader>
#include <optional>
#include <thread>
#include <tuple>

#include "ORNXCommon/ORNXLog.h"
#include "platform/Completion.h"
#include "platform/MainThread.h"

namespace {
int onLibraryEvent(Upnp_EventType type, const void* event, void* cookie)
{
    if (type != UPNP_CONTROL_ACTION_COMPLETE || !event) return 0;
    const auto* complete = static_cast<const UpnpActionComplete*>(event);
    QString answer;
    if (IXML_Document* result = UpnpActionComplete_get_ActionResult(complete)) {
        if (DOMString text = ixmlPrintNode(reinterpret_cast<IXML_Node*>(result))) {
            answer = QString::fromUtf8(text);
            ixmlFreeDOMString(text);
        }
    }
    ORNXUPnPLibrary::instance().complete(reinterpret_cast<intptr_t>(cookie),
                                         UpnpActionComplete_get_ErrCode(complete), answer);
    return 0;
}

QString interfaceNameFor(const QString& address)
{
    for (const auto& candidate : QNetworkInterface::allInterfaces())
        for (const auto& entry : candidate.addressEntries())
            if (entry.ip() == QHostAddress(address)) return candidate.name();
    return {};
}

// Reads the output arguments (the children of the answer's root element) and, for a fault,
// its errorDescription. No DTD is accepted, so nothing is expanded.
bool readAnswer(const QString& answer, ORNXUPnPActionCall& action)
{
    if (answer.size() > ORNXUPnPLibrary::kMaxAnswerChars || answer.contains(QLatin1String("<!DOCTYPE")))
        return false;
    QXmlStreamReader xml(answer);
    if (!xml.readNextStartElement()) return answer.isEmpty();
    int depth = 1;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) return false;
        if (token == QXmlStreamReader::EndElement) {
            if (--depth == 0) break;
            continue;
        }
        if (token != QXmlStreamReader::StartElement) continue;
        const QString name = xml.name().toString();
        if (name == QLatin1String("errorDescription")) {
            action.errorDescription = xml.readElementText(QXmlStreamReader::IncludeChildElements).left(1024);
        } else if (depth == 1) {
            action.outputs.append({name, xml.readElementText(QXmlStreamReader::IncludeChildElements)});
        } else {
            ++depth;
        }
    }
    return !xml.hasError();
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
        entry.second(entry.first);
    }
}

bool ORNXUPnPLibrary::sendAction(const ORNXUPnPActionCall& action, Completion completion)
{
    auto fail = [&](const QString& why) {
        ORNXLog(this, QStringLiteral("[UPnP] action %1 not sent: %2").arg(action.name, why));
        ORNXUPnPActionCall failed = action;
        failed.result = ORNXUPnPActionCall::kFailure;
        completion(failed);
        return false;
    };
    if (!action.controlURL.isValid() || action.controlURL.scheme() != QLatin1String("http"))
        return fail(QStringLiteral("no usable control URL"));

    const QByteArray name = action.name.toUtf8();
    const QByteArray serviceType = action.serviceType.toUtf8();
    IXML_Document* request = UpnpMakeAction(name.constData(), serviceType.constData(), 0, nullptr);
    for (const auto& [argument, value] : action.inputs)
        UpnpAddToAction(&request, name.constData(), serviceType.constData(), argument.toUtf8().constData(),
                        value.toUtf8().constData());
    if (!request) return fail(QStringLiteral("request not built"));

    const auto [started, handle, id] = state_.with([&](State& s) {
        if (!s.started) return std::tuple(false, -1, intptr_t(0));
        const intptr_t id = s.nextId++;
        s.pending.emplace(id, std::pair(action, std::move(completion)));
        return std::tuple(true, s.clientHandle, id);
    });
    if (!started) {
        ixmlDocument_free(request);
        return fail(QStringLiteral("the UPnP library is not started"));
    }
    const QByteArray url = action.controlURL.toString().toUtf8();
    const int rc = UpnpSendActionAsync(handle, url.constData(), serviceType.constData(), nullptr, request,
                                       &onLibraryEvent, reinterpret_cast<const void*>(id));
    ixmlDocument_free(request);  // the library sends its own copy
    if (rc != UPNP_E_SUCCESS) {
        complete(id, rc, QString());
        return false;
    }
    return true;
}

void ORNXUPnPLibrary::complete(intptr_t id, int errorCode, const QString& answer)
{
    auto entry = state_.with([&](State& s) -> std::optional<std::pair<ORNXUPnPActionCall, Completion>> {
        auto it = s.pending.find(id);
        if (it == s.pending.end()) return std::nullopt;
        auto taken = std::move(it->second);
        s.pending.erase(it);
        return taken;
    });
    if (!entry) return;  // failed already by stop()
    ORNXUPnPActionCall& action = entry->first;
    if (errorCode == UPNP_E_SUCCESS) {
        action.result =
            readAnswer(answer, action) ? ORNXUPnPActionCall::kSuccess : ORNXUPnPActionCall::kFailure;
    } else if (errorCode > 0) {
        // A SOAP fault: the device's own error code.
        readAnswer(answer, action);
        action.outputs.clear();
        action.result = ORNXUPnPActionCall::kFailure;
        action.errorCode = errorCode;
    } else if (errorCode == UPNP_E_SOCKET_READ || errorCode == UPNP_E_TIMEDOUT) {
        action.result = ORNXUPnPActionCall::kTimeout;
    } else {
        action.result = ORNXUPnPActionCall::kFailure;
    }
    entry->second(action);
}
