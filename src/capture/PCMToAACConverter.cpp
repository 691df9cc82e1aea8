#include "capture/PCMToAACConverter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QString>
#include <cmath>

#include "ORNXCommon/ORNXLog.h"

namespace {
constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
}  // namespace

PCMToAACConverter::PCMToAACConverter(double sampleRate, uint32_t channels)
    : sampleRate_(std::trunc(sampleRate)), channels_(channels)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVChannelLayout layout;
    av_channel_layout_default(&layout, int(channels));
    codec_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!codec_ || channels == 0 || sampleRate_ <= 0) {
        avcodec_free_context(&codec_);
        return;
    }
    codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec_->sample_rate = int(sampleRate_);
    av_channel_layout_copy(&codec_->ch_layout, &layout);
    codec_->bit_rate = kBitRate;
    codec_->profile = FF_PROFILE_AAC_LOW;
    codec_->time_base = AVRational{1, int(sampleRate_)};  // pts counts samples
    int status = avcodec_open2(codec_, codec, nullptr);
    if (status >= 0 && codec_->frame_size != kFramesPerPacket) status = AVERROR(EINVAL);
    if (status >= 0)
        status = swr_alloc_set_opts2(&resampler_, &layout, AV_SAMPLE_FMT_FLTP, int(sampleRate_), &layout,
                                     AV_SAMPLE_FMT_S16, int(sampleRate_), 0, nullptr);
    if (status >= 0) status = swr_init(resampler_);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (status >= 0 && frame_ && packet_) {
        frame_->nb_samples = kFramesPerPacket;
        frame_->format = AV_SAMPLE_FMT_FLTP;
        frame_->sample_rate = int(sampleRate_);
        av_channel_layout_copy(&frame_->ch_layout, &layout);
        status = av_frame_get_buffer(frame_, 0);
    } else if (status >= 0) {
        status = AVERROR(ENOMEM);
    }
    av_channel_layout_uninit(&layout);
    if (status < 0) {
        avcodec_free_context(&codec_);
        return;
    }
    auto description = std::make_shared<AudioFormatDescription>();
    description->stream.sampleRate = sampleRate_;
    description->stream.formatID = kAudioFormatMPEG4AAC;
    description->stream.framesPerPacket = kFramesPerPacket;
    description->stream.channelsPerFrame = channels;
    const std::vector<uint8_t> config(codec_->extradata, codec_->extradata + codec_->extradata_size);
    description->magicCookie = AudioFormatDescription::makeMagicCookie(config, uint32_t(kBitRate));
    formatDescription_ = std::move(description);
}

PCMToAACConverter::~PCMToAACConverter()
{
    flush(nullptr);  // an encoder closed with frames inside complains; what it held goes nowhere
    avcodec_free_context(&codec_);
    swr_free(&resampler_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
}

int PCMToAACConverter::encodeChunk(const uint8_t* pcm, uint32_t bytes, uint64_t captureTimeNs,
                                   const PacketHandler& handler)
{
    if (!codec_ || flushed_) return AVERROR(EINVAL);
    if (!pcm || bytes != chunkBytes()) return AVERROR(EINVAL);
    int status = av_frame_make_writable(frame_);
    if (status < 0) return status;
    const uint8_t* input[] = {pcm};
    status = swr_convert(resampler_, frame_->data, kFramesPerPacket, input, kFramesPerPacket);
    if (status != kFramesPerPacket) return status < 0 ? status : AVERROR(EINVAL);
    frame_->pts = nextSamplePosition_;
    chunkTimes_.push_back(ChunkTime{nextSamplePosition_, captureTimeNs});
    nextSamplePosition_ += kFramesPerPacket;
    status = avcodec_send_frame(codec_, frame_);
    if (status < 0) {
        chunkTimes_.pop_back();
        nextSamplePosition_ -= kFramesPerPacket;
        return status;
    }
    return receivePackets(handler);
}

int PCMToAACConverter::flush(const PacketHandler& handler)
{
    if (!codec_ || flushed_) return 0;
    flushed_ = true;
    const int status = avcodec_send_frame(codec_, nullptr);
    return status < 0 ? status : receivePackets(handler);
}

int PCMToAACConverter::receivePackets(const PacketHandler& handler)
{
    while (true) {
        const int status = avcodec_receive_packet(codec_, packet_);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return 0;
        if (status < 0) return status;
        Packet packet;
        packet.data.assign(packet_->data, packet_->data + packet_->size);
        packet.captureTimeNs = captureTimeForSamplePosition(packet_->pts);
        // Chunks wholly before this packet are encoded; keep the last one for the times after it.
        while (chunkTimes_.size() > 1 && chunkTimes_[1].position <= packet_->pts) {
            lastReleased_ = chunkTimes_.front();
            haveReleased_ = true;
            chunkTimes_.pop_front();
        }
        av_packet_unref(packet_);
        if (handler) handler(std::move(packet));
    }
}

uint64_t PCMToAACConverter::captureTimeForSamplePosition(int64_t position) const
{
    // The latest chunk that starts at or before the position; the priming before the first
    // chunk is placed just before it.
    ChunkTime base{0, 0};
    bool found = false;
    for (const auto& chunk : chunkTimes_) {
        if (chunk.position > position) break;
        base = chunk;
        found = true;
    }
    if (!found) {
        if (haveReleased_ && lastReleased_.position <= position)
            base = lastReleased_;
        else if (!chunkTimes_.empty())
            base = chunkTimes_.front();
        else if (haveReleased_)
            base = lastReleased_;
    }
    // Integer arithmetic: host times are too large for a double's nanoseconds.
    const int64_t offsetNs = (position - base.position) * kNanosecondsPerSecond / int64_t(sampleRate_);
    if (offsetNs < 0 && uint64_t(-offsetNs) > base.captureTimeNs) return 0;
    return uint64_t(int64_t(base.captureTimeNs) + offsetNs);
}
