#include "tvclients/HLSWrapperURLProvider.h"

#include <memory>

#include "platform/Installed.h"
#include "server/hls/HLSm3u8Proxy.h"

namespace {
using Slot = orv::Installed<std::shared_ptr<const HLSWrapperURLProvider::Function>, HLSWrapperURLProvider>;
}  // namespace

void HLSWrapperURLProvider::install(Function function)
{
    Slot::set(function ? std::make_shared<const Function>(std::move(function)) : nullptr);
}

QString HLSWrapperURLProvider::encodeToLocalURL(const QString& remoteURL,
                                                const ORNXHLSWrapperContext& context)
{
    const auto function = Slot::get();  // called outside the lock
    if (function) return (*function)(remoteURL);
    return HLSm3u8Proxy::encodeToLocalURL(QUrl(remoteURL), context).toString(QUrl::FullyEncoded);
}
