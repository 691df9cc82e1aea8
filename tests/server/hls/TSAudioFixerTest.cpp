// The transport-stream audio fixer on hand-built packets: which bytes it changes, which it
// leaves, and that it never leaves its packet.
#include <gtest/gtest.h>

#include <QByteArray>
#include <vector>

#include "server/hls/ORNXHLSTransportStreamHandler.h"
#include "server/hls/TSStreamDecoder.h"

namespace {
using Packet = QByteArray;
constexpr uint16_t kPMT = 0x100, kVideo = 0x101, kAudio = 0x102;

Packet header(uint16_t pid, bool unitStart, int counter = 0)
{
    Packet p;
    p += char(0x47);
    p += char((unitStart ? 0x40 : 0) | (pid >> 8));
    p += char(pid & 0xFF);
    p += char(0x10 | (counter & 0x0F));
    return p;
}

Packet pad(Packet p)
{
    p.append(188 - p.size(), char(0xFF));
    return p;
}

Packet pat(int pointer = 0)
{
    Packet p = header(0, true);
    p += char(pointer);
    p.append(pointer, char(0xAA));
    p += QByteArray::fromHex(
        "00b00d0001c10000"
        "0001e100"
        "00000000");
    return pad(p);
}

Packet pmt(const QByteArray& sectionLength = QByteArray::fromHex("b017"))
{
    Packet p = header(kPMT, true);
    p += char(0);
    p += char(0x02);
    p += sectionLength;
    p += QByteArray::fromHex(
        "0001c10000e101f000"
        "1be101f000"
        "0fe102f000"
        "00000000");
    return pad(p);
}

QByteArray adts(int frameLength)
{
    QByteArray h = QByteArray::fromHex("fff15080");
    h[3] = char(0x80 | ((frameLength >> 11) & 3));
    h += char((frameLength >> 3) & 0xFF);
    h += char(((frameLength & 7) << 5) | 0x1F);
    h += char(0xFC);
    QByteArray frame = h;
    for (int i = 7; i < frameLength; ++i) frame += char(i & 0x7F);  // never 0xFF: no fake headers
    return frame;
}

// A PES packet (stream id, PTS flags byte, header data) with `es` after it, cut into packets
// of `pid`; the last packet is padded with 0xFF (which an ADTS walk leaves as it is).
std::vector<Packet> pes(uint16_t pid, uint8_t streamID, uint8_t flags, const QByteArray& es)
{
    QByteArray data = QByteArray::fromHex("000001");
    data += char(streamID);
    data += QByteArray::fromHex("000080");
    data += char(flags);
    const bool dts = (flags & 0xC0) == 0xC0;
    data += char(dts ? 10 : 5);
    data += QByteArray::fromHex(dts ? "3100010001"
                                      "1100010001"
                                    : "2100010001");
    data += es;
    std::vector<Packet> out;
    for (qsizetype pos = 0; pos < data.size(); pos += 184)
        out.push_back(pad(header(pid, pos == 0) + data.mid(pos, 184)));
    return out;
}

QByteArray join(const std::vector<Packet>& packets)
{
    QByteArray out;
    for (const Packet& p : packets) out += p;
    return out;
}

// Runs packets through a handler, written 1 byte, then 3, then the rest; answers the
// output with the four leading zero bytes of each packet removed (they are checked here).
QByteArray runHandler(const QByteArray& input, ORNXHLSTransportStreamHandler& handler)
{
    handler.writeData(input.left(1));
    handler.writeData(input.mid(1, 3));
    handler.writeData(input.mid(4));
    uint64_t position = handler.oldestPosition();
    const QByteArray out = handler.readDataFromPosition(position, 1 << 30);
    QByteArray packets;
    for (qsizetype i = 0; i + 192 <= out.size(); i += 192) {
        EXPECT_EQ(out.mid(i, 4), QByteArray(4, '\0'));
        packets += out.mid(i + 4, 188);
    }
    return packets;
}

QByteArray run(const QByteArray& input)
{
    ORNXHLSTransportStreamHandler handler;
    return runHandler(input, handler);
}
}  // namespace

