// The HLS screen handler's window and the growing-file stream source.
#include <gtest/gtest.h>

#include <QFile>
#include <mutex>
#include <thread>

#include "platform/Clock.h"
#include "server/hls/FileStreamSource.h"
#include "server/hls/ORNXHLSHandler.h"
#include "server/hls/ORNXHLSStreamDataContainer.h"
#include "support/RunLoop.h"

namespace {

std::shared_ptr<ORNXHLSStreamDataContainer> segment(bool initial)
{
    return std::make_shared<ORNXHLSStreamDataContainer>(QByteArray("ts"), 1.0, initial);
}

TEST(HLSHandler, WindowKeepsTheNewest29AndCountsWhatLeft)
{
    ORNXHLSHandler handler;
    for (int i = 0; i < 3; ++i) handler.placeStreamData(segment(true));
    EXPECT_EQ(handler.getKeysForDataSegments().size(), 3);
    std::shared_ptr<ORNXHLSStreamDataContainer> last;
    for (int i = 0; i < 40; ++i) handler.placeStreamData(last = segment(false));
    const QStringList keys = handler.getKeysForDataSegments();
    EXPECT_EQ(keys.size(), 29);
    EXPECT_EQ(keys.last(), last->key());
    EXPECT_EQ(handler.playlistSequencNumber(), 14);  // 43 placed, 29 kept
    EXPECT_EQ(handler.streamElementWithKey(last->key()), QByteArray("ts"));
    EXPECT_FALSE(handler.streamElementWithKey(QStringLiteral("gone")));
    EXPECT_EQ(handler.durationForElementWithKey(QStringLiteral("gone")), 0.0f);
}

TEST(HLSHandler, SegmentDurationShortUntilTheInitialClear)
{
    ORNXHLSHandler handler;
    EXPECT_EQ(handler.durationForThinStream(), 0.5f);
    handler.initialClear();
    EXPECT_EQ(handler.durationForThinStream(), 1.0f);
}

TEST(FileStreamSourceTest, StartsAtTheLiveEndOnThePacketBoundary)
{
    const QString path = testing_support::makeTempDir() + QStringLiteral("/growing.ts");
    QFile writer(path);
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QByteArray existing(1000, 'a');
    existing.replace(940, 60, QByteArray(60, 'b'));  // 1000 mod 188 = 60 bytes of a partial packet
    writer.write(existing);
    auto source = FileStreamSource::initwithFile(path);
    ASSERT_TRUE(source);
    std::thread grower([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        writer.write(QByteArray(128, 'c'));
    });
    const QByteArray packet = source->nextTsPackets(188);
    grower.join();
    EXPECT_EQ(packet, QByteArray(60, 'b') + QByteArray(128, 'c'));
}

// A clock that moves one second at every reading and, at every fourth, lets the writer append
// one packet: the file grows well within the bound each time, never enough to fill the call.
class TricklingClock : public orv::Clock {
public:
    explicit TricklingClock(QFile& writer) : writer_(writer) {}
    int64_t monotonicNs() const override
    {
        const std::lock_guard lock(mutex_);
        if (++readings_ % 4 == 0) writer_.write(QByteArray(FileStreamSource::kPacketSize, 'p'));
        return nowNs_ += 1'000'000'000;
    }
    QDateTime wallTime() const override { return orv::Clock::system().wallTime(); }

private:
    QFile& writer_;
    mutable std::mutex mutex_;
    mutable int64_t readings_ = 0;
    mutable int64_t nowNs_ = 1'000'000'000;
};

TEST(FileStreamSourceTest, WaitIsBoundedPerCallNotPerPacket)
{
    const QString path = testing_support::makeTempDir() + QStringLiteral("/trickle.ts");
    QFile writer(path);
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    auto source = FileStreamSource::initwithFile(path);
    ASSERT_TRUE(source);
    TricklingClock clock(writer);
    const orv::ScopedClock installed(clock);
    const int64_t start = orv::nowNs();
    const QByteArray packets = source->nextTsPackets(100 * FileStreamSource::kPacketSize);
    const int64_t waited = orv::nowNs() - start;
    EXPECT_EQ(packets.size() % FileStreamSource::kPacketSize, 0);
    EXPECT_LE(packets.size(), 2 * FileStreamSource::kPacketSize);
    EXPECT_LE(waited, FileStreamSource::kMaxWaitNs + 3'000'000'000);
}

}  // namespace
