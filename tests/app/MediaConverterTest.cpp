// The media check and the remux on files made here with the ffmpeg command line, the results
// read back with ffprobe and a full decode: what a television would be handed.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <memory>

#include "app/core/CodecSupportRules.h"
#include "app/core/MediaConverter.h"
#include "support/ChildProcess.h"

namespace {

using testing_support::ChildProcess;

MediaConverter::StreamTest testFor(const QString& alias)
{
    return [alias](int32_t codec, float fps, int32_t height) {
        CodecSupportRules::Query query;
        query.codec = codec;
        query.fps = fps;
        query.height = height;
        query.alias = alias;
        return CodecSupportRules::supports(query);
    };
}

class MediaConverterTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir();
        const QStringList video = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3"};
        const QStringList tone = {"-f", "lavfi", "-i", "sine=frequency=440:duration=3"};
        const QStringList h264 = {"-c:v", "libx264", "-preset", "ultrafast"};
        make("h264_aac.mkv", video + tone + h264 + QStringList{"-c:a", "aac"});
        make("video_only.mkv", video + h264);
        make("raw.h264", video + h264);
        make("ac3_aac.mkv",
             video + tone + h264 +
                 QStringList{"-map", "0", "-map", "1", "-map", "1", "-c:a:0", "ac3", "-c:a:1", "aac"});
        make("ac3_only.mkv", video + tone + h264 + QStringList{"-c:a", "ac3"});
        // 4:4:4, so that an odd height stays odd.
        for (const char* height : {"1080", "1081"})
            make(QStringLiteral("h%1.mkv").arg(QLatin1String(height)),
                 QStringList{
                     "-f", "lavfi", "-i",
                     QStringLiteral("color=size=16x1082:rate=25:duration=0.2,format=yuv444p,crop=16:%1:0:0")
                         .arg(QLatin1String(height))} +
                     h264);
        // A playlist naming another local file, in the two formats that read their entries in.
        write("playlist.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\nsegment.ts\n#EXT-X-ENDLIST\n");
        make("segment.ts", video + h264);
        write("list.ffconcat", "ffconcat version 1.0\nfile video_only.mkv\n");
        write("garbage.mp4", QByteArray(4096, 'x'));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    static QString path(const QString& name) { return dir_->filePath(name); }
    static void make(const QString& name, const QStringList& args)
    {
        const auto result = ChildProcess::run(
            QStringLiteral("ffmpeg"),
            QStringList{"-v", "error", "-nostdin", "-y"} + args + QStringList{path(name)}, {}, 120'000);
        ASSERT_EQ(result.exitCode, 0) << name.toStdString() << ": " << result.err.toStdString();
    }
    static void write(const QString& name, const QByteArray& data)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    // ffprobe's CSV lines for `entries` of `what` (streams or packets).
    static QList<QByteArray> probe(const QString& file, const QString& entries)
    {
        const auto result = ChildProcess::run(
            QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", entries, "-of", "csv=p=0", file});
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        QList<QByteArray> lines = result.out.trimmed().split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }

    static QTemporaryDir* dir_;
};

QTemporaryDir* MediaConverterTest::dir_ = nullptr;

TEST_F(MediaConverterTest, CheckAnswersByTheDeviceTable)
{
    struct Case {
        const char* file;
        const char* alias;
        bool video, supported, audio, is4K;
        bool knownDuration = true;
    } cases[] = {
        {"h264_aac.mkv", "CAST", true, true, true, false},
        {"video_only.mkv", "CAST", true, true, false, false},
        // Cast takes no AC-3: one passing audio stream is enough, none is not.
        {"ac3_aac.mkv", "CAST", true, true, true, false},
        {"ac3_only.mkv", "CAST", true, false, true, false},
        {"ac3_only.mkv", "SamsungTV", true, true, true, false},
        {"h1080.mkv", "SamsungTV", true, true, false, false},
        {"h1081.mkv", "SamsungTV", true, true, false, true},
        // A bare H.264 stream has no container duration: 0, never FFmpeg's "no value".
        {"raw.h264", "SamsungTV", true, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " on " + c.alias);
        const MediaConverter converter(testFor(QString::fromLatin1(c.alias)));
        const auto result = converter.checkFile(path(QString::fromLatin1(c.file)));
        EXPECT_EQ(result.isVideoFile, c.video);
        EXPECT_EQ(result.isSupported, c.supported);
        EXPECT_EQ(result.hasAudioStream, c.audio);
        EXPECT_EQ(result.is4KContent, c.is4K);
        if (c.knownDuration)
            EXPECT_GT(result.duration, 0);
        else
            EXPECT_EQ(result.duration, 0);
    }
}

TEST_F(MediaConverterTest, UnopenableFilesAndPlaylistsAreRefused)
{
    MediaConverter converter(testFor(QStringLiteral("SamsungTV")));
    for (const char* file : {"garbage.mp4", "missing.mkv", "playlist.m3u8", "list.ffconcat"}) {
        SCOPED_TRACE(file);
        const auto result = converter.checkFile(path(QString::fromLatin1(file)));
        EXPECT_FALSE(result.isVideoFile);
        EXPECT_FALSE(result.isSupported);
        EXPECT_EQ(result.duration, 0);
        const QString out = path(QStringLiteral("refused.mp4"));
        EXPECT_FALSE(converter.remuxFileAtPath(path(QString::fromLatin1(file)), out));
        EXPECT_FALSE(QFileInfo::exists(out)) << "no file from a refused input";
        EXPECT_FALSE(converter.isConvertingMedia());
    }
}

TEST_F(MediaConverterTest, VideoOnlyGetsASilentTrackThatEndsWithTheVideo)
{
    MediaConverter converter(testFor(QStringLiteral("CAST")));
    const QString out = path(QStringLiteral("silent.mp4"));
    double lastProgress = -1;
    ASSERT_TRUE(converter.remuxFileAtPath(path(QStringLiteral("video_only.mkv")), out, nullptr,
                                          [&](double p) { lastProgress = p; }));
    EXPECT_EQ(lastProgress, 1.0);

    const auto streams = probe(out, QStringLiteral("stream=index,codec_name,profile,sample_rate,channels"));
    ASSERT_EQ(streams.size(), 2);
    EXPECT_TRUE(streams[0].startsWith("0,h264")) << streams[0].toStdString();
    // The profile is read from the decoder configuration the MP4 carries.
    EXPECT_EQ(streams[1], QByteArray("1,aac,LC,44100,2"));

    double lastVideo = -1, audioEnd = -1;
    for (const QByteArray& line : probe(out, QStringLiteral("packet=stream_index,pts_time,duration_time"))) {
        const auto fields = line.split(',');
        ASSERT_EQ(fields.size(), 3) << line.toStdString();
        const double pts = fields[1].toDouble();
        if (fields[0] == "0") lastVideo = std::max(lastVideo, pts);
        if (fields[0] == "1") audioEnd = std::max(audioEnd, pts + fields[2].toDouble());
    }
    ASSERT_GT(lastVideo, 2.0);
    EXPECT_GE(audioEnd, lastVideo);
    EXPECT_LT(audioEnd - lastVideo, 1024.0 / 44100.0 + 1e-6);

    const auto decode = ChildProcess::run(QStringLiteral("ffmpeg"),
                                          {"-v", "error", "-nostdin", "-i", out, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_TRUE(decode.err.isEmpty()) << decode.err.toStdString();
}

TEST_F(MediaConverterTest, RemuxCopiesOnlyWhatTheDevicePlays)
{
    struct Case {
        const char* file;
        QList<QByteArray> streams;
    } cases[] = {
        {"h264_aac.mkv", {"0,h264", "1,aac"}},
        // AC-3 is dropped for Cast; the AAC stream that passes stays, with no silent track.
        {"ac3_aac.mkv", {"0,h264", "1,aac"}},
    };
    MediaConverter converter(testFor(QStringLiteral("CAST")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString out = path(QStringLiteral("copy.mp4"));
        ASSERT_TRUE(converter.remuxFileAtPath(path(QString::fromLatin1(c.file)), out));
        EXPECT_EQ(probe(out, QStringLiteral("stream=index,codec_name")), c.streams);
        const auto decode = ChildProcess::run(QStringLiteral("ffmpeg"),
                                              {"-v", "error", "-nostdin", "-i", out, "-f", "null", "-"});
        EXPECT_TRUE(decode.err.isEmpty()) << decode.err.toStdString();
        QFile::remove(out);
    }
}

TEST_F(MediaConverterTest, AbortMidRunLeavesNoFile)
{
    MediaConverter converter(testFor(QStringLiteral("CAST")));
    const QString out = path(QStringLiteral("aborted.mp4"));
    // By the converter's own switch, and by a caller's token set before the remux started.
    ASSERT_FALSE(converter.remuxFileAtPath(path(QStringLiteral("h264_aac.mkv")), out, nullptr, [&](double p) {
        if (p > 0.3 && p < 1) converter.setAbortOperation(true);
    }));
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_EQ(converter.currentProgress(), 1.0);
    EXPECT_FALSE(converter.isConvertingMedia());

    auto token = std::make_shared<std::atomic<bool>>(true);
    EXPECT_FALSE(converter.remuxFileAtPath(path(QStringLiteral("h264_aac.mkv")), out, token));
    EXPECT_FALSE(QFileInfo::exists(out)) << "an abort that came before the remux is not lost";
}

// A disk that fills up while the copy is written: the remux fails, says it was for want of
// room, and leaves nothing. /dev/full answers every write with ENOSPC; a file size limit
// (EFBIG) just short of the finished copy fails only its last write, the MP4 index, which a
// copy cannot do without.
TEST_F(MediaConverterTest, AFullDiskFailsTheRemuxAndSaysSo)
{
    MediaConverter converter(testFor(QStringLiteral("CAST")));
    const QString full = path(QStringLiteral("full.mp4"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), full));
    MediaConverter::RemuxFailure failure = MediaConverter::RemuxFailure::None;
    EXPECT_FALSE(
        converter.remuxFileAtPath(path(QStringLiteral("h264_aac.mkv")), full, nullptr, {}, &failure));
    EXPECT_EQ(failure, MediaConverter::RemuxFailure::NoRoom);
    EXPECT_FALSE(QFileInfo(full).isSymLink() || QFileInfo::exists(full));

    const QString out = path(QStringLiteral("limited.mp4"));
    ASSERT_TRUE(
        converter.remuxFileAtPath(path(QStringLiteral("video_only.mkv")), out, nullptr, {}, &failure));
    EXPECT_EQ(failure, MediaConverter::RemuxFailure::None);
    const qint64 whole = QFileInfo(out).size();
    ASSERT_TRUE(QFile::remove(out));
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
    struct rlimit limited = before;
    limited.rlim_cur = rlim_t(whole - 16);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written =
        converter.remuxFileAtPath(path(QStringLiteral("video_only.mkv")), out, nullptr, {}, &failure);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(written) << "a copy without its end was reported as made";
    EXPECT_EQ(failure, MediaConverter::RemuxFailure::NoRoom);
    EXPECT_FALSE(QFileInfo::exists(out));

    const auto token = std::make_shared<std::atomic<bool>>(true);
    EXPECT_FALSE(converter.remuxFileAtPath(path(QStringLiteral("h264_aac.mkv")), out, token, {}, &failure));
    EXPECT_EQ(failure, MediaConverter::RemuxFailure::Aborted);
    EXPECT_FALSE(converter.remuxFileAtPath(path(QStringLiteral("garbage.mp4")), out, nullptr, {}, &failure));
    EXPECT_EQ(failure, MediaConverter::RemuxFailure::Other);
}

}  // namespace