TEST(TSAudioFixer, AudioPesWithPtsAndDtsKeepsThePtsOnly)
{
    const QByteArray es = adts(100);
    const auto audio = pes(kAudio, 0xC0, 0xC0, es);
    const QByteArray in = pat() + pmt() + join(audio);
    const QByteArray out = run(in);
    ASSERT_EQ(out.size(), in.size());
    QByteArray expected = in;
    const qsizetype flags = 2 * 188 + 4 + 7;  // second flags byte of the PES header
    expected[flags] = char(0x80);
    expected[flags + 1] = char(10);    // header-data length unchanged
    expected[flags + 2] = char(0x21);  // PTS prefix 0010
    for (int i = 0; i < 5; ++i) expected[flags + 7 + i] = char(0xFF);
    expected[flags + 12 + 1] = char(0xF9);  // the ADTS ID bit
    EXPECT_EQ(out.toHex(), expected.toHex());
}

struct UnchangedCase {
    const char* name;
    uint16_t pid;
    uint8_t streamID;
    uint8_t flags;
};

class TSAudioFixerUnchanged : public ::testing::TestWithParam<UnchangedCase> {};

TEST_P(TSAudioFixerUnchanged, LeavesThePacketAlone)
{
    const UnchangedCase& c = GetParam();
    // Video ES that happens to look like ADTS must not be touched either.
    const QByteArray in =
        pat() + pmt() + join(pes(c.pid, c.streamID, c.flags, adts(60).replace(char(0xF1), char(0xF0))));
    EXPECT_EQ(run(in).toHex(), in.toHex());
}

