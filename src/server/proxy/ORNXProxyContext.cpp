#include "server/proxy/ORNXProxyContext.h"

#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "server/proxy/ORNXURLSignature.h"

ORNXProxyContext::ORNXProxyContext(std::shared_ptr<ORNXMediaItem> mediaItem, const QString& token)
    : mediaItem_(std::move(mediaItem)),
      token_(token),
      signature_(ORNXURLSignature::random()),
      url_(mediaItem_->uri().value_or(QString())),
      applicationType_(mediaItem_->appType())
{
    const QString name = mediaItem_->filename().value_or(QString());
    state_.with([&](State& s) { s.dlnaExt = ORNXMediaItem::dlnaExtensionsForFileAtPath(name); });
}

ORNXProxyContext::~ORNXProxyContext()
{
    const auto onDestroy = state_.get(&State::onDestroy);
    if (onDestroy) onDestroy(token_, this);
}

QString ORNXProxyContext::proxyURL() const
{
    return state_.get(&State::proxyURL);
}

void ORNXProxyContext::setProxyURL(const QString& url)
{
    state_.assign(&State::proxyURL, url);
}

std::optional<QString> ORNXProxyContext::dlnaExt() const
{
    return state_.get(&State::dlnaExt);
}

std::shared_ptr<ORNXRendererDevice> ORNXProxyContext::requestingRendererDevice() const
{
    return state_.get(&State::device);
}

void ORNXProxyContext::setRequestingRendererDevice(const std::shared_ptr<ORNXRendererDevice>& device)
{
    if (device == requestingRendererDevice()) return;
    const QString name = mediaItem_->filename().value_or(QString());
    const QString mapped = ORNXRendererCapabilitiesManager::defaultManager().mappedPath(name, device.get());
    const auto alias = device ? device->alias() : std::nullopt;
    const auto features = ORNXMediaItem::dlnaExtensionsForFileAtPath(mapped, alias);
    state_.with([&](State& s) {
        s.device = device;
        s.dlnaExt = features;
    });
}

void ORNXProxyContext::setOnDestroy(std::function<void(const QString&, const ORNXProxyContext*)> onDestroy)
{
    state_.put(&State::onDestroy, std::move(onDestroy));
}
