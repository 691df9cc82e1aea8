#include "ScriptedRenderer.h"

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
    return [this](const ORNXUPnPActionCall& action, std::function<void(ORNXUPnPActionCall&)> done) {
        if (refused.contains(action.name)) return false;
        QString line = action.name;
        for (const char* argument : {"DesiredVolume", "DesiredMute", "Target"})
            for (const auto& [key, value] : action.inputs)
                if (key == QLatin1String(argument)) line += QLatin1Char(' ') + value;
        sent_.append(line);
        record(action);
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
    // Decided now, so a fault set or erased while the action waits applies to it.
    ScriptedRendererCore::answer(pending.action, take(pending.action.name));
    pending.done(pending.action);
}
