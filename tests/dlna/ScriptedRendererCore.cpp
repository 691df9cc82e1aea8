#include "ScriptedRendererCore.h"

#include "platform/Clock.h"

namespace {
QString inputOf(const ORNXUPnPActionCall& action, const char* name)
{
    for (const auto& [key, value] : action.inputs)
        if (key == QLatin1String(name)) return value;
    return {};
}

double secondsOf(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3) return 0;
    return parts[0].toDouble() * 3600 + parts[1].toDouble() * 60 + parts[2].toDouble();
}
}  // namespace

QString ScriptedRendererCore::Received::input(const QString& key) const
{
    for (const auto& [name, value] : inputs)
        if (name == key) return value;
    return {};
}

bool ScriptedRendererCore::isPoll(const QString& name)
{
    return name == QLatin1String("GetTransportInfo") || name == QLatin1String("GetPositionInfo") ||
           name == QLatin1String("GetVolume") || name == QLatin1String("GetMute");
}

QString ScriptedRendererCore::timeText(double seconds)
{
    const int s = static_cast<int>(seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

std::vector<ScriptedRendererCore::Received> ScriptedRendererCore::received(bool withPolls) const
{
    std::vector<Received> out;
    for (const auto& r : received_)
        if (withPolls || !isPoll(r.name)) out.push_back(r);
    return out;
}

void ScriptedRendererCore::record(const ORNXUPnPActionCall& action)
{
    received_.push_back({action.name, action.inputs, orv::nowNs() / 1'000'000});
}

ScriptedRendererCore::Outcome ScriptedRendererCore::take(const QString& name)
{
    if (auto it = script_.find(name); it != script_.end() && !it->isEmpty()) return it->takeFirst();
    if (const auto fault = faults.find(name); fault != faults.end()) return fault->second;
    return {};
}

void ScriptedRendererCore::answer(ORNXUPnPActionCall& action, const Outcome& outcome)
{
    action.result = outcome.result;
    action.errorCode = outcome.errorCode;
    action.errorDescription = outcome.description;
    if (outcome.result == ORNXUPnPActionCall::kSuccess) apply(action);
}

void ScriptedRendererCore::apply(ORNXUPnPActionCall& action)
{
    const QString& name = action.name;
    if (name == QLatin1String("GetTransportInfo")) {
        action.outputs = {{QStringLiteral("CurrentTransportState"), transportState},
                          {QStringLiteral("CurrentTransportStatus"), transportStatus},
                          {QStringLiteral("CurrentSpeed"), QStringLiteral("1")}};
    } else if (name == QLatin1String("GetPositionInfo")) {
        action.outputs = {{QStringLiteral("Track"), QStringLiteral("1")},
                          {QStringLiteral("TrackDuration"), timeText(duration)},
                          {QStringLiteral("TrackMetaData"), trackMetadata},
                          {QStringLiteral("TrackURI"), trackURI},
                          {QStringLiteral("RelTime"), timeText(position)},
                          {QStringLiteral("AbsTime"), timeText(position)},
                          {QStringLiteral("RelCount"), QStringLiteral("0")},
                          {QStringLiteral("AbsCount"), QStringLiteral("0")}};
    } else if (name == QLatin1String("GetVolume")) {
        action.outputs = {{QStringLiteral("CurrentVolume"), QString::number(volume)}};
    } else if (name == QLatin1String("GetMute")) {
        action.outputs = {{QStringLiteral("CurrentMute"), muted ? QStringLiteral("1") : QStringLiteral("0")}};
    } else if (name == QLatin1String("SetAVTransportURI")) {
        trackURI = inputOf(action, "CurrentURI");
        trackMetadata = inputOf(action, "CurrentURIMetaData");
        transportState = stateAfterSetURI;
    } else if (name == QLatin1String("SetVolume")) {
        volume = inputOf(action, "DesiredVolume").toInt();
        muted = false;  // as most televisions do
    } else if (name == QLatin1String("SetMute")) {
        muted = inputOf(action, "DesiredMute") == QLatin1String("1");
    } else if (name == QLatin1String("Play")) {
        transportState = QStringLiteral("PLAYING");
    } else if (name == QLatin1String("Pause")) {
        transportState = QStringLiteral("PAUSED_PLAYBACK");
    } else if (name == QLatin1String("Stop")) {
        transportState = QStringLiteral("STOPPED");
    } else if (name == QLatin1String("Seek")) {
        position = secondsOf(inputOf(action, "Target"));
    }
}
