#include "capture/SyntheticSourceWriter.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <optional>
#include <thread>

#include "ORNXCommon/ORNXLog.h"
#include "capture/MPEG2TSDataProvider.h"
#include "platform/Clock.h"
#include "platform/Mutex.h"

namespace {

constexpr uint64_t kNsPerSecond = 1'000'000'000;
// One read asks for a whole output block: few completions, whole packets.
constexpr uint64_t kReadBytes = 376'000;
// Offline, the producer stays at most this far ahead of what was handed out, so that the
// data reads as current (no late-data warnings) and memory stays small.
constexpr double kMaxLeadSeconds = 0.3;
// Offline, frames beyond the requested ones release the last requested frames: video waits
// for audio of its time, and a read waits for ten packets.
constexpr uint32_t kTailSeconds = 2;

// The chain of reads: each completion (on the provider's queue) writes its data and asks for
// the next; the writing thread waits for the end.
struct ReadChain : std::enable_shared_from_this<ReadChain> {
    ReadChain(std::weak_ptr<MPEG2TSDataProvider> provider, std::FILE* out, double targetSeconds)
        : provider(std::move(provider)), out(out), targetSeconds(targetSeconds)
    {
    }

    const std::weak_ptr<MPEG2TSDataProvider> provider;
    std::FILE* const out;
    const double targetSeconds;  // <= 0: no end
    orv::Mutex mutex;
    std::condition_variable cv;
    bool done ORNX_GUARDED_BY(mutex) = false;
    bool ok ORNX_GUARDED_BY(mutex) = false;
    uint64_t bytes ORNX_GUARDED_BY(mutex) = 0;

    void readNext()
    {
        const auto strong = provider.lock();
        if (!strong) return finish(false);
        auto self = shared_from_this();
        strong->tsDataOfMaxLength(kReadBytes, [self](std::optional<QByteArray> data) { self->take(data); });
    }
    void take(const std::optional<QByteArray>& data)
    {
        if (!data) return finish(false);  // stopped
        if (!data->isEmpty()) {
            if (std::fwrite(data->constData(), 1, size_t(data->size()), out) != size_t(data->size()) ||
                std::fflush(out) != 0) {
                ORNXLogClass("SyntheticSourceWriter", QStringLiteral("ERROR: cannot write the stream"));
                return finish(false);
            }
            orv::MutexLock lock(mutex);
            bytes += uint64_t(data->size());
        }
        const auto strong = provider.lock();
        if (targetSeconds > 0 && strong && strong->deliveredDataSeconds() >= targetSeconds)
            return finish(true);
        readNext();
    }
    void finish(bool success)
    {
        orv::MutexLock lock(mutex);
        if (done) return;
        done = true;
        ok = success;
        cv.notify_all();
    }
    bool isDone()
    {
        orv::MutexLock lock(mutex);
        return done;
    }
    // Waits for the end, at most until `deadline` when one is given.
    void waitUntilDone(std::optional<std::chrono::steady_clock::time_point> deadline)
    {
        orv::MutexLock lock(mutex);
        while (!done) {
            if (!deadline)
                cv.wait(lock.native());
            else if (cv.wait_until(lock.native(), *deadline) == std::cv_status::timeout)
                return;
        }
    }
};

}  // namespace

SyntheticSourceWriter::Result SyntheticSourceWriter::writeStream(const SyntheticSource::Options& options,
                                                                 double seconds, std::FILE* out,
                                                                 bool realTime)
{
    Result result;
    if (!out || !(seconds >= 0) || (!realTime && seconds <= 0)) {
        ORNXLogClass("SyntheticSourceWriter", QStringLiteral("ERROR: nothing to write to, or no length"));
        return result;
    }
    std::optional<orv::FakeClock> fakeClock;
    if (!realTime) {
        fakeClock.emplace(int64_t(orv::Clock::system().monotonicNs()));
        orv::Clock::setCurrent(&*fakeClock);
    }

    auto provider = std::make_shared<MPEG2TSDataProvider>(true, [] { return QString(); });
    auto source = SyntheticSource::create(options, provider);
    if (source) {
        const uint64_t frameNs = kNsPerSecond / options.framesPerSecond;
        const uint64_t frames = uint64_t(std::ceil(seconds * options.framesPerSecond));
        // The last requested frame has been handed out once the reads reach its capture time.
        const double targetSeconds = frames > 0 ? double((frames - 1) * frameNs) / kNsPerSecond - 1e-6 : 0;
        auto chain = std::make_shared<ReadChain>(provider, out, targetSeconds);
        chain->readNext();

        if (realTime) {
            source->start();
            chain->waitUntilDone(std::nullopt);
        } else {
            const uint64_t t0 = uint64_t(fakeClock->monotonicNs());
            const uint64_t lastFrame = frames + uint64_t(kTailSeconds) * options.framesPerSecond;
            for (uint64_t k = 0; k < lastFrame && !chain->isDone(); ++k) {
                const uint64_t t = t0 + k * frameNs;
                fakeClock->advance(int64_t(t) - fakeClock->monotonicNs());
                source->produceFrame(t);
                const double produced = double(k * frameNs) / kNsPerSecond;
                while (!chain->isDone() && produced - provider->deliveredDataSeconds() > kMaxLeadSeconds)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            source->flushAudio();
            // Bounded: the tail released everything; a stuck pipeline must not hang the tool.
            chain->waitUntilDone(std::chrono::steady_clock::now() + std::chrono::seconds(10));
        }
        provider->stopOperation();
        source->stop();
        orv::MutexLock lock(chain->mutex);
        result.ok = chain->done && chain->ok;
        result.bytes = chain->bytes;
        result.frames = source->frameCount();
    }
    provider->stopOperation();
    source.reset();
    provider.reset();
    if (fakeClock) orv::Clock::setCurrent(nullptr);
    return result;
}
