// A real player reads the live stream: ffprobe finds H.264 and AAC in what "/mirror/<id>"
// serves from the synthetic source, pulled through the host delegate as a television pulls it.
#include <gtest/gtest.h>

#include <QStandardPaths>
#include <mutex>

#include "capture/MPEG2TSDataProvider.h"
#include "capture/SyntheticSource.h"
#include "server/HttpTestClient.h"
#include "server/ServerTestFixture.h"
#include "server/hls/ORNXHLSClient.h"
#include "server/hls/ORNXHLSClientContext.h"
#include "support/ChildProcess.h"
#include "support/RunLoop.h"

namespace {

class SyntheticHost : public OrvantideDelegate {
public:
    // `keyFrameOnReset`: a television's GET makes the next picture a key frame, as the
    // mirroring engine does; otherwise the host only has the encoder's own key frames.
    explicit SyntheticHost(bool keyFrameOnReset = false) : keyFrameOnReset_(keyFrameOnReset)
    {
        provider_ = std::make_shared<MPEG2TSDataProvider>(true, [] { return QString(); });
        source_ = SyntheticSource::create(SyntheticSource::Options{}, provider_);
        if (source_) source_->start();
    }
    ~SyntheticHost() override
    {
        provider_->stopOperation();
        if (source_) source_->stop();
    }
    bool ready() const { return source_ != nullptr; }
    bool readDataOfLength(uint64_t length, TSDataCompletion completion) override
    {
        provider_->tsDataOfMaxLength(length,
                                     [completion = std::move(completion)](std::optional<QByteArray> data) {
                                         completion(data.value_or(QByteArray()), false);
                                     });
        return true;
    }
    bool resetStream() override
    {
        if (!keyFrameOnReset_) return false;
        provider_->requestKeyFrame();
        return true;
    }
    uint64_t frameCount() const { return source_ ? source_->frameCount() : 0; }

private:
    const bool keyFrameOnReset_;
    std::shared_ptr<MPEG2TSDataProvider> provider_;
    std::shared_ptr<SyntheticSource> source_;
};

using FfprobeStream = ServerTestFixture;

TEST_F(FfprobeStream, FindsH264AndAAC)
{
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty()) GTEST_SKIP() << "ffprobe is not installed";
    auto host = std::make_shared<SyntheticHost>();
    if (!host->ready()) GTEST_SKIP() << "the synthetic source cannot run here";
    sdk_->setDelegate(host);
    auto context = makeMirrorContext();
    const QString url = QStringLiteral("http://127.0.0.1:%1/mirror/%2").arg(port_).arg(context->contextID());

    testing_support::ChildProcess probe;  // its error output goes to the test's own
    ASSERT_TRUE(probe.start(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"),
                                      QStringLiteral("-rw_timeout"), QStringLiteral("10000000"),
                                      QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name"),
                                      QStringLiteral("-of"), QStringLiteral("csv=p=0"), url}));
    ASSERT_TRUE(testing_support::runUntil([&] { return !probe.isRunning(); }, 30000))
        << "ffprobe did not finish";
    const QString out = QString::fromUtf8(probe.readAll(5000));
    EXPECT_EQ(probe.exitCode(), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("h264"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("aac"))) << out.toStdString();
    ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
    sdk_->setDelegate(nullptr);
}

