// Helpers of the encoder and audio tests: running ffmpeg/ffprobe as real peers on files, and
// collecting what the pipeline hands on.
#pragma once
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <mutex>
#include <vector>

#include "capture/AudioDataChunk.h"
#include "capture/CompressedVideoFrame.h"
#include "support/ChildProcess.h"
#include "support/RunLoop.h"

namespace encoder_test {

// Runs a tool to completion (at most 60 s) and returns its standard output; empty on failure.
inline QByteArray runTool(const QString& program, const QStringList& arguments)
{
    const auto run = testing_support::ChildProcess::run(program, arguments, {}, 60'000);
    if (!run.finished || run.exitCode != 0) return {};
    return run.out;
}

// ffmpeg decoding a file to nothing (at most 60 s): its exit code and, on standard error,
// every complaint about the stream.
inline testing_support::ChildProcess::Result decodeWithFfmpeg(const QString& file)
{
    return testing_support::ChildProcess::run(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file, QStringLiteral("-f"),
         QStringLiteral("null"), QStringLiteral("-")},
        {}, 60'000);
}

inline QString writeTempFile(const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(testing_support::makeTempDir()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
}

// Plain copies of what the pipeline handed on, collected from any thread.
struct VideoOut {
    QByteArray data;
    uint64_t captureTimeNs;
    uint64_t ptsNs;
    bool isKeyFrame;
    bool isNewHLSSegment;
    QByteArray extradata;
};
struct AudioOut {
    QByteArray data;
    uint64_t captureTimeNs;
    uint64_t ptsNs;
    bool hasFormatDescription;
};

class Collector {
public:
    void addVideo(CompressedVideoFrame&& f)
    {
        std::lock_guard lock(mutex_);
        video_.push_back(VideoOut{
            QByteArray(reinterpret_cast<const char*>(f.data.get()), qsizetype(f.size)), f.captureTimeNs,
            f.ptsNs, f.isKeyFrame, f.isNewHLSSegment,
            QByteArray(reinterpret_cast<const char*>(f.extradata.data()), qsizetype(f.extradata.size()))});
    }
    void addAudio(AudioDataChunk&& c)
    {
        std::lock_guard lock(mutex_);
        audio_.push_back(AudioOut{QByteArray(reinterpret_cast<const char*>(c.data.get()), qsizetype(c.size)),
                                  c.captureTimeNs, c.ptsNs, c.formatDescription != nullptr});
    }
    std::vector<VideoOut> video() const
    {
        std::lock_guard lock(mutex_);
        return video_;
    }
    std::vector<AudioOut> audio() const
    {
        std::lock_guard lock(mutex_);
        return audio_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<VideoOut> video_;
    std::vector<AudioOut> audio_;
};

// NAL unit types of an Annex B stream, in order.
inline std::vector<int> nalTypes(const QByteArray& annexB)
{
    std::vector<int> types;
    const auto* d = reinterpret_cast<const uint8_t*>(annexB.constData());
    const qsizetype n = annexB.size();
    for (qsizetype i = 0; i + 3 < n; ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            types.push_back(d[i + 3] & 0x1F);
            i += 3;
        }
    }
    return types;
}

}  // namespace encoder_test
