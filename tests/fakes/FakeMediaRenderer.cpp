#include "fakes/FakeMediaRenderer.h"

FakeMediaRenderer::FakeMediaRenderer(std::shared_ptr<ORNXRendererDevice> device,
                                     const QStringList& workarounds)
    : ORNXMediaRenderer(std::move(device))
{
    setWorkarounds(workarounds);
}

void FakeMediaRenderer::setWorkarounds(const QStringList& names)
{
    std::lock_guard lock(mutex_);
    workarounds_ = names;
}

bool FakeMediaRenderer::isWorkaroundEnabled(const QString& name) const
{
    std::lock_guard lock(mutex_);
    return workarounds_.contains(name);  // exact, case-sensitive, as the database answers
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
