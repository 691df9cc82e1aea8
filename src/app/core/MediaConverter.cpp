#include "app/core/MediaConverter.h"

#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "ORNXCommon/ORNXLog.h"
#include "app/core/DMRManager.h"
#include "app/core/MediaCodec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

namespace {

// Formats that name other files or URLs and read them in: refused for what the server shares.
constexpr const char* kPlaylistFormats[] = {"hls", "concat", "dash", "webm_dash_manifest"};

int32_t mediaCodecFor(AVMediaType type, AVCodecID codec)
{
    if (type == AVMEDIA_TYPE_VIDEO) {
        switch (codec) {
            case AV_CODEC_ID_H263:
                return MediaCodecH263;
            case AV_CODEC_ID_H264:
                return MediaCodecH264;
            case AV_CODEC_ID_HEVC:
                return MediaCodecHEVC;
            case AV_CODEC_ID_MPEG1VIDEO:
                return MediaCodecMPEG1;
            case AV_CODEC_ID_MPEG2VIDEO:
                return MediaCodecMPEG2;
            case AV_CODEC_ID_MPEG4:
                return MediaCodecMPEG4;
            case AV_CODEC_ID_VP6:
            case AV_CODEC_ID_VP6F:
            case AV_CODEC_ID_VP6A:
                return MediaCodecVP6;
            case AV_CODEC_ID_VP8:
                return MediaCodecVP8;
            case AV_CODEC_ID_VP9:
                return MediaCodecVP9;
            case AV_CODEC_ID_VC1:
                return MediaCodecVC1;
            case AV_CODEC_ID_MSMPEG4V3:
                return MediaCodecMSMPEG4V3;
            case AV_CODEC_ID_RV40:
                return MediaCodecRV40;
            default:
                return MediaCodecUnknown;
        }
    }
    if (type != AVMEDIA_TYPE_AUDIO) return MediaCodecUnknown;
    if (codec >= AV_CODEC_ID_FIRST_AUDIO && codec < AV_CODEC_ID_ADPCM_IMA_QT) return MediaCodecPCM;
    switch (codec) {
        case AV_CODEC_ID_AAC:
            return MediaCodecAAC;
        case AV_CODEC_ID_MP3:
            return MediaCodecMP3;
        case AV_CODEC_ID_AC3:
            return MediaCodecAC3;
        case AV_CODEC_ID_MP2:
            return MediaCodecMP2;
        case AV_CODEC_ID_VORBIS:
            return MediaCodecVorbis;
        case AV_CODEC_ID_WMAV1:
            return MediaCodecWMAV1;
        case AV_CODEC_ID_WMAV2:
            return MediaCodecWMAV2;
        case AV_CODEC_ID_DTS:
            return MediaCodecDTS;
        case AV_CODEC_ID_FLAC:
            return MediaCodecFLAC;
        case AV_CODEC_ID_SPEEX:
            return MediaCodecSpeex;
        case AV_CODEC_ID_COOK:
            return MediaCodecCook;
        case AV_CODEC_ID_AMR_NB:
        case AV_CODEC_ID_AMR_WB:
            return MediaCodecAMR;
        default:
            return MediaCodecUnknown;
    }
}

constexpr AVRounding kPtsRounding = AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// A write that failed for want of room: a full disk, a full quota, a file size limit.
bool isOutOfRoom(int status)
{
    return status == AVERROR(ENOSPC) || status == AVERROR(EDQUOT) || status == AVERROR(EFBIG);
}
}  // namespace

MediaConverter& MediaConverter::sharedInstance()
{
    static MediaConverter* instance = new MediaConverter([](int32_t codec, float fps, int32_t height) {
        return DMRManager::sharedInstance().doesCurrentDeviceSupportCodec(codec, fps, height);
    });
    return *instance;
}

MediaConverter::MediaConverter(StreamTest streamTest) : streamTest_(std::move(streamTest)) {}

