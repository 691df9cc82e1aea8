#include "ORNXCommon/ORNXDDPerformDebugger.h"

#include <execinfo.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/Completion.h"
#include "platform/Mutex.h"
#include "platform/TaskMailbox.h"
#include "platform/TaskRunner.h"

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

constexpr int64_t kNsPerMs = 1'000'000;

std::atomic<bool> active{false};

ORNXDDPerformDebugger::Call wrap(ORNXDDPerformDebugger::Call call, const QString& target, const QString& name)
{
    auto debugger = std::make_shared<ORNXDDPerformDebugger>(target, name, QString(), std::move(call));
    return [debugger] { debugger->perform(); };
}

// The runtime's interceptor: the queue is the target, the runtime's call the selector.
orv::TaskMailbox::Task wrapRuntimeTask(orv::TaskMailbox::Task task, const QString& where,
                                       const char* operation)
{
    return wrap(std::move(task), where, QString::fromLatin1(operation));
}

// The switch is read once, as the process starts; ornx_currentPerformDescription (defined
// here) is kept in every binary by the link, so this runs in each of them.
[[maybe_unused]] const bool installedAtStart = [] {
    if (ORNXDDPerformDebugger::isEnabled()) ORNXDDPerformDebugger::setActive(true);
    return true;
}();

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

bool ORNXDDPerformDebugger::isActive()
{
    return active.load();
}

void ORNXDDPerformDebugger::setActive(bool on)
{
    active.store(on);
    orv::TaskMailbox::setInterceptor(on ? &wrapRuntimeTask : nullptr);
}

void ORNXDDPerformDebugger::performOnThread(orv::TaskRunner& runner, const QString& name, Call call,
                                            bool waitUntilDone)
{
    if (!call) return;
    Call run = isActive() ? wrap(std::move(call),
                                 QStringLiteral("TaskRunner 0x%1").arg(quintptr(&runner), 0, 16), name)
                          : std::move(call);
    if (!waitUntilDone) {
        runner.post(std::move(run));
        return;
    }
    if (runner.isCurrent()) {
        run();
        return;
    }
    orv::Completion completion;
    runner.post([run = std::move(run), token = completion.token()] { run(); });
    completion.wait();
}

void ORNXDDPerformDebugger::performAfterDelay(orv::TaskRunner& runner, const QString& name, Call call,
                                              int delayMs)
{
    if (!call) return;
    Call run = isActive() ? wrap(std::move(call),
                                 QStringLiteral("TaskRunner 0x%1").arg(quintptr(&runner), 0, 16), name)
                          : std::move(call);
    runner.postDelayed(std::max(delayMs, 0) * kNsPerMs, std::move(run));
}
