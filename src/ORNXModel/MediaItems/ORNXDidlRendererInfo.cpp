#include "ORNXModel/MediaItems/ORNXDidlRendererInfo.h"

#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/renderers/ORNXRendererController.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererRegistry.h"

ORNXDidlRendererInfo ORNXDidlRendererInfo::fromRenderer(const ORNXRendererController* renderer)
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
    const std::shared_ptr<ORNXRendererRegistry> registry = ORNXRendererRegistry::defaultRegistry();
    if (!registry) return {};
    const std::shared_ptr<ORNXRendererController> renderer = registry->currentRendererController();
    return fromRenderer(renderer.get());
}
