// The hardware H.264 encoder: a real-time compression session whose output becomes an
// Annex B access unit (delimiter, parameter sets before key frames, start codes) padded with
// filler data up to the minimum data rate of the current second.
//
// Threads: frames come from the frame processor's queue; the session's output arrives on
// the session's own thread; rates may be set from anywhere. The rate control (settings and
// the current period) is one guarded group; the session has its own lock.
#pragma once
#include "capture/CompressionSession.h"
#include "capture/H264Encoder.h"
#include "platform/Guarded.h"
#include "platform/Mutex.h"

class H264EncoderVT : public H264Encoder {
public:
    // The one-second accounting period of the filler floor.
    struct DataRateControlPeriod {
        uint64_t startTime = 0;  // ns of stream time; 0 = none yet
        uint64_t deliveredBytes = 0;
    };

    // None (logged) when no session can be made. Without a factory the VA-API session is
    // used; without links the encoder serves the running mirroring session.
    static std::shared_ptr<H264EncoderVT> create(const VideoSettings& videoSettings, bool hwAccelerated,
                                                 std::shared_ptr<MediaPipelineLinks> links = nullptr,
                                                 CompressionSessionFactory factory = nullptr);
    ~H264EncoderVT() override;

    // Whether a 1920 x 1080 session on a hardware encoder can be made here.
    static bool isHWAcceleratedEncoderAvailable();
    static void logSupportedEncoders();

    bool isHWAccelerated() const override { return isHWAccelerated_; }
    uint32_t streamWidth() const override { return videoSettings_.width; }
    uint32_t streamHeight() const override { return videoSettings_.height; }
    uint32_t maxKeyFrameInterval() const override { return videoSettings_.maxKeyFrameInterval; }
    void encodeFrameWithPixelBuffer(const std::shared_ptr<const PixelBuffer>& frame, uint64_t captureTimeNs,
                                    bool isNewHLSSegment) override;
    void setDataRateSettings(const DataRateSettings& settings) override;

    void updateEncodingSessionDataRate();
    // Filler bytes that keep the current second at or above the minimum rate, after a frame
    // of `size` bytes at `pts`; counts the frame and the filler as delivered.
    uint64_t fillerBytesForFrameOfSize(uint64_t size, uint64_t pts);
    void resetDataRateControlForPTS(uint64_t pts);
    // Writes one filler NAL unit (00 00 01 0C, `count` bytes 0xFF) at `destination`; returns
    // the bytes written (0 without a frame processor).
    uint64_t writeH264FillerDataBytes(uint64_t count, uint8_t* destination);
    void deliverH264FillerDataBytes(uint64_t count);
    // Completes pending frames and ends the session.
    void stop();

    DataRateSettings currentDataRateSettings() const;
    DataRateControlPeriod currentPeriod() const;
    uint32_t nFailedFramesInRow() const;

    // Stream time is shifted by this much inside the session on the transport-stream paths
    // and shifted back at the output, so the session never sees a time below it.
    static constexpr uint64_t kTransportStreamPtsOffsetNs = 400'000'000;
    // Refused frames in a row after which the session is given up.
    static constexpr uint32_t kMaxFailedFramesInRow = 10;
    // Bytes added to each frame's buffer beyond its known parts (delimiter, start codes).
    static constexpr size_t kFrameBufferSlack = 410;

private:
    H264EncoderVT(const VideoSettings& videoSettings, bool hwAccelerated,
                  std::shared_ptr<MediaPipelineLinks> links);
    struct RateControl {
        DataRateSettings settings;
        DataRateControlPeriod period;
    };
    bool openSession(const CompressionSessionFactory& factory);
    void handleOutput(const CompressedSample& sample);
    // Whether the device plays now (asked of the links, never under the rate lock).
    bool isPlaying() const;
    // The floor of the current second: the playing or the not-playing minimum.
    static uint64_t floorOf(const DataRateSettings& settings, bool playing);
    static void resetPeriod(DataRateControlPeriod& period, uint64_t pts, uint64_t floor);
    void stopLocked() ORNX_REQUIRES(sessionMutex_);

    const VideoSettings videoSettings_;
    orv::Guarded<RateControl> rateControl_;
    mutable orv::Mutex sessionMutex_;
    std::unique_ptr<CompressionSession> encodingSession_ ORNX_GUARDED_BY(sessionMutex_);
    uint32_t nFailedFramesInRow_ ORNX_GUARDED_BY(sessionMutex_) = 0;
    bool isHWAccelerated_ = false;  // settled by openSession(), before the encoder is handed out
};
