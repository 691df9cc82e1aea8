#include "dlna/ORNXMediaController.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXModel/renderers/ORNXRendererController.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererDeviceDescription.h"
#include "ORNXModel/renderers/ORNXRendererRegistry.h"
#include "ORNXModel/renderers/ORNXRendererWorkarounds.h"
#include "dlna/ORNXDeviceFinders.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "dlna/ORNXUPnPCtrlPoint.h"
#include "dlna/ORNXUPnPLibrary.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"

namespace {
const QString kInstance = QStringLiteral("0");
const QString kMaster = QStringLiteral("Master");

QString resultText(int result)
{
    switch (result) {
        case ORNXUPnPActionCall::kSuccess:
            return QStringLiteral("SUCCESS");
        case ORNXUPnPActionCall::kTimeout:
            return QStringLiteral("TIMEOUT");
        default:
            return QStringLiteral("FAILURE (%1)").arg(result);
    }
}

QString taskText(const ORNXMediaController::Task& task)
{
    return task ? task->description() : QStringLiteral("(null)");
}

std::optional<QString> text(const QString& value)
{
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

bool isWholeNumber(const QString& value)
{
    bool ok = false;
    value.trimmed().toLongLong(&ok);
    return ok;
}

std::shared_ptr<ORNXMediaControllerWrapper> registry()
{
    return ORNXMediaControllerWrapper::defaultWrapper();
}
}  // namespace

ORNXMediaController::ORNXMediaController(std::shared_ptr<ORNXUPnPCtrlPoint> ctrlPoint, ActionSender sender)
    : ctrlPoint_(std::move(ctrlPoint)),
      sender_(std::move(sender)),
      removalQueue_(std::make_unique<orv::SerialQueue>(QStringLiteral("net.orvant.mediaController")))
{
    if (!sender_) {
        sender_ = [](const ORNXUPnPActionCall& action, std::function<void(ORNXUPnPActionCall&)> done) {
            return ORNXUPnPLibrary::instance().sendAction(action, std::move(done));
        };
    }
}

ORNXMediaController::~ORNXMediaController() = default;

// ---- Admission ------------------------------------------------------------------------------

int ORNXMediaController::OnDeviceAdded(const DeviceData& device)
{
    const bool rokuOrDial = device->isRoku() || device->isDial();
    if (!rokuOrDial) {
        if (!device->isMediaRenderer()) return ORNXUPnPCtrlPoint::kFailure;
        // RenderingControl and ConnectionManager are required; AVTransport is the bridge's test.
        if (!device->findServiceByType(QLatin1String(kRenderingControl)) ||
            !device->findServiceByType(QLatin1String(kConnectionManager)))
            return ORNXUPnPCtrlPoint::kFailure;
    }
    const bool added = renderers_.with([&](std::vector<DeviceData>& list) {
        for (const auto& known : list)
            if (known->uuid == device->uuid) return false;
        list.push_back(device);
        return true;
    });
    if (!added) return ORNXUPnPCtrlPoint::kFailure;
    // The answer would ask for event subscriptions; this bridge never does (it polls).
    OnMRAdded(device);
    return ORNXUPnPCtrlPoint::kSuccess;
}

int ORNXMediaController::OnDeviceRemoved(const DeviceData& device)
{
    if (!device->isMediaRenderer() && !device->isRoku() && !device->isDial())
        return ORNXUPnPCtrlPoint::kFailure;
    const bool removed = renderers_.with([&](std::vector<DeviceData>& list) {
        return std::erase_if(list, [&](const DeviceData& known) { return known->uuid == device->uuid; }) > 0;
    });
    if (!removed) return ORNXUPnPCtrlPoint::kFailure;
    OnMRRemoved(device);
    return ORNXUPnPCtrlPoint::kSuccess;
}

ORNXMediaController::Route ORNXMediaController::routeFor(const ORNXUPnPDeviceData& device,
                                                         const FeatureProtocol* features)
{
    if (device.isRoku()) return features && features->ROKU_SUPPORT() ? Route::RokuFinder : Route::Dropped;
    if (device.isDial()) {
        const bool fireTV = features && features->FIRETV_SUPPORT() &&
                            device.manufacturer == QLatin1String("Amazon") &&
                            device.modelName.contains(QLatin1String("AFT"));
        return fireTV ? Route::FireTVFinder : Route::DialFinder;
    }
    return Route::Registry;
}

std::shared_ptr<ORNXRendererDevice> ORNXMediaController::makeRendererDevice(const ORNXUPnPDeviceData& device)
{
    const bool rokuOrDial = device.isRoku() || device.isDial();
    const ORNXUPnPService* rendering = device.findServiceByType(QLatin1String(kRenderingControl));
    const bool canMute = !rokuOrDial && rendering && rendering->findStateVariable(QStringLiteral("Mute"));
    const bool canControlVolume =
        !rokuOrDial && rendering && rendering->findStateVariable(QStringLiteral("Volume"));

    auto renderer = std::make_shared<ORNXRendererDevice>(
        text(device.friendlyName), text(device.modelName), text(device.modelNumber),
        text(device.location.toString()), text(device.uuid), text(device.iconURL));
    renderer->setCanMute(canMute);
    renderer->setCanControlVolume(canControlVolume);
    renderer->setManufacturer(text(device.manufacturer));
    renderer->setManufacturerURL(text(device.manufacturerURL));
    renderer->setModelURL(text(device.modelURL));
    renderer->setModelDescription(text(device.modelDescription));
    renderer->setResolution(text(device.screenResolution));
    renderer->setProductCap(text(device.productCap));
    if (device.isDial()) renderer->setApplicationURL(text(device.GetApplicationUrl()));
    return renderer;
}

bool ORNXMediaController::OnMRAdded(const DeviceData& device)
{
    ORNXLog(this, QStringLiteral("OnMRAdded Device [%1] DeviceTyoe [%2]")
                      .arg(ORNXLogCut(device->friendlyName, kMaxLoggedPeerBytes),
                           ORNXLogCut(device->deviceType, kMaxLoggedPeerBytes)));
    const bool rokuOrDial = device->isRoku() || device->isDial();
    if (!rokuOrDial && !device->findServiceByType(QLatin1String(kAVTransport))) {
        ORNXLog(this, QStringLiteral("Ignoring device: %1 (no AVTransport service)")
                          .arg(ORNXLogCut(device->friendlyName, kMaxLoggedPeerBytes)));
        return false;
    }
    const auto renderer = makeRendererDevice(*device);
    const auto features = ORNXSDKFacade::hostFeatures();
    const auto finders = ORNXDeviceFinders::installed();
    switch (routeFor(*device, features.get())) {
        case Route::Registry:
            orv::MainThread::post([renderer] {
                if (auto wrapper = registry()) wrapper->addMediaRenderer(renderer);
            });
            GetProtocolInfo(device, nullptr);
            break;
        case Route::RokuFinder:
            if (finders) finders->addRokuDevice(renderer);
            break;
        case Route::FireTVFinder:
            if (finders) finders->addFireTVDialDevice(renderer);
            break;
        case Route::DialFinder:
            if (finders) finders->addDialDevice(renderer);
            break;
        case Route::Dropped:
            break;
    }
    ORNXLog(this, QStringLiteral("Device description url: %1")
                      .arg(ORNXLogCut(device->location.toString(), kMaxLoggedPeerBytes)));
    return false;
}

void ORNXMediaController::OnMRRemoved(const DeviceData& device)
{
    ORNXLog(this, QStringLiteral("OnMRRemoved %1 %2")
                      .arg(ORNXLogCut(device->friendlyName, kMaxLoggedPeerBytes),
                           ORNXLogCut(device->uuid, kMaxLoggedPeerBytes)));
    const auto features = ORNXSDKFacade::hostFeatures();
    const auto finders = ORNXDeviceFinders::installed();
    if (features && features->FIRETV_SUPPORT() && finders && finders->isFireTVDialDeviceUUID(device->uuid)) {
        ORNXLog(this, QStringLiteral("FireTV Dial Device remove requested, Should Ignore"));
        return;
    }
    const QString uuid = device->uuid;
    orv::MainThread::post([uuid] {
        if (auto wrapper = registry()) wrapper->removeDeviceWithUUID(uuid);
    });
}

// ---- Actions --------------------------------------------------------------------------------

void ORNXMediaController::send(const DeviceData& device, const char* servicePattern, const QString& name,
                               ORNXUPnPActionCall::Arguments inputs, const Task& task, bool* accepted)
{
    if (accepted) *accepted = false;
    const ORNXUPnPService* service =
        device ? device->findServiceByType(QLatin1String(servicePattern)) : nullptr;
    if (!service) {
        ORNXLog(this,
                QStringLiteral("%1: the device has no %2 service").arg(name, QLatin1String(servicePattern)));
        return;
    }
    ORNXUPnPActionCall action;
    action.name = name;
    action.serviceType = service->serviceType;
    action.controlURL = service->controlURL;
    action.deviceUUID = device->uuid;
    action.inputs = std::move(inputs);
    const std::weak_ptr<ORNXActionResultTask> weakTask = task;
    const bool withTask = task != nullptr;
    const bool sent = sender_(action, [this, weakTask, withTask](ORNXUPnPActionCall& answer) {
        OnActionResponse(answer, weakTask, withTask);
    });
    if (accepted) *accepted = sent;
}

void ORNXMediaController::GetTransportInfo(const DeviceData& device, const Task& task)
{
    send(device, kAVTransport, QStringLiteral("GetTransportInfo"),
         {{QStringLiteral("InstanceID"), kInstance}}, task);
}

void ORNXMediaController::GetMediaInfo(const DeviceData& device, const Task& task)
{
    send(device, kAVTransport, QStringLiteral("GetMediaInfo"), {{QStringLiteral("InstanceID"), kInstance}},
         task);
}

void ORNXMediaController::GetPositionInfo(const DeviceData& device, const Task& task)
{
    send(device, kAVTransport, QStringLiteral("GetPositionInfo"), {{QStringLiteral("InstanceID"), kInstance}},
         task);
}

void ORNXMediaController::GetCurrentTransportActions(const DeviceData& device, const Task& task)
{
    send(device, kAVTransport, QStringLiteral("GetCurrentTransportActions"),
         {{QStringLiteral("InstanceID"), kInstance}}, task);
}

void ORNXMediaController::SetAVTransportURI(const DeviceData& device, const QString& uri,
                                            const QString& metadata, const Task& task)
{
    ORNXLog(nullptr, QStringLiteral("DLNA operation: SetAVTransportURI (%1)").arg(taskText(task)));
    send(device, kAVTransport, QStringLiteral("SetAVTransportURI"),
         {{QStringLiteral("InstanceID"), kInstance},
          {QStringLiteral("CurrentURI"), uri},
          {QStringLiteral("CurrentURIMetaData"), metadata}},
         task);
}

void ORNXMediaController::Play(const DeviceData& device, const Task& task)
{
    ORNXLog(nullptr, QStringLiteral("DLNA operation: Play (%1)").arg(taskText(task)));
    send(device, kAVTransport, QStringLiteral("Play"),
         {{QStringLiteral("InstanceID"), kInstance}, {QStringLiteral("Speed"), QStringLiteral("1")}}, task);
}

void ORNXMediaController::Pause(const DeviceData& device, const Task& task)
{
    ORNXLog(nullptr, QStringLiteral("DLNA operation: Pause (%1)").arg(taskText(task)));
    send(device, kAVTransport, QStringLiteral("Pause"), {{QStringLiteral("InstanceID"), kInstance}}, task);
}

void ORNXMediaController::Stop(const DeviceData& device, const Task& task)
{
    ORNXLog(nullptr, QStringLiteral("DLNA operation: Stop (%1)").arg(taskText(task)));
    send(device, kAVTransport, QStringLiteral("Stop"), {{QStringLiteral("InstanceID"), kInstance}}, task);
}

void ORNXMediaController::Seek(const DeviceData& device, const Task& task, double position)
{
    ORNXLog(nullptr, QStringLiteral("DLNA operation: Seek (%1)").arg(taskText(task)));
    send(device, kAVTransport, QStringLiteral("Seek"),
         {{QStringLiteral("InstanceID"), kInstance},
          {QStringLiteral("Unit"), QStringLiteral("REL_TIME")},
          {QStringLiteral("Target"), seekTarget(position)}},
         task);
}

void ORNXMediaController::GetProtocolInfo(const DeviceData& device, const Task& task)
{
    ORNXLog(nullptr, QStringLiteral("DLNA operation: GetProtocolInfo (%1)").arg(taskText(task)));
    send(device, kConnectionManager, QStringLiteral("GetProtocolInfo"), {}, task);
}

bool ORNXMediaController::GetMute(const DeviceData& device, const Task& task)
{
    bool accepted = false;
    send(device, kRenderingControl, QStringLiteral("GetMute"),
         {{QStringLiteral("InstanceID"), kInstance}, {QStringLiteral("Channel"), kMaster}}, task, &accepted);
    return accepted;
}

bool ORNXMediaController::GetVolume(const DeviceData& device, const Task& task)
{
    bool accepted = false;
    send(device, kRenderingControl, QStringLiteral("GetVolume"),
         {{QStringLiteral("InstanceID"), kInstance}, {QStringLiteral("Channel"), kMaster}}, task, &accepted);
    return accepted;
}

bool ORNXMediaController::SetMute(const DeviceData& device, bool mute, const Task& task)
{
    bool accepted = false;
    send(device, kRenderingControl, QStringLiteral("SetMute"),
         {{QStringLiteral("InstanceID"), kInstance},
          {QStringLiteral("Channel"), kMaster},
          {QStringLiteral("DesiredMute"), mute ? QStringLiteral("1") : QStringLiteral("0")}},
         task, &accepted);
    return accepted;
}

bool ORNXMediaController::SetVolume(const DeviceData& device, const Task& task, float level)
{
    if (!device) return false;
    const auto renderer = task ? task->mediaRenderer() : nullptr;
    const bool zeroFails = renderer && renderer->isWorkaroundEnabled(ORNXWorkaroundName::VolumeZeroFail);
    const auto desired = desiredVolume(level, *device, zeroFails);
    if (!desired) return false;
    bool accepted = false;
    send(device, kRenderingControl, QStringLiteral("SetVolume"),
         {{QStringLiteral("InstanceID"), kInstance},
          {QStringLiteral("Channel"), kMaster},
          {QStringLiteral("DesiredVolume"), QString::number(*desired)}},
         task, &accepted);
    return accepted;
}

// ---- Rules ----------------------------------------------------------------------------------

QString ORNXMediaController::seekTarget(double seconds)
{
    const int64_t whole = std::isfinite(seconds) && seconds > 0 ? int64_t(std::floor(seconds)) : 0;
    return QString::asprintf("%.2lld:%.2lld:%.2lld", static_cast<long long>(whole / 3600),
                             static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60));
}

