// The SDK's device-and-media API as the mirroring pipeline reads it: the transport state
// published for the current device (ORNXDeviceTransportState: 0 undefined, 1 playing, 2
// paused, 3 stopped, 4 transitioning, 5 no media present, 6 buffering), the playback
// position and quality tier it publishes, and the play and stop commands the session engine
// sends through it.
//
// The API sits above the pipeline; the application installs its link (Api) when it creates
// its device manager (DMRManager). A plain transport-state provider may be installed instead
// (tools, tests); it takes precedence for transportState(). Without either the state is 0,
// the API's state before any playback. Any thread.
#pragma once
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>

class ORNXRendererDevice;

class DevicesAndMedia {
public:
    using TransportStateProvider = std::function<int32_t()>;

    // What the session engine uses of the API. Every operation may be called from any thread.
    class Api {
    public:
        using Token = uint64_t;
        // Called with the key of a published property that changed ("transportState",
        // "trackPosition", "deviceCount" or "qualityTier"), on the thread that changed it.
        using Observer = std::function<void(const QString& key)>;

        virtual ~Api() = default;
        virtual int32_t transportState() const = 0;
        virtual double trackPosition() const = 0;  // seconds
        virtual double duration() const = 0;       // seconds
        virtual int32_t qualityTier() const = 0;   // 1..4
        // Plays `url` on `device`; failures come back through the host delegate later.
        virtual void playMedia(const QUrl& url, const std::shared_ptr<ORNXRendererDevice>& device,
                               bool fromExtension) = 0;
        // Requests a stop on `device` (no forced reset).
        virtual void stopMediaOnDevice(const std::shared_ptr<ORNXRendererDevice>& device) = 0;
        // Observation of the four keys until removeObserver(token). Removing from inside an
        // observer call is allowed.
        virtual Token addObserver(Observer observer) = 0;
        virtual void removeObserver(Token token) = 0;
    };

    static void setTransportStateProvider(TransportStateProvider provider);
    static int32_t transportState();

    static void install(std::shared_ptr<Api> api);
    // The installed link, or nullptr.
    static std::shared_ptr<Api> installed();
};
