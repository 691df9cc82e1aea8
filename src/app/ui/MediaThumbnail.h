// A picture of a media file for the file screen's image well: its first key frame, decoded
// with FFmpeg and scaled (libswscale) to fit the well; the desktop's icon for the file when no
// frame can be decoded. Blocking: call it on a worker.
#pragma once
#include <QImage>
#include <QSize>
#include <QString>

class MediaThumbnail {
public:
    // The first key frame of the file's first video stream, scaled to fit `size` (aspect
    // kept); a null image when the file has none that decodes (or is a playlist).
    static QImage firstKeyFrame(const QString& path, const QSize& size);

private:
    // Packets read before giving up on a file whose video never yields a key frame.
    static constexpr int kMaxPackets = 600;
};
