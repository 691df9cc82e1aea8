#include "ORNXDLNA/ORNXMediaRenderer.h"

#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererWorkarounds.h"

ORNXMediaRenderer::ORNXMediaRenderer(std::shared_ptr<ORNXRendererDevice> device) : device_(std::move(device))
{
}

ORNXMediaRenderer::~ORNXMediaRenderer() = default;

std::shared_ptr<ORNXRendererDevice> ORNXMediaRenderer::rendererDevice() const
{
    std::lock_guard lock(mutex_);
    return device_;
}

bool ORNXMediaRenderer::isWorkaroundEnabled(const QString& name) const
{
    // Asked at every use: the database may have applied a newer list since the selection.
    const auto device = rendererDevice();
    if (!device) return false;
    const auto workarounds =
        ORNXRendererCapabilitiesManager::defaultManager().getWorkaroundsForDevice(device.get());
    return workarounds && workarounds->isWorkaroundEnabled(name);
}

void ORNXMediaRenderer::playlistItemReady(const std::shared_ptr<ORNXMediaItem>& item, bool ok)
{
    if (!ok || !item) return;
    ORNXLog(this, QStringLiteral("playlistItemReady: playback tasks are not available yet"));
}

QString ORNXMediaRenderer::uuid() const
{
    const auto device = rendererDevice();
    return device ? device->uuid().value_or(QString()) : QString();
}

std::shared_ptr<ORNXMediaPlayList> ORNXMediaRenderer::playlist() const
{
    std::lock_guard lock(mutex_);
    return playlist_;
}

std::shared_ptr<ORNXRendererDeviceState> ORNXMediaRenderer::state() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

std::shared_ptr<ORNXMediaItem> ORNXMediaRenderer::currentMediaItem() const
{
    std::lock_guard lock(mutex_);
    return currentMediaItem_;
}

float ORNXMediaRenderer::volume() const
{
    std::lock_guard lock(mutex_);
    return volume_;
}

void ORNXMediaRenderer::setVolume(float volume)
{
    std::lock_guard lock(mutex_);
    volume_ = volume;
}

bool ORNXMediaRenderer::mute() const
{
    std::lock_guard lock(mutex_);
    return mute_;
}

void ORNXMediaRenderer::setStopRetry(bool stopRetry)
{
    std::lock_guard lock(mutex_);
    stopRetry_ = stopRetry;
}

void ORNXMediaRenderer::setRetryFlag(bool retry)
{
    std::lock_guard lock(mutex_);
    retryFlag_ = retry;
}
