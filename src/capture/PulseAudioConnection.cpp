#include "capture/PulseAudioConnection.h"

#include <pulse/pulseaudio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArrayList>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <thread>
#include <utility>
#include <vector>

#include "ORNXCommon/ORNXLog.h"
#include "platform/Guarded.h"
#include "platform/MainThread.h"

namespace {

// How often a waiting caller looks at the state of a connection or operation. The calls are
// rare (session start and stop), so a short poll costs nothing and bounds every wait.
constexpr auto kPollInterval = std::chrono::milliseconds(1);

// The loops whose lock this thread holds through PulseAudioLock, innermost last (the lock
// is recursive).
thread_local std::vector<pa_threaded_mainloop*> tlsHeldLoops;

std::atomic<bool> waitsAbandoned{false};

// The thread that waits, as the log names it: a serial queue by its name.
QString waitingThread()
{
    if (orv::MainThread::isMainThread()) return QStringLiteral("the main thread");
    const QString name = QThread::currentThread()->objectName();
    return name.isEmpty() ? QStringLiteral("thread %1").arg(quintptr(QThread::currentThreadId()), 0, 16)
                          : name;
}

QString waitedMs(std::chrono::steady_clock::time_point since)
{
    return QString::number(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
            .count());
}

// Whether this thread's last open() was refused (PulseAudioConnection::lastOpenWasRefused).
thread_local bool tlsLastOpenRefused = false;

// Where libpulse looks for the system-wide server.
constexpr char kSystemSocket[] = "/var/run/pulse/native";

// The path of a server entry as libpulse writes it ("{machine}unix:/path", "/path"); empty
// for a TCP server.
QByteArray unixPath(QByteArray entry)
{
    if (entry.startsWith('{')) {
        const qsizetype end = entry.indexOf('}');
        if (end < 0) return {};
        entry = entry.mid(end + 1);
    }
    if (entry.startsWith("unix:")) return entry.mid(5);
    return entry.startsWith('/') ? entry : QByteArray();
}

// The unix sockets libpulse tries for `context`: those $PULSE_SERVER names, else the user's
// own and the system's; and the one it tried last (a server named in its client.conf).
std::vector<QByteArray> serverSockets(pa_context* context)
{
    std::vector<QByteArray> paths;
    const QByteArray named = qgetenv("PULSE_SERVER").simplified();
    if (!named.isEmpty()) {
        for (const QByteArray& entry : named.split(' '))
            if (QByteArray path = unixPath(entry); !path.isEmpty()) paths.push_back(path);
    } else {
        const QByteArray runtime = qgetenv("PULSE_RUNTIME_PATH");
        const QByteArray userRuntime = qgetenv("XDG_RUNTIME_DIR");
        if (!runtime.isEmpty())
            paths.push_back(runtime + "/native");
        else if (!userRuntime.isEmpty())
            paths.push_back(userRuntime + "/pulse/native");
        paths.push_back(kSystemSocket);
    }
    if (const char* tried = pa_context_get_server(context)) {
        const QByteArray path = unixPath(tried);
        if (!path.isEmpty() && std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    }
    return paths;
}

// What a connection of our own to the unix socket `path` meets: nobody there, a listener whose
// queue of waiting connections is full, or one that takes it (closed at once). It never
// waits: a unix socket answers a non-blocking connect() at once.
enum class Listener { None, Full, Takes };

Listener probe(const QByteArray& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path)) return Listener::None;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Listener::None;
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const int error = result == 0 ? 0 : errno;
    ::close(fd);
    if (result == 0 || error == EINPROGRESS) return Listener::Takes;
    return error == EAGAIN ? Listener::Full : Listener::None;
}

// Whether `context` failed because nothing listens where the server would be. libpulse reports
// every connect() that fails as a refused connection: a socket that is missing or that nobody
// listens on, but also one whose server lets its queue of waiting connections fill (a server
// that is stopped or hung, or that other programs already wait on). That server is there and
// does not answer, which is no refusal: a socket of libpulse's is asked once more on our own.
// A TCP server that refuses is not there.
bool isRefusal(pa_context* context, bool logFailure)
{
    if (!context || pa_context_errno(context) != PA_ERR_CONNECTIONREFUSED) return false;
    for (const QByteArray& path : serverSockets(context)) {
        const Listener listener = probe(path);
        if (listener == Listener::None) continue;
        if (logFailure)
            ORNXLogClass("PulseAudioConnection",
                         listener == Listener::Full
                             ? QStringLiteral("WARNING: the sound server at %1 takes no new connection: its "
                                              "queue of waiting connections is full")
                                   .arg(QString::fromUtf8(path))
                             : QStringLiteral("WARNING: the sound server at %1 takes connections again")
                                   .arg(QString::fromUtf8(path)));
        return false;
    }
    return true;
}

}  // namespace

