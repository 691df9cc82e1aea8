#include "ORNXModel/ORNXPlaybackOptions.h"

ORNXPlaybackOptionsRef ORNXPlaybackOptions::defaultOptions()
{
    return create(false, false, false, std::nullopt, std::nullopt);
}

ORNXPlaybackOptionsRef ORNXPlaybackOptions::create(bool disableProxy, bool disableRedirectFollower,
                                                   bool forceNativeHLS,
                                                   std::optional<QString> forceContentType,
                                                   std::optional<QString> forcedDLNAFlags)
{
    std::shared_ptr<ORNXPlaybackOptions> options(new ORNXPlaybackOptions);
    options->disableProxy_ = disableProxy;
    options->disableRedirectFollower_ = disableRedirectFollower;
    options->forceNativeHLS_ = forceNativeHLS;
    options->forcedContentType_ = std::move(forceContentType);
    options->forcedDLNAFlags_ = std::move(forcedDLNAFlags);
    return options;
}
