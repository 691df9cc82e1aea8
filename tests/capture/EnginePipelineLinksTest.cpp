#include <gtest/gtest.h>

#include "capture/DeviceManager.h"
#include "capture/DevicesAndMedia.h"
#include "capture/EnginePipelineLinks.h"
#include "capture/FrameManager.h"
#include "capture/MPEG2TSDataProvider.h"
#include "capture/MPEG2TSEncoder.h"
#include "capture/MirroringEngine.h"
#include "platform/Clock.h"

namespace {

// The session links find the TS encoder through the engine at every call: a provider that
// comes or goes is seen at once, and a missing one makes a hand-off fail instead of crash.
TEST(EnginePipelineLinksTest, HandsOffToTheSessionTSEncoderWhileOneExists)
{
    auto links = MediaPipelineLinks::session();
    auto engine = MirroringEngine::sharedInstance();
    ASSERT_FALSE(engine->tsDataProvider());
    EXPECT_FALSE(links->hasTSEncoder());
    EXPECT_FALSE(links->streamOrigin());  // no frame processor outside a session
    CompressedVideoFrame lost;
    lost.data.reset(new uint8_t[4]);
    lost.size = 4;
    EXPECT_FALSE(links->pushVideoToTSEncoder(std::move(lost), false));

    auto provider = std::make_shared<MPEG2TSDataProvider>(true, [] { return QStringLiteral("LGDLNATV"); });
    engine->setTsDataProvider(provider);
    EXPECT_TRUE(links->hasTSEncoder());
    CompressedVideoFrame frame;
    frame.data.reset(new uint8_t[10]());
    frame.size = 10;
    frame.captureTimeNs = 123;
    frame.ptsNs = 23;
    EXPECT_TRUE(links->pushVideoToTSEncoder(std::move(frame), false));
    AudioDataChunk chunk;
    chunk.data.reset(new uint8_t[7]());
    chunk.size = 7;
    chunk.captureTimeNs = 124;
    EXPECT_TRUE(links->pushAudioToTSEncoder(std::move(chunk)));
    auto& queues = provider->mpeg2tsEncoder()->frameManager();
    EXPECT_EQ(queues.frontVideoCaptureTime(), 123u);
    EXPECT_EQ(queues.bufferedVideoBytes(), 10u);
    EXPECT_EQ(queues.frontAudioCaptureTime(), 124u);

    provider->stopOperation();
    EXPECT_FALSE(links->hasTSEncoder());
    engine->setTsDataProvider(nullptr);
}

// A frame held for sound of its time leaves with the sound's hand-off, not with the next
// frame or its wait's end (set far off here).
TEST(EnginePipelineLinksTest, SoundThatReachesAHeldFrameSendsItOnAtOnce)
{
    auto links = MediaPipelineLinks::session();
    auto engine = MirroringEngine::sharedInstance();
    auto provider = std::make_shared<MPEG2TSDataProvider>(true, [] { return QStringLiteral("GenericTV"); });
    engine->setTsDataProvider(provider);
    auto encoder = provider->mpeg2tsEncoder();
    const uint64_t t0 = uint64_t(orv::nowNs()) + 10'000'000'000;
    encoder->setStartPlaybackTime(t0);
    const auto push = [&](uint64_t captureTime) {
        CompressedVideoFrame frame;
        frame.data.reset(new uint8_t[100]());
        frame.size = 100;
        frame.captureTimeNs = captureTime;
        frame.ptsNs = captureTime - t0;
        EXPECT_TRUE(links->pushVideoToTSEncoder(std::move(frame), true));
    };
    push(t0);               // the stream starts with it
    push(t0 + 33'000'000);  // waits for sound
    auto& queues = encoder->frameManager();
    EXPECT_EQ(queues.videoChunkCount(), 1u);

    AudioDataChunk chunk;
    chunk.data.reset(new uint8_t[50]());
    chunk.size = 50;
    chunk.captureTimeNs = t0 + 40'000'000;
    chunk.ptsNs = 40'000'000;
    EXPECT_TRUE(links->pushAudioToTSEncoder(std::move(chunk)));
    EXPECT_EQ(queues.videoChunkCount(), 0u) << "written by the sound's hand-off";
    EXPECT_EQ(queues.audioChunkCount(), 1u) << "the sound itself waits for a later frame";

    provider->stopOperation();
    engine->setTsDataProvider(nullptr);
}

// A television's GET asks the session for a key frame, whichever road the session streams:
// the encoders take the request through the links once. Without a stream nothing is promised.
TEST(EnginePipelineLinksTest, TelevisionsRequestMakesTheNextPictureAKeyFrame)
{
    auto links = MediaPipelineLinks::session();
    auto engine = MirroringEngine::sharedInstance();
    EXPECT_FALSE(engine->resetStream());
    EXPECT_FALSE(links->takeForceKeyFrameOnce());

    auto provider = std::make_shared<MPEG2TSDataProvider>(true, [] { return QStringLiteral("GenericTV"); });
    engine->setTsDataProvider(provider);
    EXPECT_FALSE(links->takeForceKeyFrameOnce());
    EXPECT_TRUE(engine->resetStream());
    EXPECT_TRUE(links->takeForceKeyFrameOnce());
    EXPECT_FALSE(links->takeForceKeyFrameOnce());  // one key frame per request
    provider->stopOperation();
    engine->setTsDataProvider(nullptr);
}

// The session links answer about the device from what the application installs; until then
// as a device manager without a current device, and with the SDK's initial transport state.
TEST(EnginePipelineLinksTest, DeviceAnswersComeFromTheInstalledDeviceManager)
{
    class Manager : public DeviceManager {
    public:
        QString currentDeviceAlias() const override { return QStringLiteral("LGDLNATV"); }
        bool isCurrentDeviceCMAF() const override { return true; }
        bool isCurrentDeviceHLS() const override { return false; }
    };
    auto links = MediaPipelineLinks::session();
    ASSERT_EQ(DeviceManager::installed(), nullptr);
    EXPECT_EQ(links->currentDeviceAlias(), QStringLiteral("SamsungTV"));
    EXPECT_FALSE(links->isCurrentDeviceCMAF());
    EXPECT_FALSE(links->isCurrentDeviceHLS());
    EXPECT_EQ(links->transportState(), 0);

    DeviceManager::install(std::make_shared<Manager>());
    DevicesAndMedia::setTransportStateProvider([] { return 1; });
    EXPECT_EQ(links->currentDeviceAlias(), QStringLiteral("LGDLNATV"));
    EXPECT_TRUE(links->isCurrentDeviceCMAF());
    EXPECT_FALSE(links->isCurrentDeviceHLS());
    EXPECT_EQ(links->transportState(), 1);
    DeviceManager::install(nullptr);
    DevicesAndMedia::setTransportStateProvider(nullptr);
}

}  // namespace
