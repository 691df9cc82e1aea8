#include "capture/H264EncoderX264.h"

#include <cstdint>  // x264.h needs the fixed-width types first
#include <cstring>
extern "C" {
#include <x264.h>
}

#include "ORNXCommon/ORNXLog.h"

namespace {
// Rate-control values of the constant-quality mode: a target a television decodes cleanly
// at mirroring bit rates, and a ceiling that keeps fast motion from turning to blocks.
constexpr float kCRFTarget = 28.0f;
constexpr float kCRFMaximum = 35.0f;
// The frame rate a Samsung television's DLNA player keeps up with at 1080 lines.
constexpr int kSamsungFramesPerSecond = 10;
// VUI colour description: BT.709 primaries, transfer and matrix (what the NV12 conversion
// uses), full range.
constexpr int kVUIBT709 = 1;
// NAL unit types of the parameter sets.
constexpr int kNalSPS = 7;
constexpr int kNalPPS = 8;
// Encode failures are logged once and then every this many frames (three seconds at 30 fps).
constexpr uint64_t kFailureLogInterval = 90;
}  // namespace

std::shared_ptr<H264EncoderX264> H264EncoderX264::create(const VideoSettings& videoSettings,
                                                         std::shared_ptr<MediaPipelineLinks> links)
{
    std::shared_ptr<H264EncoderX264> encoder(new H264EncoderX264(videoSettings, std::move(links)));
    encoder->initializeEncoder();
    return encoder;
}

H264EncoderX264::H264EncoderX264(const VideoSettings& videoSettings,
                                 std::shared_ptr<MediaPipelineLinks> links)
    : H264Encoder(std::move(links)),
      videoSettings_(videoSettings),
      parameters_(std::make_unique<x264_param_t>())
{
}

H264EncoderX264::~H264EncoderX264()
{
    stopOperation();
    unInitializeEncoder();
    x264_param_cleanup(parameters_.get());
}

bool H264EncoderX264::initializeEncoder()
{
    unInitializeEncoder();
    x264_param_t& p = *parameters_;
    const auto& rate = videoSettings_.dataRateX264;
    x264_param_cleanup(&p);  // strings x264 copied into an earlier configuration
    x264_param_default_preset(&p, "ultrafast", "zerolatency");
    p.i_log_level = X264_LOG_NONE;
    p.i_width = int(videoSettings_.width);
    p.i_height = int(videoSettings_.height);
    p.i_fps_num = videoSettings_.framesPerSecond;
    if (links()->currentDeviceAlias() == QLatin1String("SamsungTV")) p.i_fps_num = kSamsungFramesPerSecond;
    if (videoSettings_.maxKeyFrameInterval != 0) p.i_keyint_max = int(videoSettings_.maxKeyFrameInterval);
    if (rate.intraRefresh) p.b_intra_refresh = 1;
    p.b_aud = 1;
    p.b_repeat_headers = 1;
    p.b_cabac = 0;
    if (rate.useCRF) {
        p.rc.i_rc_method = X264_RC_CRF;
        p.rc.f_rf_constant = kCRFTarget;
        p.rc.f_rf_constant_max = kCRFMaximum;
    } else {
        p.rc.i_rc_method = X264_RC_ABR;
        p.rc.i_vbv_buffer_size = int(rate.vbvBufferSize);
        const uint32_t bitrate = rate.vbvBufferSize * videoSettings_.framesPerSecond * rate.bitrateFactor;
        p.rc.i_bitrate = int(bitrate);
        p.rc.i_vbv_max_bitrate = int(bitrate);
        p.rc.b_filler = 1;
    }
    // The frames are full-range NV12 with BT.709 colours; the stream says so, or televisions
    // would stretch the levels again.
    p.i_csp = X264_CSP_NV12;
    p.vui.b_fullrange = 1;
    p.vui.i_colorprim = kVUIBT709;
    p.vui.i_transfer = kVUIBT709;
    p.vui.i_colmatrix = kVUIBT709;
    x264_param_apply_profile(&p, "main");

    // 4:2:0 needs even sizes; a size x264 refuses is refused here already (x264's own
    // failure path leaks its copy of the configuration).
    const bool validSize = p.i_width > 0 && p.i_height > 0 && p.i_width % 2 == 0 && p.i_height % 2 == 0 &&
                           p.i_width <= PixelBuffer::kMaxDimension &&
                           p.i_height <= PixelBuffer::kMaxDimension;
    encoder_ = validSize ? x264_encoder_open(&p) : nullptr;
    if (!encoder_) {
        ORNXLog(this, QStringLiteral("ERROR: Failed to create H264 encoder for the %1 x %2 stream!")
                          .arg(videoSettings_.width)
                          .arg(videoSettings_.height));
        return false;
    }
    parameterSets_ = parameterSets();
    return true;
}

