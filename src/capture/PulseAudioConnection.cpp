#include "capture/PulseAudioConnection.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "ORNXCommon/ORNXLog.h"

namespace {

// How often a waiting caller looks at the state of a connection or operation. The calls are
// rare (session start and stop), so a short poll costs nothing and bounds every wait.
constexpr auto kPollInterval = std::chrono::milliseconds(1);

// The loops whose lock this thread holds through PulseAudioLock, innermost last (the lock
// is recursive).
thread_local std::vector<pa_threaded_mainloop*> tlsHeldLoops;

std::atomic<bool> waitsAbandoned{false};

// Whether this thread's last open() was refused (PulseAudioConnection::lastOpenWasRefused).
thread_local bool tlsLastOpenRefused = false;

// libpulse reports a socket that is missing, or that nobody accepts on, as a refused connection.
bool isRefusal(pa_context* context)
{
    return context && pa_context_errno(context) == PA_ERR_CONNECTIONREFUSED;
}

}  // namespace

bool PulseAudioConnection::lastOpenWasRefused()
{
    return tlsLastOpenRefused;
}

void PulseAudioConnection::abandonWaits()
{
    waitsAbandoned.store(true);
}

PulseAudioLock::PulseAudioLock(pa_threaded_mainloop* loop) : loop_(loop)
{
    pa_threaded_mainloop_lock(loop_);
    tlsHeldLoops.push_back(loop_);
}

PulseAudioLock::~PulseAudioLock()
{
    tlsHeldLoops.pop_back();
    pa_threaded_mainloop_unlock(loop_);
}

bool PulseAudioLock::isHeld(pa_threaded_mainloop* loop)
{
    return pa_threaded_mainloop_in_thread(loop) ||
           std::find(tlsHeldLoops.begin(), tlsHeldLoops.end(), loop) != tlsHeldLoops.end();
}

std::unique_ptr<PulseAudioConnection> PulseAudioConnection::open(const QString& clientName,
                                                                 const QString& threadName, int timeoutMs,
                                                                 bool logFailure)
{
    tlsLastOpenRefused = false;
    if (waitsAbandoned.load()) return nullptr;
    std::unique_ptr<PulseAudioConnection> c(new PulseAudioConnection());
    c->mainloop_ = pa_threaded_mainloop_new();
    if (!c->mainloop_) return nullptr;
    pa_threaded_mainloop_set_name(c->mainloop_, threadName.toUtf8().constData());
    {
        PulseAudioLock lock(c->mainloop_);
        c->context_ =
            pa_context_new(pa_threaded_mainloop_get_api(c->mainloop_), clientName.toUtf8().constData());
        if (!c->context_ || pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            tlsLastOpenRefused = isRefusal(c->context_);
            if (logFailure)
                ORNXLogClass("PulseAudioConnection",
                             QStringLiteral("WARNING: cannot connect to the sound server: %1")
                                 .arg(QString::fromUtf8(pa_strerror(
                                     c->context_ ? pa_context_errno(c->context_) : PA_ERR_UNKNOWN))));
            return nullptr;
        }
    }
    if (pa_threaded_mainloop_start(c->mainloop_) < 0) return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pa_context_state_t state;
        {
            PulseAudioLock lock(c->mainloop_);
            state = pa_context_get_state(c->context_);
        }
        if (state == PA_CONTEXT_READY) return c;
        if (!PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() > deadline ||
            waitsAbandoned.load()) {
            if (state == PA_CONTEXT_FAILED) {
                PulseAudioLock lock(c->mainloop_);
                tlsLastOpenRefused = isRefusal(c->context_);
            }
            if (logFailure)
                ORNXLogClass(
                    "PulseAudioConnection",
                    QStringLiteral("WARNING: the sound server did not accept the connection (state %1)")
                        .arg(int(state)));
            return nullptr;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

void PulseAudioConnection::setLostHandler(LostHandler handler)
{
    LostHandler lost;
    QString endedWith;
    {
        PulseAudioLock lock(mainloop_);
        lostHandler_ = std::move(handler);
        pa_context_set_state_callback(context_,
                                      lostHandler_ ? &PulseAudioConnection::onContextState : nullptr, this);
        if (!lostHandler_ || PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return;
        // It ended before the handler was there to hear it.
        lost = std::exchange(lostHandler_, nullptr);
        endedWith = QString::fromUtf8(pa_strerror(pa_context_errno(context_)));
    }
    lost(endedWith);
}

void PulseAudioConnection::onContextState(pa_context* context, void* userdata)
{
    auto* self = static_cast<PulseAudioConnection*>(userdata);
    if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) || !self->lostHandler_) return;
    LostHandler lost = std::exchange(self->lostHandler_, nullptr);
    lost(QString::fromUtf8(pa_strerror(pa_context_errno(context))));
}

PulseAudioConnection::~PulseAudioConnection()
{
    if (context_) {
        {
            PulseAudioLock lock(mainloop_);
            // Our own disconnect is no loss.
            pa_context_set_state_callback(context_, nullptr, nullptr);
            lostHandler_ = nullptr;
            pa_context_disconnect(context_);
        }
    }
    if (mainloop_) pa_threaded_mainloop_stop(mainloop_);
    if (context_) pa_context_unref(context_);
    if (mainloop_) pa_threaded_mainloop_free(mainloop_);
}

bool PulseAudioConnection::run(const std::function<pa_operation*(pa_context*)>& start, int timeoutMs)
{
    pa_operation* op = nullptr;
    {
        PulseAudioLock lock(mainloop_);
        op = start(context_);
    }
    if (!op) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            PulseAudioLock lock(mainloop_);
            const pa_operation_state_t state = pa_operation_get_state(op);
            if (state != PA_OPERATION_RUNNING || std::chrono::steady_clock::now() > deadline ||
                waitsAbandoned.load()) {
                if (state == PA_OPERATION_RUNNING) pa_operation_cancel(op);
                pa_operation_unref(op);
                return state == PA_OPERATION_DONE;
            }
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}