std::optional<int> ORNXMediaController::desiredVolume(float level, const ORNXUPnPDeviceData& device,
                                                      bool zeroFails)
{
    const ORNXUPnPService* rendering = device.findServiceByType(QLatin1String(kRenderingControl));
    const ORNXUPnPStateVariable* volume =
        rendering ? rendering->findStateVariable(QStringLiteral("Volume")) : nullptr;
    if (!volume || !volume->rangeMaximum) return std::nullopt;
    const double clamped = std::clamp(std::isfinite(level) ? double(level) : 0.0, 0.0, 1.0);
    const int desired = int(std::lround(clamped * *volume->rangeMaximum));
    return desired == 0 && zeroFails ? 1 : desired;
}

double ORNXMediaController::secondsFromTime(const QString& value)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d{1,9}):(\\d{1,2}):(\\d{1,2})(\\.\\d+)?"));
    const auto match = pattern.match(value);
    if (!match.hasMatch()) return 0;
    double seconds = match.captured(1).toDouble() * 3600 + match.captured(2).toDouble() * 60 +
                     match.captured(3).toDouble();
    if (match.hasCaptured(4)) seconds += (QStringLiteral("0") + match.captured(4)).toDouble();
    return seconds;
}

QString ORNXMediaController::decodeEntities(const QString& value)
{
    QString decoded = value;
    decoded.replace(QLatin1String("&lt;"), QLatin1String("<"));
    decoded.replace(QLatin1String("&gt;"), QLatin1String(">"));
    decoded.replace(QLatin1String("&quot;"), QLatin1String("\""));
    decoded.replace(QLatin1String("&apos;"), QLatin1String("'"));
    decoded.replace(QLatin1String("&amp;"), QLatin1String("&"));  // last, so "&amp;lt;" stays "&lt;"
    return decoded;
}

