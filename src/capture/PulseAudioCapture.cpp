#include "capture/PulseAudioCapture.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "ORNXCommon/ORNXLog.h"
#include "capture/PulseAudioConnection.h"
#include "platform/Check.h"
#include "platform/Clock.h"

namespace {
constexpr uint32_t kBytesPerFrame = PulseAudioCapture::kChannels * 2;
}

PulseAudioCapture::PulseAudioCapture(std::unique_ptr<PulseAudioConnection> connection, Handler handler,
                                     LostHandler lostHandler)
    : connection_(std::move(connection)), handler_(std::move(handler)), lostHandler_(std::move(lostHandler))
{
}

std::unique_ptr<PulseAudioCapture> PulseAudioCapture::start(const QString& sourceName, Handler handler,
                                                            LostHandler lostHandler)
{
    auto connection = PulseAudioConnection::open(QStringLiteral("Orvantide capture"),
                                                 QStringLiteral("OrvantideAudioCaptureSerialQueue"));
    if (!connection) return nullptr;
    std::unique_ptr<PulseAudioCapture> capture(
        new PulseAudioCapture(std::move(connection), std::move(handler), std::move(lostHandler)));
    pa_threaded_mainloop* loop = capture->connection_->mainloop();
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kSampleRate, kChannels};
    {
        PulseAudioLock lock(loop);
        capture->stream_ = pa_stream_new(capture->connection_->context(), "Orvantide sound", &spec, nullptr);
        if (!capture->stream_) return nullptr;
        pa_stream_set_read_callback(capture->stream_, &PulseAudioCapture::onRead, capture.get());
        // The server drops sound when we read too late: say so, as the capture's drop report.
        pa_stream_set_overflow_callback(
            capture->stream_,
            [](pa_stream*, void*) {
                ORNXLogClass("CaptureEngine",
                             QStringLiteral("WARNING: Audio grabber dropped an audio sample buffer!"));
            },
            nullptr);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = kSampleRate * kFragmentMs / 1000 * kBytesPerFrame;
        const QByteArray source = sourceName.toUtf8();
        // The server's timing reports of the stream, kept coming, tell how long ago each
        // buffer we read was heard (framesBehind). Not libpulse's interpolation between them:
        // its estimate of the server's pace takes in a stretch where the server stood still,
        // and is then out by up to a second until well after the next report.
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_record(capture->stream_, source.constData(), &attr, flags) < 0) {
            ORNXLogClass(
                "PulseAudioCapture",
                QStringLiteral("WARNING: cannot record \"%1\": %2")
                    .arg(sourceName,
                         QString::fromUtf8(pa_strerror(pa_context_errno(capture->connection_->context())))));
            return nullptr;
        }
    }
    PulseAudioConnection::Wait wait("a recording's start", PulseAudioConnection::kDefaultTimeoutMs);
    for (;;) {
        pa_stream_state_t state;
        {
            PulseAudioLock lock(loop);
            state = pa_stream_get_state(capture->stream_);
        }
        if (state == PA_STREAM_READY) {
            capture->restartMonitoredSink(sourceName);
            capture->watchForLoss(sourceName);
            return capture;
        }
        if (!PA_STREAM_IS_GOOD(state) || wait.over()) {
            ORNXLogClass("PulseAudioCapture",
                         QStringLiteral("WARNING: recording \"%1\" did not start (state %2)")
                             .arg(sourceName, QString::number(int(state))));
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool PulseAudioCapture::isPipeWire()
{
    QString serverName;
    auto onServer = [](pa_context*, const pa_server_info* info, void* userdata) {
        if (info && info->server_name)
            *static_cast<QString*>(userdata) = QString::fromUtf8(info->server_name);
    };
    connection_->run([&](pa_context* c) { return pa_context_get_server_info(c, onServer, &serverName); });
    // pipewire-pulse names itself "PulseAudio (on PipeWire 0.3.65)".
    return serverName.contains(QLatin1String("PipeWire"));
}

void PulseAudioCapture::restartMonitoredSink(const QString& sourceName)
{
    // PipeWire runs a sink at the latency its listeners ask for at once, and suspending a sink
    // there cuts every stream already playing into it off its monitor for as long as that
    // stream plays: the monitor records silence.
    if (isPipeWire()) return;
    uint32_t sink = PA_INVALID_INDEX;
    const QByteArray source = sourceName.toUtf8();
    auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
        if (!eol && info) *static_cast<uint32_t*>(userdata) = info->monitor_of_sink;
    };
    if (!connection_->run([&](pa_context* c) {
            return pa_context_get_source_info_by_name(c, source.constData(), onSource, &sink);
        }) ||
        sink == PA_INVALID_INDEX)
        return;  // not a monitor: a device source records at its new latency at once
    auto onDone = [](pa_context*, int success, void* userdata) { *static_cast<bool*>(userdata) = success; };
    bool suspended = false, resumed = false;
    connection_->run(
        [&](pa_context* c) { return pa_context_suspend_sink_by_index(c, sink, 1, onDone, &suspended); });
    connection_->run(
        [&](pa_context* c) { return pa_context_suspend_sink_by_index(c, sink, 0, onDone, &resumed); });
    if (!suspended || !resumed)
        ORNXLogClass("PulseAudioCapture",
                     QStringLiteral("WARNING: cannot restart the sink of \"%1\"; its sound may come late")
                         .arg(sourceName));
}

void PulseAudioCapture::watchForLoss(const QString& sourceName)
{
    if (!lostHandler_) return;
    sourceName_ = sourceName;
    connection_->setLostHandler([this](const QString& reason) {
        reportLost(QStringLiteral("the sound server went away (%1)").arg(reason));
    });
    PulseAudioLock lock(connection_->mainloop());
    pa_stream_set_state_callback(stream_, &PulseAudioCapture::onStreamState, this);
    // It ended before the callback was there to hear it: reported here, locked as the
    // loop's own calls are.
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) onStreamState(stream_, this);
}

