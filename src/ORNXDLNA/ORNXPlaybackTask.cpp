#include "ORNXDLNA/ORNXPlaybackTask.h"

#include "ORNXCommon/ORNXLog.h"

ORNXPlaybackTask::ORNXPlaybackTask(const std::shared_ptr<ORNXMediaRenderer>& mediaRenderer,
                                   std::shared_ptr<const ORNXPlaybackOptions> options)
    : ORNXMediaRendererTask(mediaRenderer), options_(std::move(options))
{
}

void ORNXPlaybackTask::start()
{
    ORNXMediaRendererTask::start();
    ORNXLog(this, QStringLiteral("playback is not available yet"));
    handleActionResponseError(0, QStringLiteral("Playback is not available."));
}
