// Plays one media item on the renderer.
#pragma once
#include <cstdint>
#include <memory>

#include "ORNXDLNA/ORNXMediaRendererTask.h"
#include "platform/Guarded.h"

class ORNXMediaItem;
class ORNXPlaybackOptions;

class ORNXPlaybackTask : public ORNXMediaRendererTask {
public:
    ORNXPlaybackTask(const std::shared_ptr<ORNXMediaRenderer>& mediaRenderer,
                     std::shared_ptr<const ORNXPlaybackOptions> options);

    int taskType() const override { return kTaskTypePlayback; }
    void start() override;

    std::shared_ptr<ORNXMediaItem> mediaItem() const { return mediaItem_.snapshot(); }
    void setMediaItem(std::shared_ptr<ORNXMediaItem> item) { mediaItem_.set(std::move(item)); }
    uint32_t flags() const { return flags_; }
    void setFlags(uint32_t flags) { flags_ = flags; }
    const std::shared_ptr<const ORNXPlaybackOptions>& options() const { return options_; }

private:
    const std::shared_ptr<const ORNXPlaybackOptions> options_;
    orv::Guarded<std::shared_ptr<ORNXMediaItem>> mediaItem_;
    std::atomic<uint32_t> flags_{0};
};
