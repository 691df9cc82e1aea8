#include <gtest/gtest.h>

#include "capture/FrameManager.h"

namespace {

std::unique_ptr<uint8_t[]> chunk(size_t size)
{
    return std::make_unique<uint8_t[]>(size);
}

TEST(FrameManager, QueuesInOrderAndPublishesFrontAndTotals)
{
    FrameManager queues;
    EXPECT_EQ(queues.frontVideoCaptureTime(), 0u);
    queues.pushVideoFrame(chunk(10), 10, 100, 1, true);
    queues.pushVideoFrame(chunk(20), 20, 200, 2, false);
    queues.pushAudioDataChunk(chunk(5), 5, 150, 3);
    EXPECT_EQ(queues.frontVideoCaptureTime(), 100u);
    EXPECT_TRUE(queues.frontVideoIsNewHLSSegment());
    EXPECT_EQ(queues.frontAudioCaptureTime(), 150u);
    EXPECT_EQ(queues.videoChunkCount(), 2u);
    EXPECT_EQ(queues.bufferedVideoBytes(), 30u);
    EXPECT_EQ(queues.bufferedAudioBytes(), 5u);

    auto first = queues.popVideoFrame();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->captureTime, 100u);
    EXPECT_EQ(first->pts, 1u);
    EXPECT_EQ(queues.frontVideoCaptureTime(), 200u);
    EXPECT_FALSE(queues.frontVideoIsNewHLSSegment());
    EXPECT_EQ(queues.bufferedVideoBytes(), 20u);
    EXPECT_TRUE(queues.popVideoFrame());
    EXPECT_FALSE(queues.popVideoFrame());
    EXPECT_EQ(queues.frontVideoCaptureTime(), 0u);
    EXPECT_EQ(queues.bufferedVideoBytes(), 0u);
    EXPECT_TRUE(queues.popAudioDataChunk());
    EXPECT_EQ(queues.frontAudioCaptureTime(), 0u);
}

TEST(FrameManager, TerminationDiscardsQueuedChunksAndRefusesPushesAndPops)
{
    FrameManager queues;
    queues.pushVideoFrame(chunk(10), 10, 100, 0, false);
    queues.pushAudioDataChunk(chunk(5), 5, 150, 0);
    queues.terminate();
    EXPECT_EQ(queues.bufferedVideoBytes() + queues.bufferedAudioBytes(), 0u);
    queues.pushVideoFrame(chunk(10), 10, 300, 0, false);
    EXPECT_EQ(queues.videoChunkCount(), 0u);
    EXPECT_EQ(queues.frontVideoCaptureTime(), 0u);
    EXPECT_FALSE(queues.popVideoFrame());
    EXPECT_FALSE(queues.popAudioDataChunk());
}

}  // namespace
