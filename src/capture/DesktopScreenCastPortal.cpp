#include "capture/DesktopScreenCastPortal.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QUuid>
#include <atomic>
#include <mutex>

#include "ORNXCommon/ORNXLog.h"
#include "platform/SerialQueue.h"
#include "platform/TaskMailbox.h"

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// The portal's cursor modes: drawn into the picture, or sent beside it as metadata.
constexpr uint32_t kCursorEmbedded = 2;
constexpr uint32_t kCursorMetadata = 4;
// Persist mode "until revoked": the restore token stays valid across sessions and restarts.
constexpr uint32_t kPersistUntilRevoked = 2;
// Restore tokens and persist modes came with version 4 of the interface.
constexpr uint32_t kRestoreTokenVersion = 4;
// The Response codes of the portal's Request objects.
constexpr uint32_t kResponseSuccess = 0;
constexpr uint32_t kResponseCancelled = 1;

}  // namespace

// Receives the portal's signals on the portal queue's thread.
class ScreenCastPortalReceiver : public QObject {
    Q_OBJECT
public:
    bool answered = false;
    uint32_t response = 2;
    QVariantMap results;
    std::function<void()> closed;
    QEventLoop* loop = nullptr;

public slots:
    void onResponse(uint code, const QVariantMap& values)
    {
        answered = true;
        response = code;
        results = values;
        if (loop) loop->quit();
    }
    void onClosed(const QVariantMap&)
    {
        if (closed) closed();
    }
};

// Whether the running start() is cancelled, and the loop it waits in. Shared with the tasks
// that cancel() hands to the queue's thread, which may run after the portal is gone.
struct ScreenCastPortalCancel {
    std::mutex mutex;
    bool cancelled = false;                               // cancel() was called since start() began
    std::shared_ptr<std::atomic<bool>> requestCancelled;  // the running start()'s own flag, if any
    QEventLoop* waiting = nullptr;  // the loop that waits for a Response, while it runs (queue thread)

    bool isCancelledLocked() const { return requestCancelled ? requestCancelled->load() : cancelled; }
    bool isCancelled()
    {
        std::lock_guard lock(mutex);
        return isCancelledLocked();
    }
};

struct DesktopScreenCastPortal::Impl {
    orv::SerialQueue queue{QStringLiteral("OrvantideScreenCastPortalQueue")};
    // Queue thread only:
    std::unique_ptr<QDBusConnection> bus;
    std::unique_ptr<ScreenCastPortalReceiver> receiver;
    QString sessionHandle;
    int tokenCounter = 0;
    // Any thread:
    const std::shared_ptr<ScreenCastPortalCancel> cancelState = std::make_shared<ScreenCastPortalCancel>();
    std::mutex handlerMutex;
    std::function<void()> closedHandler;
    std::atomic<bool> closedReported{false};

    ~Impl()
    {
        queue.sync([this] {
            closeOnQueue();
            receiver.reset();
            if (bus) QDBusConnection::disconnectFromBus(bus->name());
            bus.reset();
        });
    }

    bool connect(QString* error)
    {
        if (bus && bus->isConnected()) return true;
        const QString name =
            QStringLiteral("orvantide-screencast-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        bus = std::make_unique<QDBusConnection>(
            address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                              : QDBusConnection::connectToBus(QString::fromUtf8(address), name));
        if (!bus->isConnected()) {
            *error = QStringLiteral("no session bus: %1").arg(bus->lastError().message());
            QDBusConnection::disconnectFromBus(name);
            bus.reset();
            return false;
        }
        receiver = std::make_unique<ScreenCastPortalReceiver>();
        receiver->closed = [this] { reportClosed(); };
        return true;
    }

    void reportClosed()
    {
        if (closedReported.exchange(true)) return;
        std::function<void()> handler;
        {
            std::lock_guard lock(handlerMutex);
            handler = closedHandler;
        }
        if (handler) handler();
    }

    bool isCancelled() { return cancelState->isCancelled(); }

    QString newToken() { return QStringLiteral("orvantide%1").arg(++tokenCounter); }

    // The path of the Request object the portal makes for `token`: our unique name without
    // its colon, dots turned into underscores.
    QString requestPath(const QString& token) const
    {
        QString sender = bus->baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        return kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    }

