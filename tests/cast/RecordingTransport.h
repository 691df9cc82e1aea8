// A Cast connection for channel tests: records every text sent, keeps registered channels
// (calling their hooks like the connection does) and runs delayed work on a fake task runner.
#pragma once
#include <QJsonObject>
#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "cast/OCCastChannel.h"
#include "cast/OCChannelTransport.h"

namespace orv {
class FakeTaskRunner;
}

class RecordingTransport : public OCChannelTransport {
public:
    struct Sent {
        QString text;
        QString nameSpace;
        QString sourceId;
        QString destinationId;
        QJsonObject json() const;  // the text as a JSON object (empty when it is none)
    };

    explicit RecordingTransport(orv::FakeTaskRunner& runner) : runner_(runner) {}

    bool sendTextMessage(const QString& text, const QString& nameSpace, const QString& sourceId,
                         const QString& destinationId) override;
    bool addChannel(const std::shared_ptr<OCCastChannel>& channel) override;
    bool removeChannel(const std::shared_ptr<OCCastChannel>& channel) override;
    void executeWorkAfter(int64_t delayNs, std::function<void()> work) override;

    std::vector<Sent> sent() const;
    // The texts sent on `nameSpace` whose "type" is `type`.
    std::vector<Sent> sentOfType(const QString& type) const;
    void clearSent();
    std::shared_ptr<OCCastChannel> channel(const QString& nameSpace) const;
    // Hands `text` to the channel registered for `nameSpace`, as a received record.
    void receive(const QString& nameSpace, const QString& text);

private:
    orv::FakeTaskRunner& runner_;
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
    std::map<QString, std::shared_ptr<OCCastChannel>> channels_;
};
