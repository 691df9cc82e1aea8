#include "cast/OCCastChannel.h"

#include <QJsonDocument>

#include "cast/OCCastConstants.h"
#include "cast/OCChannelTransport.h"

OCCastChannel::OCCastChannel(const QString& protocolNamespace) : protocolNamespace_(protocolNamespace)
{
    endpoint_.with([](Endpoint& e) {
        e.sourceId = OCCastConstants::kDefaultSourceId;
        e.destinationId = OCCastConstants::kDefaultDestinationId;
    });
}

OCCastChannel::~OCCastChannel() = default;

QString OCCastChannel::sourceId() const
{
    return endpoint_.read([](const Endpoint& e) { return e.sourceId; });
}

void OCCastChannel::setSourceId(const QString& sourceId)
{
    endpoint_.with([&](Endpoint& e) { e.sourceId = sourceId; });
}

QString OCCastChannel::destinationId() const
{
    return endpoint_.read([](const Endpoint& e) { return e.destinationId; });
}

void OCCastChannel::setDestinationId(const QString& destinationId)
{
    endpoint_.with([&](Endpoint& e) { e.destinationId = destinationId; });
}

std::shared_ptr<OCChannelTransport> OCCastChannel::deviceManager() const
{
    return endpoint_.read([](const Endpoint& e) { return e.deviceManager.lock(); });
}

void OCCastChannel::setDeviceManager(const std::weak_ptr<OCChannelTransport>& deviceManager)
{
    endpoint_.with([&](Endpoint& e) { e.deviceManager = deviceManager; });
}

bool OCCastChannel::sendTextMessage(const QString& text)
{
    const Endpoint endpoint = endpoint_.snapshot();
    const auto transport = endpoint.deviceManager.lock();
    if (!transport) return false;
    return transport->sendTextMessage(text, protocolNamespace_, endpoint.sourceId, endpoint.destinationId);
}

int64_t OCCastChannel::generateRequestID()
{
    return nextRequestID_.fetch_add(1);
}

QString OCCastChannel::toJson(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
