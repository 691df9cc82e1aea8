#include "facade/Orvantide_DevicesAndMedia.h"

#include <utility>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"
#include "platform/MainThread.h"

namespace {
// The instance slot. Never destroyed: pipeline threads may still read the API while the
// process exits.
orv::Guarded<std::shared_ptr<Orvantide_DevicesAndMedia>>& instanceSlot()
{
    static auto* slot = new orv::Guarded<std::shared_ptr<Orvantide_DevicesAndMedia>>();
    return *slot;
}
}  // namespace

std::shared_ptr<Orvantide_DevicesAndMedia> Orvantide_DevicesAndMedia::sharedInstance()
{
    return instanceSlot().with([](std::shared_ptr<Orvantide_DevicesAndMedia>& instance) {
        if (!instance) instance = std::make_shared<Orvantide_DevicesAndMedia>();
        return instance;
    });
}

void Orvantide_DevicesAndMedia::setSharedInstance(std::shared_ptr<Orvantide_DevicesAndMedia> instance)
{
    // The old one is released outside the lock: its destructor may ask for the instance.
    instanceSlot().set(std::move(instance));
}

Orvantide_DevicesAndMedia::Orvantide_DevicesAndMedia() = default;
Orvantide_DevicesAndMedia::~Orvantide_DevicesAndMedia() = default;

void Orvantide_DevicesAndMedia::playMedia(const QUrl& url, const std::shared_ptr<ORNXRendererDevice>& device,
                                          bool fromExtension)
{
    sharedInstance()->playMediaOnDevice(url, device, fromExtension);
}

void Orvantide_DevicesAndMedia::stopMediaOnDevice(const std::shared_ptr<ORNXRendererDevice>& device)
{
    sharedInstance()->stopMediaOnDeviceWithReset(device, false);
}

bool Orvantide_DevicesAndMedia::doesSupportCMAF(const std::shared_ptr<ORNXRendererDevice>& device)
{
    return sharedInstance()->supportsCMAF(device);
}

// The dispatch by device kind comes with the device clients; until then a request is logged
// and the published state shows that it was made.
void Orvantide_DevicesAndMedia::playMediaOnDevice(const QUrl& url,
                                                  const std::shared_ptr<ORNXRendererDevice>& device,
                                                  bool fromExtension)
{
    setPlaybackCompleted(false);
    ORNXLog(this, QStringLiteral("playMedia %1 (device %2, from extension %3)")
                      .arg(url.toString(), device ? device->description() : QStringLiteral("none"))
                      .arg(fromExtension));
}

void Orvantide_DevicesAndMedia::stopMediaOnDeviceWithReset(const std::shared_ptr<ORNXRendererDevice>& device,
                                                           bool forceReset)
{
    ORNXLog(this, QStringLiteral("stopMediaOnDevice (device %1, force reset %2)")
                      .arg(device ? device->description() : QStringLiteral("none"))
                      .arg(forceReset));
}

// The receiver apps' own answers come with the LG and Samsung clients.
bool Orvantide_DevicesAndMedia::supportsCMAF(const std::shared_ptr<ORNXRendererDevice>& device)
{
    return device && device->mrType() == ORNXRendererKindCast;
}

void Orvantide_DevicesAndMedia::copyState(int32_t rendererTransportState)
{
    // Published from the main thread, in the order the renderer reported the states; the
    // update is dropped when this instance is gone by then.
    std::weak_ptr<Orvantide_DevicesAndMedia> weak = weak_from_this();
    orv::MainThread::post([weak, rendererTransportState] {
        if (const auto self = weak.lock()) self->setTransportState(rendererTransportState + 1);
    });
}

namespace {
template <class State, class T, class Signal>
void setAndAnnounce(Orvantide_DevicesAndMedia* self, orv::Guarded<State>& state, T State::*field, T value,
                    Signal signal)
{
    state.with([&](State& s) { s.*field = value; });
    emit(self->*signal)(value);  // outside the lock: observers may read other properties
}
}  // namespace

// Each property: a getter reading its field of the group, a setter that announces the value.
#define ORNX_PUBLISHED(Type, getter, setter, signal)                                                     \
    Type Orvantide_DevicesAndMedia::getter() const                                                       \
    {                                                                                                    \
        return published_.get(&Published::getter);                                                       \
    }                                                                                                    \
    void Orvantide_DevicesAndMedia::setter(Type value)                                                   \
    {                                                                                                    \
        setAndAnnounce(this, published_, &Published::getter, value, &Orvantide_DevicesAndMedia::signal); \
    }

ORNX_PUBLISHED(int32_t, transportState, setTransportState, transportStateChanged)
ORNX_PUBLISHED(double, trackPosition, setTrackPosition, trackPositionChanged)
ORNX_PUBLISHED(double, duration, setDuration, durationChanged)
ORNX_PUBLISHED(double, relativePlaybackPosition, setRelativePlaybackPosition, relativePlaybackPositionChanged)
ORNX_PUBLISHED(float, volume, setVolume, volumeChanged)
ORNX_PUBLISHED(bool, mute, setMute, muteChanged)
ORNX_PUBLISHED(int32_t, qualityTier, setQualityTier, qualityTierChanged)
ORNX_PUBLISHED(bool, playbackCompleted, setPlaybackCompleted, playbackCompletedChanged)
ORNX_PUBLISHED(bool, playbackRequested, setPlaybackRequested, playbackRequestedChanged)
ORNX_PUBLISHED(int64_t, deviceCount, setDeviceCount, deviceCountChanged)

#undef ORNX_PUBLISHED