void H264EncoderX264::unInitializeEncoder()
{
    if (encoder_) {
        x264_encoder_close(encoder_);
        encoder_ = nullptr;
    }
    parameterSets_.clear();
}

std::vector<uint8_t> H264EncoderX264::parameterSets()
{
    std::vector<uint8_t> sets;
    x264_nal_t* nals = nullptr;
    int count = 0;
    if (x264_encoder_headers(encoder_, &nals, &count) < 0) return sets;
    for (int i = 0; i < count; ++i) {
        if (nals[i].i_type == kNalSPS || nals[i].i_type == kNalPPS)
            sets.insert(sets.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
    }
    return sets;
}

bool H264EncoderX264::x264PictureFromPixelBuffer(x264_picture_t& picture, const PixelBuffer& frame) const
{
    if (frame.format() != PixelBuffer::Format::NV12 || uint32_t(frame.width()) != videoSettings_.width ||
        uint32_t(frame.height()) != videoSettings_.height || frame.planeSize(0) == 0 ||
        frame.planeSize(1) == 0)
        return false;
    x264_picture_init(&picture);
    picture.i_type = X264_TYPE_P;
    picture.img.i_csp = X264_CSP_NV12;
    picture.img.i_plane = 2;
    for (int plane = 0; plane < 2; ++plane) {
        picture.img.i_stride[plane] = frame.bytesPerRow(plane);
        // x264 only reads the input planes.
        picture.img.plane[plane] = const_cast<uint8_t*>(frame.planeData(plane));
    }
    return true;
}

void H264EncoderX264::encodeFrameWithPixelBuffer(const std::shared_ptr<const PixelBuffer>& frame,
                                                 uint64_t captureTimeNs, bool isNewHLSSegment)
{
    if (terminateOperation() || !encoder_ || !frame) return;
    const auto origin = links()->streamOrigin();
    if (!origin) return;  // no frame processor: the session is going away
    x264_picture_t picture;
    if (!x264PictureFromPixelBuffer(picture, *frame)) {
        ORNXLog(this, QStringLiteral("ERROR: a %1 x %2 frame does not fit the %3 x %4 NV12 stream, skip it")
                          .arg(frame->width())
                          .arg(frame->height())
                          .arg(videoSettings_.width)
                          .arg(videoSettings_.height));
        return;
    }
    const uint64_t pts =
        captureTimeNs - (origin->startPlaybackTime + origin->playbackAccelerationAccumulatedTime);
    picture.i_pts = int64_t(pts);
    // The muxer's request is cleared whenever a key frame is forced, whatever forced it.
    const bool muxerRequest = links()->takeForceKeyFrameOnce();
    if (isNewHLSSegment || muxerRequest) picture.i_type = X264_TYPE_KEYFRAME;

    x264_nal_t* nals = nullptr;
    int nalCount = 0;
    x264_picture_t output;
    const int size = x264_encoder_encode(encoder_, &nals, &nalCount, &picture, &output);
    if (size <= 0 || nalCount <= 0) {
        // Zero latency gives one access unit per frame; a frame without one cannot be handed on.
        const uint64_t n = ++encodeFailures_;
        if (n % kFailureLogInterval == 1)
            ORNXLog(this, QStringLiteral("ERROR: x264 gave no output for a frame (%1), %2 frames lost so far")
                              .arg(size)
                              .arg(n));
        return;
    }
    // x264 writes its units back to back: one copy of the whole access unit.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size_t(size)]);
    std::memcpy(bytes.get(), nals[0].p_payload, size_t(size));
    const bool isKeyFrame = output.b_keyframe != 0;
    if (links()->hasMuxer()) {
        didCompressFrame(std::move(bytes), uint64_t(size), captureTimeNs, pts,
                         std::vector<uint8_t>(parameterSets_), isKeyFrame);
    } else {
        didCompressFrame(std::move(bytes), uint64_t(size), captureTimeNs, pts, isNewHLSSegment, isKeyFrame);
    }
}
