#include "dlna/ORNXSeekTask.h"

#include "dlna/ORNXMediaRenderer.h"

void ORNXSeekTask::start()
{
    ORNXMediaRendererTask::start();
    step();
    if (const auto controller = renderer()) controller->seek(shared_from_this(), seekPosition());
}

void ORNXSeekTask::onSeekResult()
{
    actionsSent();
    finishTask();
}
