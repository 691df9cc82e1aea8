// The clients of the device families that play through their own protocol (Cast devices,
// Roku players, the Fire TV, LG and Samsung receiver apps, relay players), as the playback
// task reaches them: one play call per family.
//
// The clients live beside renderer control (src/cast, src/tvclients) and link it, so each
// family's play call is installed here at start-up (install); tests install recorders.
// While a family has none installed its play requests fail with a clear error.
// Every operation may be called from any thread.
#pragma once
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "ORNXModel/ORNXPlaybackOptions.h"

class ORNXRendererDevice;

class ORNXNativePlayback {
public:
    enum class Family { Cast, Roku, FireTV, LG, Samsung, Relay };

    struct Request {
        // The URL as text: a URL object would lower-case the pseudo host ("mirror://OurScreen").
        QString url;
        std::optional<QString> contentType;
        std::shared_ptr<ORNXRendererDevice> device;
        QString title;
        ORNXPlaybackOptionsRef options;
    };
    // Hands the request to the family's client and returns at once.
    using Play = std::function<void(const Request& request)>;
    // Whether an LG receiver app takes the CMAF stream.
    using CMAFQuery = std::function<bool(const std::shared_ptr<ORNXRendererDevice>& device)>;

    static void install(Family family, Play play);
    // The family's play call, or an empty function while none is installed.
    static Play installed(Family family);
    static void installLGCMAFQuery(CMAFQuery query);
    // false while no query is installed.
    static bool lgSupportsCMAF(const std::shared_ptr<ORNXRendererDevice>& device);
    static QString familyName(Family family);
};
