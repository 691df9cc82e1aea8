#include "ScriptedPlaybackRenderer.h"

#include "platform/MainThread.h"

void ScriptedPlaybackRenderer::script(const QString& action, const QList<Outcome>& outcomes)
{
    std::lock_guard lock(mutex_);
    core_.script(action, outcomes);
}

void ScriptedPlaybackRenderer::reset()
{
    std::lock_guard lock(mutex_);
    core_ = ScriptedRendererCore();
}

void ScriptedPlaybackRenderer::setTransport(const QString& state, const QString& status)
{
    std::lock_guard lock(mutex_);
    core_.transportState = state;
    core_.transportStatus = status;
}

void ScriptedPlaybackRenderer::setStateAfterSetURI(const QString& state)
{
    std::lock_guard lock(mutex_);
    core_.stateAfterSetURI = state;
}

void ScriptedPlaybackRenderer::setPosition(double seconds, double duration)
{
    std::lock_guard lock(mutex_);
    core_.position = seconds;
    core_.duration = duration;
}

std::vector<ScriptedPlaybackRenderer::Received> ScriptedPlaybackRenderer::received(bool withPolls) const
{
    std::lock_guard lock(mutex_);
    return core_.received(withPolls);
}

QStringList ScriptedPlaybackRenderer::names(bool withPolls) const
{
    QStringList out;
    for (const auto& r : received(withPolls)) out << r.name;
    return out;
}

ORNXMediaController::ActionSender ScriptedPlaybackRenderer::sender()
{
    return [this](const ORNXUPnPActionCall& sent, std::function<void(ORNXUPnPActionCall&)> done) {
        ORNXUPnPActionCall action = sent;
        {
            std::lock_guard lock(mutex_);
            core_.record(action);
            const Outcome outcome = core_.take(action.name);
            if (outcome.silent) return true;
            core_.answer(action, outcome);
        }
        orv::MainThread::post([action, done = std::move(done)]() mutable { done(action); });
        return true;
    };
}