AVFormatContext* MediaConverter::openInput(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // Probe first, on a local-file reader: a playlist demuxer would open the files and URLs
    // it names while the header is read.
    AVDictionary* ioOptions = nullptr;
    av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
    AVIOContext* io = nullptr;
    const AVInputFormat* format = nullptr;
    int status = avio_open2(&io, name.constData(), AVIO_FLAG_READ, nullptr, &ioOptions);
    av_dict_free(&ioOptions);
    if (status >= 0) status = av_probe_input_buffer2(io, &format, name.constData(), nullptr, 0, 0);
    avio_closep(&io);
    if (status < 0 || !format) {
        ORNXLogClass("MediaConverter",
                     QStringLiteral("FFmpeg ERROR: Could not open the input file \"%1\"").arg(path));
        return nullptr;
    }
    for (const char* playlist : kPlaylistFormats) {
        if (std::strcmp(format->name, playlist) == 0) {
            ORNXLogClass("MediaConverter",
                         QStringLiteral("FFmpeg ERROR: Could not open the input file \"%1\": playlist "
                                        "formats (%2) are not played")
                             .arg(path, QString::fromLatin1(format->name)));
            return nullptr;
        }
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* input = nullptr;
    status = avformat_open_input(&input, name.constData(), format, &options);
    av_dict_free(&options);
    if (status < 0) {
        ORNXLogClass("MediaConverter",
                     QStringLiteral("FFmpeg ERROR: Could not open the input file \"%1\"").arg(path));
        return nullptr;
    }
    if (avformat_find_stream_info(input, nullptr) < 0) {
        ORNXLogClass("MediaConverter",
                     QStringLiteral("FFmpeg ERROR: Failed to retrieve input stream information"));
        avformat_close_input(&input);
        return nullptr;
    }
    return input;
}

bool MediaConverter::passesStreamTest(const AVStream* stream) const
{
    const AVCodecParameters* parameters = stream->codecpar;
    const int32_t codec = mediaCodecFor(parameters->codec_type, parameters->codec_id);
    float fps = 0;
    int32_t height = 0;
    if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (stream->r_frame_rate.den > 0)
            fps = float(stream->r_frame_rate.num) / float(stream->r_frame_rate.den);
        height = parameters->height;
    } else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
        height = parameters->height;
    }
    return streamTest_ && streamTest_(codec, fps, height);
}

MediaConverter::CheckResult MediaConverter::checkFile(const QString& path) const
{
    CheckResult result;
    AVFormatContext* input = openInput(path);
    if (!input) return result;
    bool audioOK = false;
    bool videoOK = false;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        const AVCodecParameters* parameters = stream->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
            result.hasAudioStream = true;
            if (passesStreamTest(stream)) audioOK = true;
        } else if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
            result.isVideoFile = true;
            ORNXLog(this, QStringLiteral("Stream width :%1 height : %2")
                              .arg(parameters->width)
                              .arg(parameters->height));
            // Anything taller than 1080 lines needs a 4K-capable device.
            if (parameters->height >= 1081) result.is4KContent = true;
            if (passesStreamTest(stream)) {
                // A container without a known duration reports none (not a negative one).
                const int64_t duration =
                    input->duration == AV_NOPTS_VALUE ? 0 : std::max<int64_t>(input->duration, 0);
                ORNXLog(this, QStringLiteral("Stream Duration :%1").arg(duration));
                result.duration = duration;
                videoOK = true;
            }
        }
    }
    result.isSupported = result.isVideoFile ? videoOK && (!result.hasAudioStream || audioOK) : audioOK;
    ORNXLog(this, QStringLiteral("A comma separated list of short names for the format: \"%1\"")
                      .arg(QString::fromUtf8(input->iformat->name)));
    ORNXLog(this,
            QStringLiteral("Descriptive name for the format, meant to be more human-readable than name: "
                           "\"%1\"")
                .arg(QString::fromUtf8(input->iformat->long_name ? input->iformat->long_name : "")));
    ORNXLog(this, QStringLiteral("Comma-separated list of mime types: \"%1\"")
                      .arg(QString::fromUtf8(input->iformat->mime_type ? input->iformat->mime_type : "")));
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(input->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
        ORNXLog(this, ORNXLogText::lines({QStringLiteral("%1=%2").arg(QString::fromUtf8(entry->key),
                                                                      QString::fromUtf8(entry->value)),
                                          QString()}));
    avformat_close_input(&input);
    return result;
}

