#include "fakes/FakeMediaRenderer.h"

FakeMediaRenderer::FakeMediaRenderer(std::shared_ptr<ORNXRendererDevice> device,
                                     const QStringList& workarounds)
    : ORNXMediaRenderer(std::move(device))
{
    setWorkarounds(workarounds);
}

void FakeMediaRenderer::setWorkarounds(const QStringList& names)
{
    recorded_.with([&](Recorded& r) { r.workarounds = names; });
}

bool FakeMediaRenderer::isWorkaroundEnabled(const QString& name) const
{
    // Exact, case-sensitive, as the database answers.
    return recorded_.read([&](const Recorded& r) { return r.workarounds.contains(name); });
}

void FakeMediaRenderer::setMuteValue(bool mute)
{
    playback_.with([&](Playback& p) { p.mute = mute; });
    emit muteChanged(mute);
}

std::vector<std::pair<std::shared_ptr<ORNXMediaItem>, bool>> FakeMediaRenderer::readyItems() const
{
    return recorded_.get(&Recorded::readyItems);
}

void FakeMediaRenderer::playlistItemReady(const std::shared_ptr<ORNXMediaItem>& item, bool ok)
{
    recorded_.with([&](Recorded& r) { r.readyItems.emplace_back(item, ok); });
}