INSTANTIATE_TEST_SUITE_P(Cases, TSAudioFixerUnchanged,
                         ::testing::Values(UnchangedCase{"VideoPtsDts", kVideo, 0xE0, 0xC0},
                                           UnchangedCase{"UnlistedPid", 0x1234, 0xC0, 0xC0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TSAudioFixer, PtsOnlyHeaderKeepsItsBytesAndAdtsGetsTheIdBit)
{
    const QByteArray in = pat() + pmt() + join(pes(kAudio, 0xC0, 0x80, adts(30)));
    QByteArray expected = in;
    expected[2 * 188 + 4 + 9 + 5 + 1] = char(0xF9);
    EXPECT_EQ(run(in).toHex(), expected.toHex());
}

TEST(TSAudioFixer, TwoFramesAcrossPacketsEachGetTheIdBit)
{
    // 371 + 380 bytes: the second header lies in the third packet of the PES packet.
    const QByteArray es = adts(371) + adts(380);
    const auto audio = pes(kAudio, 0xC0, 0x80, es);
    const QByteArray in = pat() + pmt() + join(audio);
    const QByteArray out = run(in);
    ASSERT_EQ(out.size(), in.size());
    const qsizetype esStart = 4 + 9 + 5;  // in the PES's first packet
    std::vector<qsizetype> idBytes;
    for (qsizetype frameStart : {qsizetype(0), qsizetype(371)}) {
        const qsizetype inStream = esStart + frameStart + 1;  // offset in the PES data + header
        const qsizetype packet = (inStream - 4) / 184;
        idBytes.push_back(2 * 188 + packet * 188 + 4 + (inStream - 4) % 184);
    }
    for (qsizetype i = 0; i < in.size(); ++i) {
        const bool id = std::find(idBytes.begin(), idBytes.end(), i) != idBytes.end();
        EXPECT_EQ(uint8_t(out[i]), id ? 0xF9 : uint8_t(in[i])) << "byte " << i;
    }
}

TEST(TSAudioFixer, HeaderCutByThePacketEndIsCompletedFromTheNext)
{
    // The first frame ends so that the next header's first byte is the packet's last.
    const qsizetype firstPacketES = 184 - (9 + 5);
    const QByteArray es = adts(int(firstPacketES - 1)) + adts(40);
    const QByteArray in = pat() + pmt() + join(pes(kAudio, 0xC0, 0x80, es));
    const QByteArray out = run(in);
    EXPECT_EQ(uint8_t(out[3 * 188 - 1]), 0xFF);  // the header's first byte, the packet's last
    EXPECT_EQ(uint8_t(out[3 * 188 + 4]), 0xF9);  // its second byte, in the next packet
}

TEST(TSAudioFixer, PatPointerFieldIsApplied)
{
    const QByteArray in = pat(3) + pmt() + join(pes(kAudio, 0xC0, 0x80, adts(30)));
    EXPECT_EQ(uint8_t(run(in)[2 * 188 + 4 + 9 + 5 + 1]), 0xF9);
}

TEST(TSAudioFixer, GarbageLengthsStayInsideThePacket)
{
    // A PMT claiming a 4095-byte section, an adaptation field longer than the packet, and a
    // PES header ending at the packet's last byte: nothing outside the 188 bytes changes.
    TSStreamDecoder decoder;
    std::vector<uint8_t> guard(188 * 3, 0xEE);
    auto decodeAt = [&](const Packet& p) {
        std::copy(p.begin(), p.end(), guard.begin() + 188);
        decoder.decode(guard.data() + 188);
        for (int i = 0; i < 188; ++i) {
            ASSERT_EQ(guard[size_t(i)], 0xEE);
            ASSERT_EQ(guard[size_t(376 + i)], 0xEE);
        }
    };
    decodeAt(pat());
    decodeAt(pmt(QByteArray::fromHex("bfff")));
    Packet longAdaptation = header(kAudio, true);
    longAdaptation[3] = char(0x30);
    longAdaptation += char(0xFF);
    decodeAt(pad(longAdaptation));
    Packet lateHeader = header(kAudio, true);
    lateHeader += QByteArray(176, char(0xFF));
    lateHeader[3] = char(0x30);
    lateHeader[4] = char(175);
    lateHeader += QByteArray::fromHex("000001c00000");  // flags bytes fall off the packet
    decodeAt(pad(lateHeader));
}

TEST(TSAudioFixer, ResynchronisesAfterALostByte)
{
    std::vector<Packet> packets = {pat(), pmt()};
    for (int i = 0; i < 4; ++i)
        packets.push_back(pad(header(0x1FFF, false, i) + QByteArray(4, char('a' + i))));
    QByteArray in = join(packets);
    in.remove(3 * 188 + 100, 1);  // packet 3 loses a byte
    ORNXHLSTransportStreamHandler handler;
    const QByteArray out = runHandler(in, handler);
    std::vector<Packet> kept = packets;
    kept.erase(kept.begin() + 3);
    EXPECT_EQ(out.toHex(), join(kept).toHex());
    EXPECT_EQ(handler.skippedBytes(), 187u);
}

TEST(TSAudioFixer, HandlerCutsWholePacketsAndKeepsTheRest)
{
    ORNXHLSTransportStreamHandler handler;
    QByteArray stream;
    for (int i = 0; i < 3; ++i) stream += pad(header(0x1FFF, false, i));
    handler.writeData(stream.left(400));
    EXPECT_EQ(handler.endPosition() - handler.oldestPosition(), 384u);
    handler.writeData(stream.mid(400));
    EXPECT_EQ(handler.endPosition(), 576u);

    // Two readers each get the whole stream from their own positions.
    uint64_t a = 0, b = 0;
    EXPECT_EQ(handler.readDataFromPosition(a, 1000).size(), 576);
    EXPECT_EQ(handler.readDataFromPosition(b, 192).size(), 192);
    EXPECT_EQ(handler.readDataFromPosition(b, 1000).size(), 384);
    EXPECT_TRUE(handler.readDataFromPosition(a, 1000).isEmpty());
}