AVStream* MediaConverter::addSilentAudioStreamTo(AVFormatContext* output) const
{
    if (!avcodec_find_encoder(AV_CODEC_ID_AAC)) return nullptr;
    AVStream* stream = avformat_new_stream(output, nullptr);
    if (!stream) return nullptr;
    AVCodecParameters* parameters = stream->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_AUDIO;
    parameters->codec_id = AV_CODEC_ID_AAC;
    parameters->sample_rate = kSilentSampleRate;
    parameters->format = AV_SAMPLE_FMT_FLTP;
    parameters->frame_size = kSilentFrameSamples;
    av_channel_layout_uninit(&parameters->ch_layout);
    parameters->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
    // The MP4 muxer writes the decoder configuration from the extradata; without it players
    // cannot set up the AAC decoder.
    parameters->extradata =
        static_cast<uint8_t*>(av_mallocz(sizeof kSilentAudioSpecificConfig + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!parameters->extradata) return nullptr;
    std::memcpy(parameters->extradata, kSilentAudioSpecificConfig, sizeof kSilentAudioSpecificConfig);
    parameters->extradata_size = sizeof kSilentAudioSpecificConfig;
    stream->time_base = AVRational{1, kSilentSampleRate};
    return stream;
}

void MediaConverter::setProgress(double progress, const ProgressHandler& handler)
{
    const double before = currentProgress_.exchange(progress);
    if (handler) handler(progress);
    if (std::floor(before * 100) != std::floor(progress * 100)) emit currentProgressChanged(progress);
}

int64_t MediaConverter::estimatedRemuxBytes(int64_t sourceBytes)
{
    // The index of a two-hour film and its silent track take a few MB; a margin on top keeps
    // the disk from being filled to the last byte.
    constexpr int64_t kMarginBytes = int64_t(16) << 20;
    return std::max<int64_t>(sourceBytes, 0) + std::max<int64_t>(sourceBytes, 0) / 100 + kMarginBytes;
}

bool MediaConverter::remuxFileAtPath(const QString& sourcePath, const QString& destinationPath,
                                     const AbortToken& abort, const ProgressHandler& progress,
                                     RemuxFailure* failure)
{
    RemuxFailure ignored = RemuxFailure::None;
    RemuxFailure& why = failure ? *failure : ignored;
    why = RemuxFailure::Other;
    // The first write error decides: a full disk is told apart from the rest.
    const auto noteWriteError = [&](int status) {
        if (why == RemuxFailure::Other && isOutOfRoom(status)) why = RemuxFailure::NoRoom;
    };
    converting_.fetch_add(1);
    abortOperation_.store(false);
    setProgress(0, progress);
    const auto aborted = [this, &abort] { return abortOperation_.load() || (abort && abort->load()); };
    const QByteArray destination = QFile::encodeName(destinationPath);

    AVFormatContext* input = openInput(sourcePath);
    AVFormatContext* output = nullptr;
    const auto failEarly = [&](const QString& message) {
        if (!message.isEmpty()) ORNXLog(this, message);
        if (input) avformat_close_input(&input);
        if (output) {
            if (output->pb) {
                avio_closep(&output->pb);
                QFile::remove(destinationPath);
            }
            avformat_free_context(output);
        }
        setProgress(0, progress);
        converting_.fetch_sub(1);
        return false;
    };
    if (!input) return failEarly({});
    if (aborted()) {
        why = RemuxFailure::Aborted;
        return failEarly(QStringLiteral("Remuxing aborted"));
    }
    av_dump_format(input, 0, QFile::encodeName(sourcePath).constData(), 0);
    if (avformat_alloc_output_context2(&output, nullptr, nullptr, destination.constData()) < 0 || !output)
        return failEarly(QStringLiteral("FFmpeg ERROR: Could not create output context"));

    std::vector<int> streamMap(input->nb_streams, -1);
    bool copiedAudio = false;
    AVRational maxFrameRate{0, 1};
    int outputIndex = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* in = input->streams[i];
        if (!passesStreamTest(in)) continue;
        AVStream* out = avformat_new_stream(output, nullptr);
        if (!out) return failEarly(QStringLiteral("FFmpeg ERROR: Failed allocating output stream"));
        if (avcodec_parameters_copy(out->codecpar, in->codecpar) < 0)
            return failEarly(QStringLiteral(
                "FFmpeg ERROR: Failed to copy context from input to output stream codec context"));
        av_dict_copy(&out->metadata, in->metadata, 0);
        for (int s = 0; s < in->nb_side_data; ++s) {
            const AVPacketSideData& side = in->side_data[s];
            if (uint8_t* copy = av_stream_new_side_data(out, side.type, side.size))
                std::memcpy(copy, side.data, side.size);
        }
        out->codecpar->codec_tag = 0;  // the MP4 muxer picks its own
        out->time_base = in->time_base;
        streamMap[i] = outputIndex++;
        if (in->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) copiedAudio = true;
        const AVRational rate = in->avg_frame_rate;
        if (rate.num > 0 && rate.den > 0 && av_q2d(rate) > av_q2d(maxFrameRate)) maxFrameRate = rate;
    }
    AVStream* silent = nullptr;
    if (!copiedAudio) {
        silent = addSilentAudioStreamTo(output);
        if (!silent)
            ORNXLog(this, QStringLiteral("FFmpeg ERROR: Failed adding the silent AAC audio output stream"));
    }
    av_dump_format(output, 0, destination.constData(), 1);
    if (!(output->oformat->flags & AVFMT_NOFILE)) {
        const int status = avio_open(&output->pb, destination.constData(), AVIO_FLAG_WRITE);
        noteWriteError(status);
        if (status < 0)
            return failEarly(QStringLiteral("FFmpeg ERROR: Could not open the output file %1 (%2)")
                                 .arg(destinationPath, avError(status)));
    }
    if (const int status = avformat_write_header(output, nullptr); status < 0) {
        noteWriteError(status);
        ORNXLog(this, QStringLiteral("The write failed: %1").arg(avError(status)));
        return failEarly(QStringLiteral("FFmpeg ERROR: Error occurred when opening the output file"));
    }

    const double seconds =
        input->duration == AV_NOPTS_VALUE ? 0 : std::max<int64_t>(input->duration, 0) / 1e6;
    const double estimatedFrames = maxFrameRate.num > 0 ? seconds * av_q2d(maxFrameRate) : 0;
    ORNXLog(this, QStringLiteral("Remuxing media of duration %1 microseconds, average FPS %2")
                      .arg(input->duration == AV_NOPTS_VALUE ? 0 : input->duration)
                      .arg(maxFrameRate.num > 0 ? av_q2d(maxFrameRate) : 0.0, 0, 'f', 6));

    AVPacket* packet = av_packet_alloc();
    AVPacket* silence = av_packet_alloc();
    bool result = packet && silence;
    bool wasAborted = false;
    int64_t silentPts = 0;
    double framesCounted = 0;
    while (result && !wasAborted && av_read_frame(input, packet) >= 0) {
        const int sourceIndex = packet->stream_index;
        const AVStream* in = input->streams[sourceIndex];
        if (streamMap[sourceIndex] < 0 || (silent && in->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)) {
            av_packet_unref(packet);
            continue;
        }
        AVStream* out = output->streams[streamMap[sourceIndex]];
        av_packet_rescale_ts(packet, in->time_base, out->time_base);
        packet->stream_index = out->index;
        packet->pos = -1;
        const int64_t videoPts = packet->pts;
        if (const int status = av_interleaved_write_frame(output, packet); status < 0) {
            ORNXLog(this, QStringLiteral("FFmpeg ERROR: Error muxing packet"));
            ORNXLog(this, QStringLiteral("The write failed: %1").arg(avError(status)));
            noteWriteError(status);
            result = false;
            break;
        }
        if (silent && videoPts != AV_NOPTS_VALUE && videoPts >= 1) {
            // The silent track follows the video: it never ends more than one frame past it.
            while (av_rescale_q_rnd(silentPts, silent->time_base, out->time_base, kPtsRounding) < videoPts) {
                if (av_new_packet(silence, sizeof kSilentAACFrame) < 0) break;
                std::memcpy(silence->data, kSilentAACFrame, sizeof kSilentAACFrame);
                silence->flags |= AV_PKT_FLAG_KEY;
                silence->duration = kSilentFrameSamples;
                silence->pos = -1;
                silence->pts = silence->dts = silentPts;
                silence->stream_index = silent->index;
                if (const int status = av_interleaved_write_frame(output, silence); status < 0) {
                    ORNXLog(this, QStringLiteral("FFmpeg ERROR: Error muxing packet"));
                    ORNXLog(this, QStringLiteral("The write failed: %1").arg(avError(status)));
                    noteWriteError(status);
                    result = false;
                    break;
                }
                silentPts += kSilentFrameSamples;
            }
        }
        if (estimatedFrames > 0 && in->avg_frame_rate.num > 0 && in->avg_frame_rate.den > 0) {
            ++framesCounted;
            setProgress(std::min(framesCounted / estimatedFrames, 1.0), progress);
        }
        if (aborted()) {
            ORNXLog(this, QStringLiteral("Remuxing aborted"));
            wasAborted = true;
        }
    }
    av_packet_free(&packet);
    av_packet_free(&silence);
    if (wasAborted) {
        result = false;
        why = RemuxFailure::Aborted;
    }

    // The MP4 index is written last: a copy without it is no copy.
    if (const int status = av_write_trailer(output); status < 0 && result) {
        ORNXLog(this,
                QStringLiteral("FFmpeg ERROR: Error writing the end of the file (%1)").arg(avError(status)));
        noteWriteError(status);
        result = false;
    }
    avformat_close_input(&input);
    if (!(output->oformat->flags & AVFMT_NOFILE)) avio_closep(&output->pb);
    avformat_free_context(output);
    // A copy that did not reach the end is of no use to anyone: leave nothing behind.
    if (!result) QFile::remove(destinationPath);
    if (result) why = RemuxFailure::None;
    setProgress(1, progress);
    converting_.fetch_sub(1);
    return result;
}
