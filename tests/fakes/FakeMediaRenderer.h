// A renderer controller for tests: its workaround set is given, and the playlist items handed
// to it are recorded.
#pragma once
#include <QStringList>
#include <utility>
#include <vector>

#include "ORNXDLNA/ORNXMediaRenderer.h"

class FakeMediaRenderer : public ORNXMediaRenderer {
public:
    explicit FakeMediaRenderer(std::shared_ptr<ORNXRendererDevice> device,
                               const QStringList& workarounds = {});

    using ORNXMediaRenderer::setWorkarounds;
    void setMuteValue(bool mute);

    std::vector<std::pair<std::shared_ptr<ORNXMediaItem>, bool>> readyItems() const;

    void playlistItemReady(const std::shared_ptr<ORNXMediaItem>& item, bool ok) override;

private:
    std::vector<std::pair<std::shared_ptr<ORNXMediaItem>, bool>> readyItems_;
};