bool PulseAudioConnection::lastOpenWasRefused()
{
    return tlsLastOpenRefused;
}

struct PulseAudioConnection::Wait::Entry {
    const char* what;
    QString thread;
    std::chrono::steady_clock::time_point since;
};

namespace {
// The waits under way, each owned by the Wait on its thread's stack.
orv::Guarded<std::list<PulseAudioConnection::Wait::Entry*>>& waitsUnderWay()
{
    static auto* waits = new orv::Guarded<std::list<PulseAudioConnection::Wait::Entry*>>();  // read at exit
    return *waits;
}
}  // namespace

PulseAudioConnection::Wait::Wait(const char* what, int limitMs)
    : entry_(std::make_unique<Entry>(Entry{what, waitingThread(), std::chrono::steady_clock::now()})),
      deadline_(entry_->since + std::chrono::milliseconds(limitMs))
{
    waitsUnderWay().with([this](auto& waits) { waits.push_back(entry_.get()); });
}

PulseAudioConnection::Wait::~Wait()
{
    waitsUnderWay().with([this](auto& waits) { waits.remove(entry_.get()); });
    // Said here, once the caller let go of the loop's lock.
    if (ranOut_)
        ORNXLogClass(
            "PulseAudioConnection",
            QStringLiteral("WARNING: the sound server did not answer %1 on %2 within its time limit (%3 ms)")
                .arg(QLatin1String(entry_->what), entry_->thread, waitedMs(entry_->since)));
}

bool PulseAudioConnection::Wait::over()
{
    if (waitsAbandoned.load()) return true;
    ranOut_ = std::chrono::steady_clock::now() > deadline_;
    return ranOut_;
}

QString PulseAudioConnection::abandonWaits()
{
    waitsAbandoned.store(true);
    QStringList still;
    waitsUnderWay().with([&](const auto& waits) {
        for (const Wait::Entry* entry : waits)
            still << QStringLiteral("%1 on %2 for %3 ms")
                         .arg(QLatin1String(entry->what), entry->thread, waitedMs(entry->since));
    });
    return still.isEmpty() ? QStringLiteral("no call was at it")
                           : QStringLiteral("still at it: ") + still.join(QStringLiteral(", "));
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
            if (logFailure)
                ORNXLogClass("PulseAudioConnection",
                             QStringLiteral("WARNING: cannot connect to the sound server: %1")
                                 .arg(QString::fromUtf8(pa_strerror(
                                     c->context_ ? pa_context_errno(c->context_) : PA_ERR_UNKNOWN))));
            tlsLastOpenRefused = isRefusal(c->context_, logFailure);
            return nullptr;
        }
    }
    if (pa_threaded_mainloop_start(c->mainloop_) < 0) return nullptr;
    Wait wait("a connection", timeoutMs);
    for (;;) {
        pa_context_state_t state;
        {
            PulseAudioLock lock(c->mainloop_);
            state = pa_context_get_state(c->context_);
        }
        if (state == PA_CONTEXT_READY) return c;
        if (!PA_CONTEXT_IS_GOOD(state) || wait.over()) {
            if (logFailure)
                ORNXLogClass(
                    "PulseAudioConnection",
                    QStringLiteral("WARNING: the sound server did not accept the connection (state %1)")
                        .arg(int(state)));
            if (state == PA_CONTEXT_FAILED) {
                PulseAudioLock lock(c->mainloop_);
                tlsLastOpenRefused = isRefusal(c->context_, logFailure);
            }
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
    Wait wait("an operation", timeoutMs);
    for (;;) {
        {
            PulseAudioLock lock(mainloop_);
            const pa_operation_state_t state = pa_operation_get_state(op);
            if (state != PA_OPERATION_RUNNING || wait.over()) {
                if (state == PA_OPERATION_RUNNING) pa_operation_cancel(op);
                pa_operation_unref(op);
                return state == PA_OPERATION_DONE;
            }
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}