// A second television joins while the first one watches: it starts on a packet boundary with
// the program tables, and its decoder meets the picture parameters before any picture.
TEST_F(FfprobeStream, SecondReaderJoinsAtAKeyFrameAfterTheTables)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (ffmpeg.isEmpty() || curl.isEmpty()) GTEST_SKIP() << "ffmpeg or curl is not installed";
    auto host = std::make_shared<SyntheticHost>();
    if (!host->ready()) GTEST_SKIP() << "the synthetic source cannot run here";
    sdk_->setDelegate(host);
    auto context = makeMirrorContext();
    const QString url = QStringLiteral("http://127.0.0.1:%1/mirror/%2").arg(port_).arg(context->contextID());

    testing_support::ChildProcess watching;
    ASSERT_TRUE(watching.start(curl, {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                      QStringLiteral("--max-time"), QStringLiteral("60"), url}));
    // Well into the stream: the first reader is past the first picture.
    ASSERT_TRUE(testing_support::runUntil([&] { return context->bufferedLength() > 40'000; }, 30000));

    HttpTestClient joining;
    ASSERT_TRUE(joining.connectTo(port_));
    ASSERT_TRUE(joining.sendRequest("GET", QStringLiteral("/mirror/") + context->contextID()));
    ASSERT_TRUE(joining.readHead());
    const QByteArray start = joining.readExactly(2 * 188);
    ASSERT_EQ(start.size(), 2 * 188);
    const auto pid = [&](int packet) {
        return ((uint8_t(start[packet * 188 + 1]) & 0x1F) << 8) | uint8_t(start[packet * 188 + 2]);
    };
    EXPECT_EQ(uint8_t(start[0]), 0x47);
    EXPECT_EQ(pid(0), 0x0000);  // PAT
    EXPECT_EQ(uint8_t(start[188]), 0x47);
    EXPECT_EQ(pid(1), 0x1000);  // PMT

    const auto decoded = testing_support::ChildProcess::run(
        ffmpeg,
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-rw_timeout"),
         QStringLiteral("10000000"), QStringLiteral("-i"), url, QStringLiteral("-frames:v"),
         QStringLiteral("20"), QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")},
        {}, 30000);
    EXPECT_TRUE(decoded.finished);
    EXPECT_EQ(decoded.exitCode, 0) << decoded.err.constData();
    EXPECT_FALSE(decoded.err.contains("non-existing PPS")) << decoded.err.constData();
    EXPECT_FALSE(decoded.err.contains("decode_slice_header error")) << decoded.err.constData();
    watching.terminate();
    ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
    sdk_->setDelegate(nullptr);
}

// A television that joins a stream that has run for seconds: its first decoded picture is one
// drawn after its request (the frame counter of the synthetic source says which), not the
// session's first key frame, and the decoder never meets a picture without its parameter sets.
// Whether the first reader still watches, or left after a moment as Kodi's first request does
// (the stream made since then waits in the host).
TEST_F(FfprobeStream, LateReaderFirstPictureIsFromItsRequest)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (ffmpeg.isEmpty() || curl.isEmpty()) GTEST_SKIP() << "ffmpeg or curl is not installed";
    for (const bool firstStays : {true, false}) {
        SCOPED_TRACE(firstStays ? "the first reader watches" : "the first reader left");
        auto host = std::make_shared<SyntheticHost>(true);
        if (!host->ready()) GTEST_SKIP() << "the synthetic source cannot run here";
        sdk_->setDelegate(host);
        auto context = makeMirrorContext();
        const QString url =
            QStringLiteral("http://127.0.0.1:%1/mirror/%2").arg(port_).arg(context->contextID());

        testing_support::ChildProcess watching;
        ASSERT_TRUE(
            watching.start(curl, {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                  QStringLiteral("-r"), QStringLiteral("0-"), QStringLiteral("--max-time"),
                                  firstStays ? QStringLiteral("60") : QStringLiteral("0.3"), url}));
        // Four seconds into the stream, well before the encoder's own next key frame (frame 250).
        ASSERT_TRUE(testing_support::runUntil([&] { return host->frameCount() >= 120; }, 30000));
        const uint64_t requested = host->frameCount();
        const SyntheticSource::Options picture;
        const auto decoded = testing_support::ChildProcess::run(
            ffmpeg,
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-probesize"),
             QStringLiteral("32768"), QStringLiteral("-analyzeduration"), QStringLiteral("0"),
             QStringLiteral("-rw_timeout"), QStringLiteral("10000000"), QStringLiteral("-i"), url,
             QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
             QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("gray"),
             QStringLiteral("-")},
            {}, 30000);
        const uint64_t answered = host->frameCount();
        EXPECT_TRUE(decoded.finished);
        EXPECT_EQ(decoded.exitCode, 0) << decoded.err.constData();
        EXPECT_FALSE(decoded.err.contains("non-existing PPS")) << decoded.err.constData();
        ASSERT_EQ(decoded.out.size(), picture.width * picture.height);
        const auto counter =
            SyntheticSource::readCounter(reinterpret_cast<const uint8_t*>(decoded.out.constData()),
                                         picture.width, picture.width, picture.height);
        ASSERT_TRUE(counter) << "no frame counter in the first picture";
        EXPECT_GE(*counter, requested);
        EXPECT_LE(*counter, answered);
        watching.terminate();
        ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
        sdk_->setDelegate(nullptr);
    }
}

}  // namespace
