// The media-controller bridge: the control point's listener that admits media renderers,
// Roku players and DIAL devices, turns each into an ORNXRendererDevice and hands it to the
// one place that takes its kind (renderers to the registry, the others to the device
// finders); it sends the AVTransport, RenderingControl and ConnectionManager actions of the
// renderer controller with the system's fixed arguments and routes each answer to the task
// that sent it; and it lets the registry make the control point forget devices.
//
// Threads: the listener calls and every action answer arrive on library threads (the
// control point's queue, libupnp's threads); the action operations run on the caller's
// thread. The registry and the device description move to the main thread without waiting;
// the finders are called on the library thread. The renderer list has its own lock.
#pragma once
#include <QString>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "dlna/ORNXActionResultTask.h"
#include "dlna/ORNXUPnPActionCall.h"
#include "dlna/ORNXUPnPCtrlPointListener.h"
#include "dlna/ORNXUPnPDeviceData.h"
#include "platform/Guarded.h"

class FeatureProtocol;
class ORNXRendererDevice;
class ORNXUPnPCtrlPoint;
namespace orv {
class SerialQueue;
}

class ORNXMediaController : public ORNXUPnPCtrlPointListener {
public:
    using DeviceData = ORNXUPnPDeviceData::Ptr;
    using Task = std::shared_ptr<ORNXActionResultTask>;
    // Sends a built action; the library by default, a fake in tests.
    using ActionSender =
        std::function<bool(const ORNXUPnPActionCall&, std::function<void(ORNXUPnPActionCall&)>)>;

    static constexpr const char* kAVTransport = "urn:schemas-upnp-org:service:AVTransport:*";
    static constexpr const char* kRenderingControl = "urn:schemas-upnp-org:service:RenderingControl:*";
    static constexpr const char* kConnectionManager = "urn:schemas-upnp-org:service:ConnectionManager:*";
    // What a device sent (its name, type, location) is cut to this many bytes in a line.
    static constexpr int kMaxLoggedPeerBytes = 256;

    // Where an announced device goes.
    enum class Route { Registry, RokuFinder, FireTVFinder, DialFinder, Dropped };

    explicit ORNXMediaController(std::shared_ptr<ORNXUPnPCtrlPoint> ctrlPoint, ActionSender sender = {});
    ~ORNXMediaController() override;

    // Control-point listener: admission of renderers, Roku players and DIAL devices.
    int OnDeviceAdded(const DeviceData& device) override;
    int OnDeviceRemoved(const DeviceData& device) override;
    // The bridge's own handling of an admitted device and of a gone one.
    bool OnMRAdded(const DeviceData& device);
    void OnMRRemoved(const DeviceData& device);

    // Action operations (instance 0). A null task means the answer goes nowhere but the log.
    void GetTransportInfo(const DeviceData& device, const Task& task);
    void GetMediaInfo(const DeviceData& device, const Task& task);
    void GetPositionInfo(const DeviceData& device, const Task& task);
    void GetCurrentTransportActions(const DeviceData& device, const Task& task);
    void SetAVTransportURI(const DeviceData& device, const QString& uri, const QString& metadata,
                           const Task& task);
    void Play(const DeviceData& device, const Task& task);
    void Pause(const DeviceData& device, const Task& task);
    void Stop(const DeviceData& device, const Task& task);
    void Seek(const DeviceData& device, const Task& task, double position);
    void GetProtocolInfo(const DeviceData& device, const Task& task);
    bool GetMute(const DeviceData& device, const Task& task);
    bool GetVolume(const DeviceData& device, const Task& task);
    bool SetMute(const DeviceData& device, bool mute, const Task& task);
    bool SetVolume(const DeviceData& device, const Task& task, float level);

    // Device operations of the registry.
    DeviceData FindDeviceDataForUUID(const QString& uuid) const;
    int ForgetDevice(const DeviceData& device);
    int ForgetDeviceWithUUID(const QString& uuid);
    int ForgetAllMediaRendererDevices();
    // Asks again the devices whose GetProtocolInfo at admission failed only because the UPnP
    // library was down (called once it runs).
    void RetryProtocolInfoAfterLibraryStart();
    // The serial queue "net.orvant.mediaController" that the registry's reload runs on.
    orv::SerialQueue& removalQueue() const { return *removalQueue_; }

    // The rules, for the operations above and for tests.
    static Route routeFor(const ORNXUPnPDeviceData& device, const FeatureProtocol* features);
    static std::shared_ptr<ORNXRendererDevice> makeRendererDevice(const ORNXUPnPDeviceData& device);
    // REL_TIME target "HH:MM:SS" of a position in seconds; fractions dropped, no wrap at 24 h.
    static QString seekTarget(double seconds);
    // DesiredVolume for a level (clamped to 0..1) on a Volume range maximum; nothing when the
    // device declares no range. `zeroFails`: a renderer that refuses 0 gets 1.
    static std::optional<int> desiredVolume(float level, const ORNXUPnPDeviceData& device, bool zeroFails);
    // "h:mm:ss[.fff]" to seconds; 0 for anything else ("NOT_IMPLEMENTED").
    static double secondsFromTime(const QString& text);
    // The five XML entities decoded.
    static QString decodeEntities(const QString& text);

    // An action's answer (library thread): routes it to its task, or to the default handling.
    // `sentWithTask` tells a released task from none. Public for tests.
    int OnActionResponse(ORNXUPnPActionCall& action, const std::weak_ptr<ORNXActionResultTask>& task,
                         bool sentWithTask);

private:
    void send(const DeviceData& device, const char* servicePattern, const QString& name,
              ORNXUPnPActionCall::Arguments inputs, const Task& task, bool* accepted = nullptr);
    // The library's default handling: parses the outputs and calls the matching result.
    void dispatchResult(ORNXUPnPActionCall& action, const Task& task);
    void onProtocolInfo(ORNXUPnPActionCall& action);

    std::shared_ptr<ORNXUPnPCtrlPoint> ctrlPoint_;
    ActionSender sender_;
    std::unique_ptr<orv::SerialQueue> removalQueue_;
    // The admitted devices (renderers, Roku players, DIAL devices), in order of admission.
    orv::Guarded<std::vector<DeviceData>> renderers_;
    // UUIDs whose GetProtocolInfo failed while the library was down.
    orv::Guarded<std::set<QString>> protocolInfoWanted_;
};
