#include "ORNXModel/MediaItems/ORNXDidlRendererInfo.h"

#include "ORNXDLNA/ORNXMediaControllerWrapper.h"
#include "ORNXDLNA/ORNXMediaRenderer.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"

ORNXDidlRendererInfo ORNXDidlRendererInfo::fromRenderer(const ORNXMediaRenderer* renderer)
{
    ORNXDidlRendererInfo info;
    if (!renderer) return info;
    if (const std::shared_ptr<ORNXRendererDevice> device = renderer->rendererDevice())
        info.alias = device->alias();
    info.unescapeURLInDidl =
        renderer->isWorkaroundEnabled(QString::fromLatin1(ORNXMediaItem::kWorkaroundUnescapeURLInDidl));
    info.noSemicolonInProtocolInfo = renderer->isWorkaroundEnabled(
        QString::fromLatin1(ORNXMediaItem::kWorkaroundNoSemicolonInProtocolInfo));
    return info;
}

ORNXDidlRendererInfo ORNXDidlRendererInfo::currentRenderer()
{
    const std::shared_ptr<ORNXMediaControllerWrapper> registry = ORNXMediaControllerWrapper::defaultWrapper();
    if (!registry) return {};
    const std::shared_ptr<ORNXMediaRenderer> renderer = registry->currentMediaRenderer();
    return fromRenderer(renderer.get());
}
