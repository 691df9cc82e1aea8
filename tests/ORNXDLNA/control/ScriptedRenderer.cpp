#include "ScriptedRenderer.h"

#include <QTime>

namespace {

QString clock(double seconds)
{
    return QTime(0, 0).addMSecs(static_cast<int>(seconds * 1000)).toString(QStringLiteral("HH:mm:ss"));
}

double seconds(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3) return 0;
    return parts[0].toDouble() * 3600 + parts[1].toDouble() * 60 + parts[2].toDouble();
}

}  // namespace

ORNXUPnPDeviceData::Ptr ScriptedRenderer::makeRecord(const QString& uuid)
{
    auto record = std::make_shared<ORNXUPnPDeviceData>();
    record->uuid = uuid;
    record->deviceType = QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:1");
    for (const char* type :
         {"urn:schemas-upnp-org:service:AVTransport:1", "urn:schemas-upnp-org:service:RenderingControl:1"}) {
        ORNXUPnPService service;
        service.serviceType = QLatin1String(type);
        service.controlURL = QUrl(QStringLiteral("http://127.0.0.1:1/control"));
        record->services.push_back(service);
    }
    ORNXUPnPStateVariable volume;
    volume.name = QStringLiteral("Volume");
    volume.rangeMaximum = 100;
    record->services[1].stateVariables.push_back(volume);
    return record;
}

ORNXMediaController::ActionSender ScriptedRenderer::sender()
{
    return [this](const ORNXUPnPAction& action, std::function<void(ORNXUPnPAction&)> done) {
        if (refused.contains(action.name)) return false;
        QString line = action.name;
        for (const char* argument : {"DesiredVolume", "DesiredMute", "Target"})
            for (const auto& [key, value] : action.inputs)
                if (key == QLatin1String(argument)) line += QLatin1Char(' ') + value;
        sent_.append(line);
        pending_.push_back({action, std::move(done)});
        return true;
    };
}

bool ScriptedRenderer::answerOne()
{
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (held.contains(it->action.name)) continue;
        Pending next = std::move(*it);
        pending_.erase(it);
        answer(std::move(next));
        return true;
    }
    return false;
}

bool ScriptedRenderer::answerHeld(const QString& name)
{
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->action.name != name) continue;
        Pending next = std::move(*it);
        pending_.erase(it);
        answer(std::move(next));
        return true;
    }
    return false;
}

void ScriptedRenderer::answer(Pending pending)
{
    ORNXUPnPAction& action = pending.action;
    if (const auto fault = faults.find(action.name); fault != faults.end()) {
        action.result = fault->second.timeout ? ORNXUPnPAction::kTimeout : ORNXUPnPAction::kFailure;
        action.errorCode = fault->second.errorCode;
        action.errorDescription = fault->second.description;
    } else {
        action.result = ORNXUPnPAction::kSuccess;
        apply(action);
    }
    pending.done(action);
}

void ScriptedRenderer::apply(ORNXUPnPAction& action)
{
    auto input = [&](const char* name) {
        for (const auto& [key, value] : action.inputs)
            if (key == QLatin1String(name)) return value;
        return QString();
    };
    const QString& name = action.name;
    if (name == QLatin1String("GetTransportInfo")) {
        action.outputs = {{QStringLiteral("CurrentTransportState"), transportState},
                          {QStringLiteral("CurrentTransportStatus"), transportStatus},
                          {QStringLiteral("CurrentSpeed"), QStringLiteral("1")}};
    } else if (name == QLatin1String("GetPositionInfo")) {
        action.outputs = {{QStringLiteral("Track"), QStringLiteral("1")},
                          {QStringLiteral("TrackDuration"), clock(duration)},
                          {QStringLiteral("TrackMetaData"), QString()},
                          {QStringLiteral("TrackURI"), trackURI},
                          {QStringLiteral("RelTime"), clock(position)},
                          {QStringLiteral("AbsTime"), clock(position)},
                          {QStringLiteral("RelCount"), QStringLiteral("0")},
                          {QStringLiteral("AbsCount"), QStringLiteral("0")}};
    } else if (name == QLatin1String("GetVolume")) {
        action.outputs = {{QStringLiteral("CurrentVolume"), QString::number(volume)}};
    } else if (name == QLatin1String("GetMute")) {
        action.outputs = {{QStringLiteral("CurrentMute"), muted ? QStringLiteral("1") : QStringLiteral("0")}};
    } else if (name == QLatin1String("SetVolume")) {
        volume = input("DesiredVolume").toInt();
        muted = false;  // as most televisions do
    } else if (name == QLatin1String("SetMute")) {
        muted = input("DesiredMute") == QLatin1String("1");
    } else if (name == QLatin1String("Play")) {
        transportState = QStringLiteral("PLAYING");
    } else if (name == QLatin1String("Pause")) {
        transportState = QStringLiteral("PAUSED_PLAYBACK");
    } else if (name == QLatin1String("Stop")) {
        transportState = QStringLiteral("STOPPED");
    } else if (name == QLatin1String("Seek")) {
        position = seconds(input("Target"));
    }
}
