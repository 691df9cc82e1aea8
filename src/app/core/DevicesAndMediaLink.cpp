#include "app/core/DevicesAndMediaLink.h"

#include <QObject>

#include "facade/Orvantide_DevicesAndMedia.h"

namespace {
std::shared_ptr<Orvantide_DevicesAndMedia> api()
{
    return Orvantide_DevicesAndMedia::sharedInstance();
}
}  // namespace

DevicesAndMediaLink::~DevicesAndMediaLink()
{
    for (auto& [token, connections] : observers_.snapshot().connections)
        for (auto& connection : connections) QObject::disconnect(connection);
}

int32_t DevicesAndMediaLink::transportState() const
{
    return api()->transportState();
}

double DevicesAndMediaLink::trackPosition() const
{
    return api()->trackPosition();
}

double DevicesAndMediaLink::duration() const
{
    return api()->duration();
}

int32_t DevicesAndMediaLink::qualityTier() const
{
    return api()->qualityTier();
}

void DevicesAndMediaLink::playMedia(const QUrl& url, const std::shared_ptr<ORNXRendererDevice>& device,
                                    bool fromExtension)
{
    Orvantide_DevicesAndMedia::playMedia(url, device, fromExtension);
}

void DevicesAndMediaLink::stopMediaOnDevice(const std::shared_ptr<ORNXRendererDevice>& device)
{
    Orvantide_DevicesAndMedia::stopMediaOnDevice(device);
}

DevicesAndMedia::Api::Token DevicesAndMediaLink::addObserver(Observer observer)
{
    const auto source = api();
    auto* object = source.get();
    auto report = [observer](const char* key) {
        return [observer, name = QString::fromLatin1(key)] { observer(name); };
    };
    std::vector<QMetaObject::Connection> connections{
        QObject::connect(object, &Orvantide_DevicesAndMedia::transportStateChanged, object,
                         report("transportState"), Qt::DirectConnection),
        QObject::connect(object, &Orvantide_DevicesAndMedia::trackPositionChanged, object,
                         report("trackPosition"), Qt::DirectConnection),
        QObject::connect(object, &Orvantide_DevicesAndMedia::deviceCountChanged, object,
                         report("deviceCount"), Qt::DirectConnection),
        QObject::connect(object, &Orvantide_DevicesAndMedia::qualityTierChanged, object,
                         report("qualityTier"), Qt::DirectConnection),
    };
    return observers_.with([&](Observers& o) {
        const Token token = o.next++;
        o.connections.emplace(token, std::move(connections));
        return token;
    });
}

void DevicesAndMediaLink::removeObserver(Token token)
{
    std::vector<QMetaObject::Connection> connections;
    observers_.with([&](Observers& o) {
        if (auto it = o.connections.find(token); it != o.connections.end()) {
            connections = std::move(it->second);
            o.connections.erase(it);
        }
    });
    for (auto& connection : connections) QObject::disconnect(connection);
}
