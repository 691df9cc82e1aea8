#include "cast/OCAvahiServiceBrowser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include "ORNXCommon/ORNXLog.h"

struct OCAvahiServiceBrowser::Instance {
    QString type;
    QString domain;
};

struct OCAvahiServiceBrowser::Resolution {
    OCAvahiServiceBrowser* owner = nullptr;
    AvahiServiceResolver* resolver = nullptr;
    AvahiTimeout* timeout = nullptr;
};

namespace {
void onClient(AvahiClient* client, AvahiClientState state, void* userdata)
{
    static_cast<OCAvahiServiceBrowser*>(userdata)->clientStateChanged(client, int(state));
}

void onBrowse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
              const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata)
{
    static_cast<OCAvahiServiceBrowser*>(userdata)->browserEvent(interface, protocol, int(event), name, type,
                                                                domain);
}

void onResolve(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char* name,
               const char*, const char*, const char*, const AvahiAddress* address, uint16_t port,
               AvahiStringList*, AvahiLookupResultFlags, void* userdata)
{
    auto* resolution = static_cast<OCAvahiServiceBrowser::Resolution*>(userdata);
    QList<OCServiceBrowser::Address> addresses;
    if (event == AVAHI_RESOLVER_FOUND && address) {
        char text[AVAHI_ADDRESS_STR_MAX];
        avahi_address_snprint(text, sizeof text, address);
        addresses.append({QHostAddress(QString::fromLatin1(text)), port});
    }
    resolution->owner->resolverEvent(resolution, int(event), QString::fromUtf8(name ? name : ""), addresses);
}

void onResolveTimeout(AvahiTimeout*, void* userdata)
{
    auto* resolution = static_cast<OCAvahiServiceBrowser::Resolution*>(userdata);
    resolution->owner->resolutionTimedOut(resolution);
}
}  // namespace

OCAvahiServiceBrowser::OCAvahiServiceBrowser() = default;

OCAvahiServiceBrowser::~OCAvahiServiceBrowser()
{
    stopBrowsing();
}

void OCAvahiServiceBrowser::startBrowsing(const QString& type, Handlers handlers)
{
    if (poll_) return;
    type_ = type;
    handlers_ = std::move(handlers);
    poll_ = avahi_threaded_poll_new();
    if (!poll_) {
        ORNXLog(this, QStringLiteral("ERROR: no Avahi poll for browsing %1").arg(type));
        return;
    }
    int error = 0;
    // Without the daemon the client waits for it instead of failing.
    client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, onClient, this, &error);
    if (!client_) {
        ORNXLog(
            this,
            QStringLiteral("ERROR: Avahi client failed: %1").arg(QString::fromUtf8(avahi_strerror(error))));
        avahi_threaded_poll_free(poll_);
        poll_ = nullptr;
        return;
    }
    avahi_threaded_poll_start(poll_);
}

void OCAvahiServiceBrowser::stopBrowsing()
{
    if (!poll_) return;
    avahi_threaded_poll_stop(poll_);  // joins the poll thread: no callback runs after this
    for (auto& [key, resolution] : resolutions_) {
        if (resolution->resolver) avahi_service_resolver_free(resolution->resolver);
        if (resolution->timeout) avahi_threaded_poll_get(poll_)->timeout_free(resolution->timeout);
    }
    resolutions_.clear();
    freeServiceBrowser();
    if (client_) avahi_client_free(client_);
    client_ = nullptr;
    avahi_threaded_poll_free(poll_);
    poll_ = nullptr;
    services_.clear();
}

void OCAvahiServiceBrowser::clientStateChanged(AvahiClient* client, int state)
{
    client_ = client;  // the first report comes from inside avahi_client_new
    switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            if (!browser_) createServiceBrowser();
            break;
        case AVAHI_CLIENT_FAILURE:
        case AVAHI_CLIENT_CONNECTING:
            // The daemon went away: its browser is dead; a new one follows when it is back.
            freeServiceBrowser();
            break;
        default:
            break;
    }
}

void OCAvahiServiceBrowser::createServiceBrowser()
{
    browser_ =
        avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type_.toUtf8().constData(),
                                  nullptr, AvahiLookupFlags(0), onBrowse, this);
    if (!browser_)
        ORNXLog(this, QStringLiteral("ERROR: Avahi browser failed: %1")
                          .arg(QString::fromUtf8(avahi_strerror(avahi_client_errno(client_)))));
}

void OCAvahiServiceBrowser::freeServiceBrowser()
{
    if (browser_) avahi_service_browser_free(browser_);
    browser_ = nullptr;
}

void OCAvahiServiceBrowser::browserEvent(int interface, int protocol, int event, const char* name,
                                         const char* type, const char* domain)
{
    const QString service = QString::fromUtf8(name ? name : "");
    const std::pair<int, int> where{interface, protocol};
    if (event == AVAHI_BROWSER_NEW) {
        auto& instances = services_[service];
        const bool first = instances.empty();
        instances[where] = std::make_unique<Instance>(
            Instance{QString::fromUtf8(type ? type : ""), QString::fromUtf8(domain ? domain : "")});
        if (first && handlers_.found) handlers_.found(service);
    } else if (event == AVAHI_BROWSER_REMOVE) {
        const auto it = services_.find(service);
        if (it == services_.end()) return;
        it->second.erase(where);
        if (!it->second.empty()) return;
        services_.erase(it);
        if (handlers_.removed) handlers_.removed(service);
    }
}

void OCAvahiServiceBrowser::resolve(const QString& name, int64_t timeoutNs)
{
    if (!poll_) return;
    avahi_threaded_poll_lock(poll_);
    const auto it = services_.find(name);
    if (client_ && it != services_.end() && !it->second.empty()) {
        const auto& [where, instance] = *it->second.begin();
        auto resolution = std::make_unique<Resolution>();
        resolution->owner = this;
        resolution->resolver = avahi_service_resolver_new(
            client_, where.first, where.second, name.toUtf8().constData(),
            instance->type.toUtf8().constData(), instance->domain.toUtf8().constData(), AVAHI_PROTO_UNSPEC,
            AvahiLookupFlags(0), onResolve, resolution.get());
        if (resolution->resolver) {
            struct timeval due;
            avahi_elapse_time(&due, unsigned(timeoutNs / 1'000'000), 0);
            resolution->timeout = avahi_threaded_poll_get(poll_)->timeout_new(
                avahi_threaded_poll_get(poll_), &due, onResolveTimeout, resolution.get());
            Resolution* key = resolution.get();
            resolutions_[key] = std::move(resolution);
        }
    }
    avahi_threaded_poll_unlock(poll_);
}

void OCAvahiServiceBrowser::resolverEvent(Resolution* resolution, int event, const QString& name,
                                          const QList<Address>& addresses)
{
    endResolution(resolution);
    if (event == AVAHI_RESOLVER_FOUND && handlers_.resolved) handlers_.resolved(name, addresses);
}

void OCAvahiServiceBrowser::resolutionTimedOut(Resolution* resolution)
{
    endResolution(resolution);
}

void OCAvahiServiceBrowser::endResolution(Resolution* resolution)
{
    const auto it = resolutions_.find(resolution);
    if (it == resolutions_.end()) return;
    if (resolution->resolver) avahi_service_resolver_free(resolution->resolver);
    if (resolution->timeout) avahi_threaded_poll_get(poll_)->timeout_free(resolution->timeout);
    resolutions_.erase(it);
}
