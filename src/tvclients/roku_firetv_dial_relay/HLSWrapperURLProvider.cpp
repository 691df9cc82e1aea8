#include "tvclients/roku_firetv_dial_relay/HLSWrapperURLProvider.h"

#include <memory>

#include "platform/Guarded.h"

namespace {
orv::Guarded<std::shared_ptr<const HLSWrapperURLProvider::Function>>& slot()
{
    static auto* installed = new orv::Guarded<std::shared_ptr<const HLSWrapperURLProvider::Function>>();
    return *installed;
}
}  // namespace

void HLSWrapperURLProvider::install(Function function)
{
    slot().set(function ? std::make_shared<const Function>(std::move(function)) : nullptr);
}

QString HLSWrapperURLProvider::encodeToLocalURL(const QString& remoteURL)
{
    const auto function = slot().snapshot();  // called outside the lock
    return function ? (*function)(remoteURL) : remoteURL;
}