void PulseAudioCapture::onStreamState(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<PulseAudioCapture*>(userdata);
    ORNX_DCHECK(PulseAudioLock::isHeld(self->connection_->mainloop()));
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return;
    // The connection's context, not the stream's: a stream that has ended is detached from
    // its context (none) once its own state call is over.
    pa_context* context = self->connection_->context();
    const QString error = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
    // When the server goes, the connection's own report says so; the recording alone can end
    // too, when its source is removed.
    if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        self->reportLost(QStringLiteral("the recording of \"%1\" ended (%2)").arg(self->sourceName_, error));
    else
        self->reportLost(QStringLiteral("the sound server went away (%1)").arg(error));
}

void PulseAudioCapture::reportLost(const QString& reason)
{
    if (lostReported_.exchange(true)) return;
    if (lostHandler_) lostHandler_(reason);
}

PulseAudioCapture::~PulseAudioCapture()
{
    lostReported_.store(true);  // our own end is no loss
    if (stream_) {
        PulseAudioLock lock(connection_->mainloop());
        if (timingUpdate_) {
            pa_operation_cancel(timingUpdate_);
            pa_operation_unref(timingUpdate_);
            timingUpdate_ = nullptr;
        }
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    connection_.reset();  // stops the loop's thread
    if (framesSkipped_ > 0)
        ORNXLogClass("PulseAudioCapture",
                     QStringLiteral("Dropped %1 ms of sound the server handed over ahead of the clock")
                         .arg(framesSkipped_ * 1000 / kSampleRate));
}

void PulseAudioCapture::onRead(pa_stream*, size_t, void* userdata)
{
    static_cast<PulseAudioCapture*>(userdata)->read();
}

uint64_t PulseAudioCapture::framesBehind(size_t bytes) const
{
    // The age of the frame at our read position, the first of this buffer: at the time of the
    // server's last report, the frame at its write position was as old as the source's delay,
    // and ours lies that many bytes before it (after it, once we read past it). The report has
    // aged since as the clock went on; the server stays in step with the clock between reports.
    const uint64_t frames = bytes / kBytesPerFrame;
    if (const pa_timing_info* info = pa_stream_get_timing_info(stream_);
        info && !info->read_index_corrupt && !info->write_index_corrupt) {
        const int64_t bytesPerSecond = int64_t(kSampleRate) * kBytesPerFrame;
        const int64_t ageUs =
            int64_t(pa_timeval_age(&info->timestamp)) + int64_t(info->source_usec) +
            (info->write_index - info->read_index) * int64_t(PA_USEC_PER_SEC) / bytesPerSecond;
        const uint64_t aged = ageUs > 0 ? uint64_t(ageUs) * kSampleRate / PA_USEC_PER_SEC : 0;
        return aged > frames ? aged - frames : 0;
    }
    return framesReadableBehind(bytes);  // no timing from the server yet
}

uint64_t PulseAudioCapture::framesReadableBehind(size_t bytes) const
{
    // What has reached us behind this buffer (the readable size counts this one too).
    const size_t readable = pa_stream_readable_size(stream_);
    return readable != size_t(-1) && readable > bytes ? (readable - bytes) / kBytesPerFrame : 0;
}

bool PulseAudioCapture::waitForTimingAfterPause(int64_t nowNs)
{
    if (timingAnsweredNs_ != 0) {
        if (nowNs - timingAnsweredNs_ < kSettleNs) return true;
        timingAnsweredNs_ = 0;
        return false;
    }
    if (timingUpdate_) {
        if (nowNs - timingAskedNs_ < kTimingWaitNs) return true;
        // No answer in time: read on, placed by the report there is.
        pa_operation_cancel(timingUpdate_);
        pa_operation_unref(timingUpdate_);
        timingUpdate_ = nullptr;
        return false;
    }
    if (lastReadNs_ == 0 || nowNs - lastReadNs_ <= AudioCaptureTimeline::kStallNs) return false;
    timingUpdate_ = pa_stream_update_timing_info(stream_, &PulseAudioCapture::onTimingUpdated, this);
    timingAskedNs_ = nowNs;
    return timingUpdate_ != nullptr;
}

void PulseAudioCapture::onTimingUpdated(pa_stream*, int success, void* userdata)
{
    auto* self = static_cast<PulseAudioCapture*>(userdata);
    if (!self->timingUpdate_) return;  // given up on
    pa_operation_unref(self->timingUpdate_);
    self->timingUpdate_ = nullptr;
    self->timingAfterPause_ = success != 0;
    self->lastReadNs_ = 0;  // the pause is answered
    // What the server hands over at once as it goes on may come after its report: read on
    // once it had the time to arrive (the next buffer to come calls read()).
    self->timingAnsweredNs_ = orv::nowNs();
}

void PulseAudioCapture::read()
{
    for (;;) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
        const int64_t now = orv::nowNs();
        if (waitForTimingAfterPause(now)) return;  // it stays readable; read() runs again
        if (!data) {  // a hole in the stream: nothing to hand on, the time line jumps over it next
            pa_stream_drop(stream_);
            continue;
        }
        lastReadNs_ = now;
        const uint64_t frames = bytes / kBytesPerFrame;
        const bool afterPause = std::exchange(timingAfterPause_, false);
        uint64_t queued = framesBehind(bytes);
        // The server's report after a pause may not count all it handed over at once (PipeWire
        // renders on after it answers): what has reached us was heard by now.
        if (afterPause) queued = std::max(queued, framesReadableBehind(bytes));
        const auto placement = timeline_.place(now, frames, queued, afterPause);
        if (placement.jumpNs > 0)
            ORNXLogClass("PulseAudioCapture",
                         QStringLiteral("WARNING: the sound's time line jumps %1 ms forward: sound that did "
                                        "not come, or a sound server clock slower than ours")
                             .arg(placement.jumpNs / 1'000'000));
        const uint64_t kept = frames - placement.skipFrames;
        framesSkipped_ += placement.skipFrames;
        AudioSampleBuffer buffer;
        buffer.data = QByteArray(static_cast<const char*>(data) + placement.skipFrames * kBytesPerFrame,
                                 qsizetype(kept * kBytesPerFrame));
        buffer.presentationTimeNs = uint64_t(placement.startNs);
        buffer.description = AudioStreamDescription::pcm16(kSampleRate, kChannels);
        pa_stream_drop(stream_);
        if (handler_ && !buffer.data.isEmpty()) handler_(buffer);
    }
}