// ---- Answers --------------------------------------------------------------------------------

int ORNXMediaController::OnActionResponse(ORNXUPnPActionCall& action,
                                          const std::weak_ptr<ORNXActionResultTask>& weakTask,
                                          bool sentWithTask)
{
    const Task task = weakTask.lock();
    if (sentWithTask && !task) return action.result;  // the task is gone: nothing to tell
    if (task && task->taskType() != ORNXActionResultTask::kTaskTypeUpdate)
        ORNXLog(this,
                QStringLiteral("%1 %2, (%3)").arg(action.name, resultText(action.result), taskText(task)));

    if (action.result == ORNXUPnPActionCall::kTimeout) {
        if (task) task->handleTimeout();
        return action.result;
    }
    if (action.result != ORNXUPnPActionCall::kSuccess) {
        const QString description = action.errorCode != 0
                                        ? action.errorDescription
                                        : QStringLiteral("Action %1 failed.").arg(action.name);
        if (task) {
            task->handleError(action.errorCode, description);
        } else {
            ORNXLog(this, QStringLiteral("%1: action failed!").arg(action.name));
            dispatchResult(action, nullptr);
        }
        return action.result;
    }
    if (task && !task->isValid()) {
        task->handleTaskInvalid();
        return action.result;
    }
    if (action.name == QLatin1String("GetPositionInfo")) {
        // The fix follows the renderer that sent the action; without a task, the current one.
        auto renderer = task ? task->mediaRenderer() : nullptr;
        if (!task) {
            if (auto installed = ORNXRendererRegistry::defaultRegistry())
                renderer = installed->currentRendererController();
        }
        if (renderer && renderer->isWorkaroundEnabled(ORNXWorkaroundName::BrokenRelCountPhilipsTV) &&
            !isWholeNumber(action.output(QStringLiteral("RelCount"))))
            action.setOutput(QStringLiteral("RelCount"), QStringLiteral("0"));
    }
    if (task) {
        task->setActionFailureCount(0);
        task->actionAnswered();
        // The answer to something the user asked for (anything but the polling): a device in use.
        if (task->taskType() != ORNXActionResultTask::kTaskTypeUpdate)
            if (auto wrapper = registry()) wrapper->rendererAnsweredUserAction(action.deviceUUID);
    }
    dispatchResult(action, task);
    return action.result;
}

