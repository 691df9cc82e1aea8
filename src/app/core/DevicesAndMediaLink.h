// The session engine's link to the SDK's device-and-media API (Orvantide_DevicesAndMedia):
// reads its published state, sends play and stop through it, and reports changes of the
// published transport state, position, device count and quality tier to the engine's
// observer, on the thread that changed them. DMRManager installs it (DevicesAndMedia::install).
#pragma once
#include <QMetaObject>
#include <map>
#include <vector>

#include "capture/DevicesAndMedia.h"
#include "platform/Guarded.h"

class DevicesAndMediaLink : public DevicesAndMedia::Api {
public:
    ~DevicesAndMediaLink() override;
    int32_t transportState() const override;
    double trackPosition() const override;
    double duration() const override;
    int32_t qualityTier() const override;
    void playMedia(const QUrl& url, const std::shared_ptr<ORNXRendererDevice>& device,
                   bool fromExtension) override;
    void stopMediaOnDevice(const std::shared_ptr<ORNXRendererDevice>& device) override;
    Token addObserver(Observer observer) override;
    void removeObserver(Token token) override;

private:
    struct Observers {
        Token next = 1;
        std::map<Token, std::vector<QMetaObject::Connection>> connections;
    };
    orv::Guarded<Observers> observers_;
};