    QVariant property(const QString& name, QString* error)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << kScreenCastInterface << name;
        const QDBusMessage reply = bus->call(get, QDBus::Block, kStepTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            *error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
            return {};
        }
        return reply.arguments().at(0).value<QDBusVariant>().variant();
    }

    // Calls `method` with `args` (its options last, with a handle token added) and waits for
    // the Response of its Request object.
    Outcome request(const QString& method, QList<QVariant> args, int timeoutMs, QVariantMap* results,
                    QString* error)
    {
        const QString token = newToken();
        QVariantMap options = args.takeLast().toMap();
        options.insert(QStringLiteral("handle_token"), token);
        args.append(options);
        const QString path = requestPath(token);
        receiver->answered = false;
        if (isCancelled()) {
            *error = QStringLiteral("%1: stopped before the user chose").arg(method);
            return Outcome::Cancelled;
        }
        bus->connect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), receiver.get(),
                     SLOT(onResponse(uint, QVariantMap)));
        QDBusMessage call =
            QDBusMessage::createMethodCall(kPortalService, kPortalPath, kScreenCastInterface, method);
        call.setArguments(args);
        const QDBusMessage reply = bus->call(call, QDBus::Block, kStepTimeoutMs);
        Outcome outcome = Outcome::Failed;
        if (reply.type() != QDBusMessage::ReplyMessage) {
            *error = QStringLiteral("%1: %2").arg(method, reply.errorMessage());
        } else {
            if (!receiver->answered) {
                QEventLoop loop;
                QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
                receiver->loop = &loop;
                bool wait = true;
                {
                    std::lock_guard lock(cancelState->mutex);
                    wait = !cancelState->isCancelledLocked();
                    if (wait) cancelState->waiting = &loop;
                }
                if (wait) loop.exec();
                {
                    std::lock_guard lock(cancelState->mutex);
                    cancelState->waiting = nullptr;
                }
                receiver->loop = nullptr;
            }
            if (!receiver->answered && isCancelled()) {
                // The portal closes the request's dialog (the picker) when asked to.
                QDBusMessage close = QDBusMessage::createMethodCall(kPortalService, path, kRequestInterface,
                                                                    QStringLiteral("Close"));
                bus->call(close, QDBus::Block, kStepTimeoutMs);
                *error = QStringLiteral("%1: stopped before the user chose").arg(method);
                outcome = Outcome::Cancelled;
            } else if (!receiver->answered) {
                *error = QStringLiteral("%1: no answer within %2 ms").arg(method).arg(timeoutMs);
            } else if (receiver->response == kResponseSuccess) {
                *results = receiver->results;
                outcome = Outcome::Started;
            } else if (receiver->response == kResponseCancelled) {
                *error = QStringLiteral("%1: cancelled by the user").arg(method);
                outcome = Outcome::Cancelled;
            } else {
                *error = QStringLiteral("%1: refused (response %2)").arg(method).arg(receiver->response);
            }
        }
        bus->disconnect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), receiver.get(),
                        SLOT(onResponse(uint, QVariantMap)));
        return outcome;
    }

    Result startOnQueue(const Request& request)
    {
        Result result;
        closeOnQueue();
        if (!connect(&result.error)) {
            result.outcome = Outcome::Unavailable;
            return result;
        }
        QString error;
        const QVariant version = property(QStringLiteral("version"), &error);
        if (!version.isValid()) {
            result.outcome = Outcome::Unavailable;
            result.error = QStringLiteral("no desktop portal with a screen cast: %1").arg(error);
            return result;
        }
        const uint32_t sources = property(QStringLiteral("AvailableSourceTypes"), &error).toUInt();
        const uint32_t cursors = property(QStringLiteral("AvailableCursorModes"), &error).toUInt();
        const uint32_t wanted = request.sourceTypes & sources;
        if (wanted == 0) {
            result.outcome = Outcome::Unavailable;
            result.error =
                QStringLiteral("the portal casts none of the wanted sources (it offers %1)").arg(sources);
            return result;
        }

        QVariantMap results;
        QVariantMap options{{QStringLiteral("session_handle_token"), newToken()}};
        result.outcome = this->request(QStringLiteral("CreateSession"), {options}, kStepTimeoutMs, &results,
                                       &result.error);
        if (result.outcome != Outcome::Started) return result;
        sessionHandle = results.value(QStringLiteral("session_handle")).toString();
        if (sessionHandle.isEmpty()) {
            result.outcome = Outcome::Failed;
            result.error = QStringLiteral("CreateSession: no session handle");
            return result;
        }
        closedReported.store(false);
        bus->connect(kPortalService, sessionHandle, kSessionInterface, QStringLiteral("Closed"),
                     receiver.get(), SLOT(onClosed(QVariantMap)));

        QVariantMap select{{QStringLiteral("types"), wanted}, {QStringLiteral("multiple"), false}};
        if (cursors & kCursorEmbedded)
            select.insert(QStringLiteral("cursor_mode"), kCursorEmbedded);
        else if (cursors & kCursorMetadata)
            select.insert(QStringLiteral("cursor_mode"), kCursorMetadata);
        if (version.toUInt() >= kRestoreTokenVersion) {
            select.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
            if (!request.restoreToken.isEmpty())
                select.insert(QStringLiteral("restore_token"), request.restoreToken);
        }
        result.outcome = this->request(QStringLiteral("SelectSources"),
                                       {QVariant::fromValue(QDBusObjectPath(sessionHandle)), select},
                                       kStepTimeoutMs, &results, &result.error);
        if (result.outcome != Outcome::Started) return failSession(result);

        result.outcome =
            this->request(QStringLiteral("Start"),
                          {QVariant::fromValue(QDBusObjectPath(sessionHandle)), QString(), QVariantMap()},
                          kPickerTimeoutMs, &results, &result.error);
        if (result.outcome != Outcome::Started) return failSession(result);
        if (!readStream(results, &result)) {
            result.outcome = Outcome::Failed;
            result.error = QStringLiteral("Start: no stream in the answer");
            return failSession(result);
        }
        result.restoreToken = results.value(QStringLiteral("restore_token")).toString();

        QDBusMessage open = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kScreenCastInterface,
                                                           QStringLiteral("OpenPipeWireRemote"));
        open << QVariant::fromValue(QDBusObjectPath(sessionHandle)) << QVariantMap();
        const QDBusMessage reply = bus->call(open, QDBus::Block, kStepTimeoutMs);
        const QDBusUnixFileDescriptor fd = reply.arguments().isEmpty()
                                               ? QDBusUnixFileDescriptor()
                                               : reply.arguments().at(0).value<QDBusUnixFileDescriptor>();
        if (reply.type() != QDBusMessage::ReplyMessage || !fd.isValid()) {
            result.outcome = Outcome::Failed;
            result.error = QStringLiteral("OpenPipeWireRemote: %1").arg(reply.errorMessage());
            return failSession(result);
        }
        result.pipewireFd = fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
        if (result.pipewireFd < 0) {
            result.outcome = Outcome::Failed;
            result.error = QStringLiteral("OpenPipeWireRemote: cannot keep the connection");
            return failSession(result);
        }
        return result;
    }

    // The first stream of Start's answer: a(ua{sv}), the node id and its properties.
    static bool readStream(const QVariantMap& results, Result* result)
    {
        const QVariant streams = results.value(QStringLiteral("streams"));
        if (!streams.canConvert<QDBusArgument>()) return false;
        const QDBusArgument arg = streams.value<QDBusArgument>();
        bool found = false;
        arg.beginArray();
        while (!arg.atEnd()) {
            uint node = 0;
            QVariantMap props;
            arg.beginStructure();
            arg >> node >> props;
            arg.endStructure();
            if (found) continue;
            found = true;
            result->nodeId = node;
            result->sourceType = props.value(QStringLiteral("source_type")).toUInt();
            const QVariant size = props.value(QStringLiteral("size"));
            if (size.canConvert<QDBusArgument>()) {
                const QDBusArgument s = size.value<QDBusArgument>();
                int w = 0, h = 0;
                s.beginStructure();
                s >> w >> h;
                s.endStructure();
                result->width = w;
                result->height = h;
            }
        }
        arg.endArray();
        return found;
    }

    Result failSession(Result result)
    {
        closeOnQueue();
        return result;
    }

    void closeOnQueue()
    {
        if (sessionHandle.isEmpty() || !bus) return;
        bus->disconnect(kPortalService, sessionHandle, kSessionInterface, QStringLiteral("Closed"),
                        receiver.get(), SLOT(onClosed(QVariantMap)));
        QDBusMessage close = QDBusMessage::createMethodCall(kPortalService, sessionHandle, kSessionInterface,
                                                            QStringLiteral("Close"));
        bus->call(close, QDBus::Block, kStepTimeoutMs);
        sessionHandle.clear();
    }
};

