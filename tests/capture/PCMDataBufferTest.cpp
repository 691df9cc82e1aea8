#include <gtest/gtest.h>

#include "capture/PCMDataBuffer.h"

namespace {

TEST(PCMDataBufferTest, DurationsOfStereoPcmAt44100)
{
    // 1024 frames last 23,219,954.6 ns, truncated.
    EXPECT_EQ(PCMDataBuffer::durationNSecRepresentedByBytes(4096, 2, 44'100), 23'219'954u);
    EXPECT_EQ(PCMDataBuffer::durationNSecRepresentedByBytes(1904, 2, 44'100), 10'793'650u);
    EXPECT_EQ(PCMDataBuffer::bytesRepresentingDurationNSec(500'000'000, 2, 44'100), 88'200u);
    // The fractional rate is cut before use.
    EXPECT_EQ(PCMDataBuffer::durationNSecRepresentedByBytes(4, 2, 44'100.9), 22'675u);
}

TEST(PCMDataBufferTest, WholeChunksSurviveTheRoundTripThroughTime)
{
    // A span made of whole chunks must give every chunk back (truncated nanoseconds would
    // otherwise lose the last frame, and with it a whole chunk).
    for (uint64_t chunks = 1; chunks <= 400; ++chunks) {
        const uint64_t bytes = chunks * 4096;
        const uint64_t ns = PCMDataBuffer::durationNSecRepresentedByBytes(bytes, 2, 44'100);
        ASSERT_EQ(PCMDataBuffer::bytesRepresentingDurationNSec(ns, 2, 44'100), bytes) << chunks;
    }
}

TEST(PCMDataBufferTest, HoldsZeroedBlockAndPlacesInitialData)
{
    PCMDataBuffer empty(1'000, 2);
    EXPECT_EQ(empty.maxSize(), 2u * 819'200u);
    EXPECT_EQ(empty.startCaptureTime(), 1'000u);
    EXPECT_EQ(empty.endCaptureTime(), 1'000u);
    EXPECT_TRUE(std::all_of(empty.data(), empty.data() + empty.maxSize(), [](uint8_t b) { return b == 0; }));

    const QByteArray pcm(4096, '\x11');
    PCMDataBuffer filled(5'000, 44'100, 2, pcm);
    EXPECT_EQ(filled.endCaptureTime(), 5'000u + 23'219'954u);
    EXPECT_EQ(filled.data()[4095], 0x11);
    EXPECT_EQ(filled.data()[4096], 0);

    // Data larger than the block is cut to it.
    PCMDataBuffer full(0, 44'100, 1, QByteArray(int(819'200 + 100), '\x01'));
    EXPECT_EQ(full.endCaptureTime(), PCMDataBuffer::durationNSecRepresentedByBytes(819'200, 1, 44'100));
}

}  // namespace