void ORNXMediaController::dispatchResult(ORNXUPnPActionCall& action, const Task& task)
{
    const QString& name = action.name;
    if (name == QLatin1String("GetProtocolInfo")) {
        onProtocolInfo(action);
        return;
    }
    if (name == QLatin1String("GetCurrentTransportActions")) {
        ORNXLog(this, QStringLiteral("GetCurrentTransportActionsResult:  %1").arg(resultText(action.result)));
        if (task) task->onGetCurrentTransportActionsResult();
        return;
    }
    if (!task) return;
    const bool ok = action.result == ORNXUPnPActionCall::kSuccess;
    auto failed = [&] { task->handleActionResponseError(action.result, name); };
    if (name == QLatin1String("GetTransportInfo")) {
        if (!ok) return failed();
        bool whole = false;
        const qlonglong speed = action.output(QStringLiteral("CurrentSpeed")).trimmed().toLongLong(&whole);
        task->onGetTransportInfoResult(action.output(QStringLiteral("CurrentTransportState")),
                                       action.output(QStringLiteral("CurrentTransportStatus")),
                                       whole ? speed : 0);
    } else if (name == QLatin1String("GetMediaInfo")) {
        if (!ok) return failed();
        task->onGetMediaInfoResultCurrentURI(decodeEntities(action.output(QStringLiteral("CurrentURI"))),
                                             action.output(QStringLiteral("CurrentURIMetaData")));
    } else if (name == QLatin1String("GetPositionInfo")) {
        // A RelCount that is not a whole number makes the answer unreadable (see the workaround).
        if (!ok || !isWholeNumber(action.output(QStringLiteral("RelCount")))) {
            action.result = ORNXUPnPActionCall::kFailure;
            return failed();
        }
        task->onGetPositionInfoResult(action.output(QStringLiteral("Track")).toLongLong(),
                                      decodeEntities(action.output(QStringLiteral("TrackURI"))),
                                      action.output(QStringLiteral("TrackMetaData")),
                                      secondsFromTime(action.output(QStringLiteral("TrackDuration"))),
                                      secondsFromTime(action.output(QStringLiteral("RelTime"))));
    } else if (name == QLatin1String("GetVolume")) {
        if (!ok) return failed();
        float volume = 0;
        if (const auto device = FindDeviceDataForUUID(action.deviceUUID)) {
            const auto* rendering = device->findServiceByType(QLatin1String(kRenderingControl));
            const auto* variable =
                rendering ? rendering->findStateVariable(QStringLiteral("Volume")) : nullptr;
            if (variable && variable->rangeMaximum && *variable->rangeMaximum > 0)
                volume = float(action.output(QStringLiteral("CurrentVolume")).toDouble() /
                               *variable->rangeMaximum);
        }
        task->onGetVolumeResult(volume);
    } else if (name == QLatin1String("GetMute")) {
        const QString mute = action.output(QStringLiteral("CurrentMute")).trimmed();
        task->onGetMuteResult(mute == QLatin1String("1") ||
                              mute.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
    } else if (name == QLatin1String("Pause")) {
        task->onPauseResult();
    } else if (name == QLatin1String("Play")) {
        task->onPlayResult();
    } else if (name == QLatin1String("Seek")) {
        task->onSeekResult();
    } else if (name == QLatin1String("SetAVTransportURI")) {
        task->onSetAVTransportURIResult();
    } else if (name == QLatin1String("Stop")) {
        task->onStopResult();
    } else if (name == QLatin1String("SetMute")) {
        task->onSetMuteResult();
    } else if (name == QLatin1String("SetVolume")) {
        task->onSetVolumeResult();
    }
}

void ORNXMediaController::onProtocolInfo(ORNXUPnPActionCall& action)
{
    ORNXLog(this, QStringLiteral("GetProtocolInfoResult:  %1").arg(resultText(action.result)));
    if (action.result != ORNXUPnPActionCall::kSuccess) {
        if (action.libraryDown)
            protocolInfoWanted_.with([&](std::set<QString>& wanted) { wanted.insert(action.deviceUUID); });
        return;
    }
    const auto device = FindDeviceDataForUUID(action.deviceUUID);
    if (!device) return;
    ORNXRendererDeviceDescription::DeviceData data;
    data.uuid = text(device->uuid);
    data.deviceType = text(device->deviceType);
    data.modelNumber = text(device->modelNumber);
    data.modelDescription = text(device->modelDescription);
    data.modelName = text(device->modelName);
    data.modelURL = text(device->modelURL);
    data.manufacturer = text(device->manufacturer);
    data.friendlyName = text(device->friendlyName);
    for (const auto& service : device->services) data.services.append(service.serviceType);
    auto description = std::make_shared<ORNXRendererDeviceDescription>(data);
    QStringList formats;
    for (const QString& entry : action.output(QStringLiteral("Sink")).split(QLatin1Char(',')))
        if (!entry.trimmed().isEmpty()) formats.append(entry.trimmed());
    description->setSupportedFormats(formats);
    orv::MainThread::post([description] {
        if (auto wrapper = registry()) wrapper->sendDeviceDescription(description);
    });
}

void ORNXMediaController::RetryProtocolInfoAfterLibraryStart()
{
    const auto wanted = protocolInfoWanted_.with([](std::set<QString>& w) { return std::exchange(w, {}); });
    for (const QString& uuid : wanted)
        if (const auto device = FindDeviceDataForUUID(uuid)) {
            ORNXLog(this, QStringLiteral("GetProtocolInfo of %1 again: the UPnP library runs now").arg(uuid));
            GetProtocolInfo(device, nullptr);
        }
}

// ---- Devices --------------------------------------------------------------------------------

ORNXMediaController::DeviceData ORNXMediaController::FindDeviceDataForUUID(const QString& uuid) const
{
    return renderers_.read([&](const std::vector<DeviceData>& list) -> DeviceData {
        for (const auto& device : list)
            if (device->uuid == uuid) return device;
        return nullptr;
    });
}

int ORNXMediaController::ForgetDevice(const DeviceData& device)
{
    return ctrlPoint_->RemoveKnownDevice(device);
}

int ORNXMediaController::ForgetDeviceWithUUID(const QString& uuid)
{
    return ctrlPoint_->RemoveDeviceByUUID(uuid, false);
}

int ORNXMediaController::ForgetAllMediaRendererDevices()
{
    return ctrlPoint_->RemoveMediaRendererDevices();
}
