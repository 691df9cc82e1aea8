#include "app/ui/MediaThumbnail.h"

#include "app/core/MediaConverter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

// Scales `frame` into an RGB32 image that fits `size` with its aspect ratio.
QImage scaled(const AVFrame* frame, const QSize& size)
{
    if (frame->width <= 0 || frame->height <= 0 || size.isEmpty()) return {};
    const QSize target =
        QSize(frame->width, frame->height).scaled(size, Qt::KeepAspectRatio).expandedTo({1, 1});
    QImage image(target, QImage::Format_RGB32);
    SwsContext* sws =
        sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), target.width(),
                       target.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) return {};
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(sws);
    return image;
}

}  // namespace

QImage MediaThumbnail::firstKeyFrame(const QString& path, const QSize& size)
{
    AVFormatContext* input = MediaConverter::openInput(path);
    if (!input) return {};
    QImage image;
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    AVCodecContext* context = index >= 0 && decoder ? avcodec_alloc_context3(decoder) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (context && packet && frame &&
        avcodec_parameters_to_context(context, input->streams[index]->codecpar) >= 0 &&
        avcodec_open2(context, decoder, nullptr) >= 0) {
        bool started = false;  // decoding begins at the first key frame
        for (int read = 0; image.isNull() && read < kMaxPackets && av_read_frame(input, packet) >= 0;
             ++read) {
            if (packet->stream_index == index && (started || (packet->flags & AV_PKT_FLAG_KEY))) {
                started = true;
                if (avcodec_send_packet(context, packet) >= 0 && avcodec_receive_frame(context, frame) >= 0)
                    image = scaled(frame, size);
            }
            av_packet_unref(packet);
        }
        if (image.isNull() && started && avcodec_send_packet(context, nullptr) >= 0 &&
            avcodec_receive_frame(context, frame) >= 0)
            image = scaled(frame, size);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&input);
    return image;
}