DesktopScreenCastPortal::DesktopScreenCastPortal() : d(std::make_shared<Impl>())
{
    // The desktop's portal lives as long as the process: its queue ends with the application.
    d->queue.endWithApplication();
}

DesktopScreenCastPortal::~DesktopScreenCastPortal() = default;

ScreenCastPortal::Result DesktopScreenCastPortal::start(const Request& request)
{
    Result result;
    d->queue.sync([&] {
        {
            std::lock_guard lock(d->cancelState->mutex);
            d->cancelState->cancelled = false;
            d->cancelState->requestCancelled = request.cancelled;
        }
        result = d->startOnQueue(request);
        std::lock_guard lock(d->cancelState->mutex);
        d->cancelState->requestCancelled.reset();
    });
    return result;
}

void DesktopScreenCastPortal::cancel()
{
    {
        std::lock_guard lock(d->cancelState->mutex);
        d->cancelState->cancelled = true;
        if (!d->cancelState->waiting) return;
    }
    // The loop lives on the queue's thread and is ended there. The task looks again once it
    // runs: by then that start() may have had its answer, and another one may wait that was
    // not cancelled.
    orv::TaskMailbox::postToThreadOf(d->queue.context(), [state = d->cancelState] {
        std::lock_guard lock(state->mutex);
        if (state->waiting && state->isCancelledLocked()) state->waiting->quit();
    });
}

void DesktopScreenCastPortal::close()
{
    d->queue.sync([this] { d->closeOnQueue(); });
}

void DesktopScreenCastPortal::setSessionClosedHandler(std::function<void()> handler)
{
    std::lock_guard lock(d->handlerMutex);
    d->closedHandler = std::move(handler);
}

#include "DesktopScreenCastPortal.moc"
