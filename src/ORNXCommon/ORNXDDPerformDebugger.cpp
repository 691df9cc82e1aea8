#include "ORNXCommon/ORNXDDPerformDebugger.h"

#include <execinfo.h>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "platform/Completion.h"
#include "platform/Mutex.h"

extern "C" {
const char* ornx_currentPerformDescription = nullptr;
}

namespace {

// Calls run on any thread; the description of the one running last is published.
orv::Mutex descriptionMutex;
// Backs ornx_currentPerformDescription.
QByteArray currentDescription ORNX_GUARDED_BY(descriptionMutex);

void publish(const QByteArray& text)
{
    orv::MutexLock lock(descriptionMutex);
    currentDescription = text;
    ornx_currentPerformDescription = currentDescription.isNull() ? nullptr : currentDescription.constData();
}

bool readSwitch()
{
    const QByteArray value = qgetenv("DDPerformDebug");
    return value == "1" || value == "YES";
}

// Plain deferred call on the context's thread.
void post(QObject* context, ORNXDDPerformDebugger::Call call)
{
    QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

}  // namespace

ORNXDDPerformDebugger::ORNXDDPerformDebugger(QString targetDescription, QString selectorName,
                                             QString argumentDescription, Call call)
    : targetDescription_(std::move(targetDescription)),
      selectorName_(std::move(selectorName)),
      argumentDescription_(std::move(argumentDescription)),
      call_(std::move(call)),
      frames_(kMaxFrames)
{
    const int count = ::backtrace(frames_.data(), kMaxFrames);
    frames_.resize(count > 0 ? size_t(count) : 0);
}

void ORNXDDPerformDebugger::perform()
{
    publish(description().toUtf8());
    if (call_) call_();
    publish(QByteArray());
}

QString ORNXDDPerformDebugger::backtrace() const
{
    QString out;
    if (frames_.empty()) return out;
    char** symbols = ::backtrace_symbols(frames_.data(), int(frames_.size()));
    if (!symbols) return out;
    for (size_t i = 0; i < frames_.size(); ++i) out += QString::fromLocal8Bit(symbols[i]) + QLatin1Char('\n');
    std::free(symbols);
    return out;
}

QString ORNXDDPerformDebugger::description() const
{
    return QStringLiteral("<ORNXDDPerformDebugger 0x%1: target: <%2>, selector: <%3>, argument: <%4>\n%5")
        .arg(QString::number(quintptr(this), 16), targetDescription_, selectorName_, argumentDescription_,
             backtrace());
}

QString ORNXDDPerformDebugger::currentPerformDescription()
{
    orv::MutexLock lock(descriptionMutex);
    return QString::fromUtf8(currentDescription);
}

bool ORNXDDPerformDebugger::isEnabled()
{
    static const bool enabled = readSwitch();
    return enabled;
}

void ORNXDDPerformDebugger::performOnThread(QObject* context, const QString& name, Call call,
                                            bool waitUntilDone)
{
    if (!context || !call) return;
    const QString target = QStringLiteral("%1 0x%2").arg(
        QString::fromLatin1(context->metaObject()->className()), QString::number(quintptr(context), 16));
    Call run = std::move(call);
    if (isEnabled()) {
        auto debugger = std::make_shared<ORNXDDPerformDebugger>(target, name, QString(), std::move(run));
        run = [debugger] { debugger->perform(); };
    }
    if (!waitUntilDone) {
        post(context, std::move(run));
        return;
    }
    if (context->thread() == QThread::currentThread()) {
        run();
        return;
    }
    orv::Completion completion;
    post(context, [run = std::move(run), token = completion.token()] { run(); });
    completion.wait();
}

void ORNXDDPerformDebugger::performAfterDelay(QObject* context, const QString& name, Call call, int delayMs)
{
    if (!context || !call) return;
    Call run = std::move(call);
    if (isEnabled()) {
        const QString target = QStringLiteral("%1 0x%2").arg(
            QString::fromLatin1(context->metaObject()->className()), QString::number(quintptr(context), 16));
        auto debugger = std::make_shared<ORNXDDPerformDebugger>(target, name, QString(), std::move(run));
        run = [debugger] { debugger->perform(); };
    }
    QPointer<QObject> guard(context);
    post(context, [guard, run = std::move(run), delayMs]() mutable {
        if (guard) QTimer::singleShot(std::max(delayMs, 0), guard.data(), std::move(run));
    });
}
