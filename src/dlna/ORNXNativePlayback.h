// The clients of the device families that play through their own protocol (Cast devices,
// Roku players, the Fire TV, LG and Samsung receiver apps, relay players), as renderer
// control reaches them: one client per family, with the play call of the playback task and
// the stop call of the stop task.
//
// The clients live beside renderer control (src/cast, src/tvclients) and link it, so each
// family's client is installed here at start-up by the layer that starts it (install);
// tests install recorders. While a family has no client, or its client lacks a call, that
// command fails with a clear log line. Every operation may be called from any thread.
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
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;

    struct Request {
        // The URL as text: a URL object would lower-case the pseudo host ("mirror://OurScreen").
        QString url;
        std::optional<QString> contentType;
        DevicePtr device;
        QString title;
        ORNXPlaybackOptionsRef options;
    };
    // Hands the request to the family's client and returns at once.
    using Play = std::function<void(const Request& request)>;
    // Stops what the device plays; returns when the command is handed to the client.
    using Stop = std::function<void(const DevicePtr& device)>;
    // The renderer lists are being reloaded: the client offers its own players again.
    using Reload = std::function<void()>;
    // One family's client; an empty call is one the client does not offer.
    struct Client {
        Play play;
        Stop stop;
        Reload reload{};  // only the relay keeps players of its own
    };
    // Whether an LG receiver app takes the CMAF stream.
    using CMAFQuery = std::function<bool(const DevicePtr& device)>;

    // Replaces the family's client (an empty Client removes it).
    static void install(Family family, Client client);
    // The family's client; its calls are empty while none is installed.
    static Client installed(Family family);
    static void installLGCMAFQuery(CMAFQuery query);
    // false while no query is installed.
    static bool lgSupportsCMAF(const DevicePtr& device);
    static QString familyName(Family family);
};
