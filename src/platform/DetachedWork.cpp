#include "platform/DetachedWork.h"

#include <QCoreApplication>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <list>
#include <thread>
#include <vector>

#include "platform/Mutex.h"
#include "platform/PlatformLog.h"

namespace orv::DetachedWork {

namespace {

struct Entry {
    QString what;
    std::thread thread;  // none for a Hold
    bool ended = false;
};

struct Registry {
    Mutex mutex;
    std::condition_variable changed;
    std::list<std::shared_ptr<Entry>> entries ORNX_GUARDED_BY(mutex);
    bool routineAdded ORNX_GUARDED_BY(mutex) = false;
};

Registry& registry()
{
    static auto* r = new Registry;  // never destroyed: work left behind may end during the exit
    return *r;
}

void drainAtApplicationEnd()
{
    {
        Registry& r = registry();
        MutexLock lock(r.mutex);
        r.routineAdded = false;  // a later application object drains again
    }
    drain();
}

void add(Registry& r, std::shared_ptr<Entry> entry) ORNX_REQUIRES(r.mutex)
{
    r.entries.push_back(std::move(entry));
    if (!r.routineAdded && QCoreApplication::instance()) {
        r.routineAdded = true;
        qAddPostRoutine(drainAtApplicationEnd);
    }
}

void markEnded(Entry& entry)
{
    Registry& r = registry();
    {
        MutexLock lock(r.mutex);
        entry.ended = true;
    }
    r.changed.notify_all();
}

bool allEnded(Registry& r) ORNX_REQUIRES(r.mutex)
{
    for (const auto& entry : r.entries)
        if (!entry->ended) return false;
    return true;
}

// Takes the ended ones out of the list; their threads have only their return left and are
// joined by the caller, outside the lock.
std::vector<std::thread> takeEnded(Registry& r) ORNX_REQUIRES(r.mutex)
{
    std::vector<std::thread> threads;
    for (auto it = r.entries.begin(); it != r.entries.end();) {
        if (!(*it)->ended) {
            ++it;
            continue;
        }
        if ((*it)->thread.joinable()) threads.push_back(std::move((*it)->thread));
        it = r.entries.erase(it);
    }
    return threads;
}

void joinAll(std::vector<std::thread>& threads)
{
    for (auto& thread : threads) thread.join();
}

}  // namespace

void run(const QString& what, std::function<void()> work)
{
    Registry& r = registry();
    auto entry = std::make_shared<Entry>();
    entry->what = what;
    std::vector<std::thread> ended;
    {
        MutexLock lock(r.mutex);
        ended = takeEnded(r);
        entry->thread = std::thread([entry, work = std::move(work)]() mutable {
            if (work) work();
            work = nullptr;  // what it holds is released here, as part of the work
            markEnded(*entry);
        });
        add(r, entry);
    }
    joinAll(ended);
}

Hold::Hold(const QString& what)
{
    auto entry = std::make_shared<Entry>();
    entry->what = what;
    Registry& r = registry();
    {
        MutexLock lock(r.mutex);
        add(r, entry);
    }
    entry_ = std::move(entry);
}

Hold::~Hold()
{
    markEnded(*std::static_pointer_cast<Entry>(entry_));
}

bool drain(int limitMs)
{
    Registry& r = registry();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    std::vector<std::thread> ended;
    QStringList left;
    {
        MutexLock lock(r.mutex);
        while (!allEnded(r)) {
            if (r.changed.wait_until(lock.native(), deadline) == std::cv_status::timeout) break;
        }
        ended = takeEnded(r);
        for (const auto& entry : r.entries) {
            left << entry->what;
            if (entry->thread.joinable()) entry->thread.detach();  // it holds its entry itself
        }
        r.entries.clear();
    }
    joinAll(ended);
    if (left.isEmpty()) return true;
    platformLog(QStringLiteral("WARNING: still ending after %1 ms, left running at exit: %2")
                    .arg(limitMs)
                    .arg(left.join(QStringLiteral(", "))));
    return false;
}

}  // namespace orv::DetachedWork
