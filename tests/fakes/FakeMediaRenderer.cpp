#include "fakes/FakeMediaRenderer.h"

FakeMediaRenderer::FakeMediaRenderer(std::shared_ptr<ORNXRendererDevice> device,
                                     const QStringList& workarounds)
    : ORNXMediaRenderer(std::move(device))
{
    setWorkarounds(workarounds);
}

void FakeMediaRenderer::setMuteValue(bool mute)
{
    {
        std::lock_guard lock(mutex_);
        mute_ = mute;
    }
    emit muteChanged(mute);
}

std::vector<std::pair<std::shared_ptr<ORNXMediaItem>, bool>> FakeMediaRenderer::readyItems() const
{
    std::lock_guard lock(mutex_);
    return readyItems_;
}

void FakeMediaRenderer::playlistItemReady(const std::shared_ptr<ORNXMediaItem>& item, bool ok)
{
    std::lock_guard lock(mutex_);
    readyItems_.emplace_back(item, ok);
}
