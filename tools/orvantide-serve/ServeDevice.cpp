#include "ServeDevice.h"

#include <vector>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "platform/MainThread.h"

namespace {
constexpr int32_t kPlaying = 1;
constexpr int32_t kStopped = 3;
}  // namespace

ServeDevice::ServeDevice(bool cmaf) : cmaf_(cmaf), device_(std::make_shared<ORNXRendererDevice>())
{
    device_->setFriendlyName(QStringLiteral("orvantide-serve"));
}

void ServeDevice::playMedia(const QUrl&, const std::shared_ptr<ORNXRendererDevice>&, bool)
{
    report(kPlaying);
}

void ServeDevice::stopMediaOnDevice(const std::shared_ptr<ORNXRendererDevice>&)
{
    report(kStopped);
}

DevicesAndMedia::Api::Token ServeDevice::addObserver(Observer observer)
{
    std::lock_guard lock(mutex_);
    observers_[next_] = std::move(observer);
    return next_++;
}

void ServeDevice::removeObserver(Token token)
{
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

void ServeDevice::report(int32_t state)
{
    orv::MainThread::post([weak = weak_from_this(), state] {
        const auto self = weak.lock();
        if (!self) return;
        self->state_.store(state);
        std::vector<Observer> called;
        {
            std::lock_guard lock(self->mutex_);
            for (auto& [token, observer] : self->observers_) called.push_back(observer);
        }
        for (auto& observer : called) observer(QStringLiteral("transportState"));
    });
}
