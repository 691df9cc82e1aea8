#include "ScriptedPlaybackRenderer.h"

#include "platform/Clock.h"
#include "platform/MainThread.h"

namespace {
bool isPoll(const QString& name)
{
    return name == QLatin1String("GetTransportInfo") || name == QLatin1String("GetPositionInfo") ||
           name == QLatin1String("GetVolume") || name == QLatin1String("GetMute");
}

QString timeText(double seconds)
{
    const int s = static_cast<int>(seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}
}  // namespace

QString ScriptedPlaybackRenderer::Received::input(const QString& key) const
{
    for (const auto& [name, value] : inputs)
        if (name == key) return value;
    return {};
}

void ScriptedPlaybackRenderer::script(const QString& action, const QList<Outcome>& outcomes)
{
    std::lock_guard lock(mutex_);
    script_[action] += outcomes;
}

void ScriptedPlaybackRenderer::reset()
{
    std::lock_guard lock(mutex_);
    script_.clear();
    received_.clear();
    state_ = QStringLiteral("NO_MEDIA_PRESENT");
    status_ = QStringLiteral("OK");
    uri_.clear();
    metadata_.clear();
    position_ = duration_ = 0;
}

void ScriptedPlaybackRenderer::setTransport(const QString& state, const QString& status)
{
    std::lock_guard lock(mutex_);
    state_ = state;
    status_ = status;
}

void ScriptedPlaybackRenderer::setPosition(double seconds, double duration)
{
    std::lock_guard lock(mutex_);
    position_ = seconds;
    duration_ = duration;
}

std::vector<ScriptedPlaybackRenderer::Received> ScriptedPlaybackRenderer::received(bool withPolls) const
{
    std::lock_guard lock(mutex_);
    std::vector<Received> out;
    for (const auto& r : received_)
        if (withPolls || !isPoll(r.name)) out.push_back(r);
    return out;
}

QStringList ScriptedPlaybackRenderer::names(bool withPolls) const
{
    QStringList out;
    for (const auto& r : received(withPolls)) out << r.name;
    return out;
}

ORNXMediaController::ActionSender ScriptedPlaybackRenderer::sender()
{
    return [this](const ORNXUPnPAction& sent, std::function<void(ORNXUPnPAction&)> done) {
        ORNXUPnPAction action = sent;
        Outcome outcome;
        {
            std::lock_guard lock(mutex_);
            received_.push_back({action.name, action.inputs, orv::nowNs() / 1'000'000});
            auto& queue = script_[action.name];
            if (!queue.isEmpty()) outcome = queue.takeFirst();
            if (outcome.silent) return true;
            if (outcome.result == ORNXUPnPAction::kSuccess) {
                const QString& name = action.name;
                if (name == QLatin1String("SetAVTransportURI")) {
                    for (const auto& [key, value] : action.inputs) {
                        if (key == QLatin1String("CurrentURI")) uri_ = value;
                        if (key == QLatin1String("CurrentURIMetaData")) metadata_ = value;
                    }
                    state_ = QStringLiteral("STOPPED");
                } else if (name == QLatin1String("Play")) {
                    state_ = QStringLiteral("PLAYING");
                } else if (name == QLatin1String("Stop")) {
                    state_ = QStringLiteral("STOPPED");
                } else if (name == QLatin1String("Pause")) {
                    state_ = QStringLiteral("PAUSED_PLAYBACK");
                } else if (name == QLatin1String("GetTransportInfo")) {
                    action.outputs = {{QStringLiteral("CurrentTransportState"), state_},
                                      {QStringLiteral("CurrentTransportStatus"), status_},
                                      {QStringLiteral("CurrentSpeed"), QStringLiteral("1")}};
                } else if (name == QLatin1String("GetPositionInfo")) {
                    action.outputs = {{QStringLiteral("Track"), QStringLiteral("1")},
                                      {QStringLiteral("TrackDuration"), timeText(duration_)},
                                      {QStringLiteral("TrackMetaData"), metadata_},
                                      {QStringLiteral("TrackURI"), uri_},
                                      {QStringLiteral("RelTime"), timeText(position_)},
                                      {QStringLiteral("AbsTime"), timeText(position_)},
                                      {QStringLiteral("RelCount"), QStringLiteral("0")},
                                      {QStringLiteral("AbsCount"), QStringLiteral("0")}};
                } else if (name == QLatin1String("GetVolume")) {
                    action.outputs = {{QStringLiteral("CurrentVolume"), QStringLiteral("50")}};
                } else if (name == QLatin1String("GetMute")) {
                    action.outputs = {{QStringLiteral("CurrentMute"), QStringLiteral("0")}};
                }
            }
        }
        action.result = outcome.result;
        action.errorCode = outcome.errorCode;
        action.errorDescription = outcome.description;
        orv::MainThread::post([action, done = std::move(done)]() mutable { done(action); });
        return true;
    };
}
