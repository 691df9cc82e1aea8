#include "RecordingTransport.h"

#include <QJsonDocument>

#include "support/FakeTaskRunner.h"

QJsonObject RecordingTransport::Sent::json() const
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

bool RecordingTransport::sendTextMessage(const QString& text, const QString& nameSpace,
                                         const QString& sourceId, const QString& destinationId)
{
    std::lock_guard lock(mutex_);
    sent_.push_back({text, nameSpace, sourceId, destinationId});
    return true;
}

bool RecordingTransport::addChannel(const std::shared_ptr<OCCastChannel>& channel)
{
    {
        std::lock_guard lock(mutex_);
        if (!channels_.emplace(channel->protocolNamespace(), channel).second) return false;
    }
    channel->setDeviceManager(weak_from_this());
    channel->didConnect();
    return true;
}

bool RecordingTransport::removeChannel(const std::shared_ptr<OCCastChannel>& channel)
{
    {
        std::lock_guard lock(mutex_);
        if (channels_.erase(channel->protocolNamespace()) == 0) return false;
    }
    channel->didDisconnect();
    channel->setDeviceManager({});
    return true;
}

void RecordingTransport::executeWorkAfter(int64_t delayNs, std::function<void()> work)
{
    runner_.postDelayed(delayNs, std::move(work));
}

std::vector<RecordingTransport::Sent> RecordingTransport::sent() const
{
    std::lock_guard lock(mutex_);
    return sent_;
}

std::vector<RecordingTransport::Sent> RecordingTransport::sentOfType(const QString& type) const
{
    std::vector<Sent> matching;
    for (const Sent& s : sent()) {
        if (s.json().value(QStringLiteral("type")).toString() == type) matching.push_back(s);
    }
    return matching;
}

void RecordingTransport::clearSent()
{
    std::lock_guard lock(mutex_);
    sent_.clear();
}

std::shared_ptr<OCCastChannel> RecordingTransport::channel(const QString& nameSpace) const
{
    std::lock_guard lock(mutex_);
    const auto it = channels_.find(nameSpace);
    return it == channels_.end() ? nullptr : it->second;
}

void RecordingTransport::receive(const QString& nameSpace, const QString& text)
{
    if (const auto target = channel(nameSpace)) target->didReceiveTextMessage(text);
}
