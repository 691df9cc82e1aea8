#include "capture/SyntheticSourceWriter.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "ORNXCommon/ORNXLog.h"
#include "capture/MPEG2TSDataProvider.h"
#include "platform/Clock.h"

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

struct ReadChain : std::enable_shared_from_this<ReadChain> {
    std::weak_ptr<MPEG2TSDataProvider> provider;
    std::FILE* out = nullptr;
    double targetSeconds = 0;  // <= 0: no end
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
    uint64_t bytes = 0;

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
            std::lock_guard lock(mutex);
            bytes += uint64_t(data->size());
        }
        const auto strong = provider.lock();
        if (targetSeconds > 0 && strong && strong->deliveredDataSeconds() >= targetSeconds)
            return finish(true);
        readNext();
    }
    void finish(bool success)
    {
        std::lock_guard lock(mutex);
        if (done) return;
        done = true;
        ok = success;
        cv.notify_all();
    }
    bool isDone()
    {
        std::lock_guard lock(mutex);
        return done;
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
    std::optional<FakeClock> fakeClock;
    if (!realTime) {
        fakeClock.emplace(int64_t(Clock::system().monotonicNs()));
        Clock::setCurrent(&*fakeClock);
    }

    auto provider = std::make_shared<MPEG2TSDataProvider>(true, [] { return QString(); });
    auto source = SyntheticSource::create(options, provider);
    if (source) {
        const uint64_t frameNs = kNsPerSecond / options.framesPerSecond;
        const uint64_t frames = uint64_t(std::ceil(seconds * options.framesPerSecond));
        auto chain = std::make_shared<ReadChain>();
        chain->provider = provider;
        chain->out = out;
        // The last requested frame has been handed out once the reads reach its capture time.
        chain->targetSeconds = frames > 0 ? double((frames - 1) * frameNs) / kNsPerSecond - 1e-6 : 0;
        chain->readNext();

        if (realTime) {
            source->start();
            std::unique_lock lock(chain->mutex);
            chain->cv.wait(lock, [&] { return chain->done; });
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
            std::unique_lock lock(chain->mutex);
            // Bounded: the tail released everything; a stuck pipeline must not hang the tool.
            chain->cv.wait_for(lock, std::chrono::seconds(10), [&] { return chain->done; });
        }
        provider->stopOperation();
        source->stop();
        std::lock_guard lock(chain->mutex);
        result.ok = chain->done && chain->ok;
        result.bytes = chain->bytes;
        result.frames = source->frameCount();
    }
    provider->stopOperation();
    source.reset();
    provider.reset();
    if (fakeClock) Clock::setCurrent(nullptr);
    return result;
}
