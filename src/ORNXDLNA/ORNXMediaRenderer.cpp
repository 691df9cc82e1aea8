#include "ORNXDLNA/ORNXMediaRenderer.h"

#include "ORNXCommon/ORNXLog.h"
#include "ORNXDLNA/ORNXMediaControllerWrapper.h"
#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererWorkarounds.h"
#include "platform/MainThread.h"

ORNXMediaRenderer::ORNXMediaRenderer(std::shared_ptr<ORNXRendererDevice> device) : device_(std::move(device))
{
}

ORNXMediaRenderer::ORNXMediaRenderer(std::shared_ptr<ORNXRendererDevice> device,
                                     ORNXMediaController* mediaController,
                                     std::shared_ptr<ORNXUPnPDeviceData> deviceData)
    : device_(std::move(device)), mediaController_(mediaController), deviceData_(std::move(deviceData))
{
}

void ORNXMediaRenderer::initRenderer(bool silent)
{
    ORNXLog(this, QStringLiteral("initRenderer (silent %1) for %2").arg(silent).arg(uuid()));
}

void ORNXMediaRenderer::finish()
{
    if (playback_.assign(&Playback::finishing, true)) {
        // Nothing runs on it any more: the registry keeps it among the dead controllers.
        const QString id = uuid();
        orv::MainThread::post([id] {
            if (auto registry = ORNXMediaControllerWrapper::defaultWrapper())
                registry->removeMediaRendererWithUUID(id);
        });
    }
}

bool ORNXMediaRenderer::isFinishing() const
{
    return playback_.get(&Playback::finishing);
}

void ORNXMediaRenderer::haltPlayback()
{
    ORNXLog(this, QStringLiteral("haltPlayback for %1").arg(uuid()));
}

void ORNXMediaRenderer::setPlaylist(const std::shared_ptr<ORNXMediaPlayList>& playlist)
{
    playback_.put(&Playback::playlist, playlist);
}

ORNXMediaRenderer::~ORNXMediaRenderer() = default;

std::shared_ptr<ORNXRendererDevice> ORNXMediaRenderer::rendererDevice() const
{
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
    return playback_.get(&Playback::playlist);
}

std::shared_ptr<ORNXRendererDeviceState> ORNXMediaRenderer::state() const
{
    return playback_.get(&Playback::state);
}

std::shared_ptr<ORNXMediaItem> ORNXMediaRenderer::currentMediaItem() const
{
    return playback_.get(&Playback::currentMediaItem);
}

float ORNXMediaRenderer::volume() const
{
    return playback_.get(&Playback::volume);
}

void ORNXMediaRenderer::setVolume(float volume)
{
    playback_.with([&](Playback& p) { p.volume = volume; });
}

bool ORNXMediaRenderer::mute() const
{
    return playback_.get(&Playback::mute);
}

void ORNXMediaRenderer::setStopRetry(bool stopRetry)
{
    playback_.with([&](Playback& p) { p.stopRetry = stopRetry; });
}

void ORNXMediaRenderer::setRetryFlag(bool retry)
{
    playback_.with([&](Playback& p) { p.retryFlag = retry; });
}
