// The record framing of a Cast connection and the CastMessage body.
#include <gtest/gtest.h>

#include "cast/OCCastFramer.h"
#include "cast/OCCastMessageCodec.h"
#include "cast/cast_channel.pb.h"

namespace {

QByteArray body(int size, char fill = 'x')
{
    return QByteArray(size, fill);
}

TEST(OCCastFramer, RecordFedOneByteThenThreeThenTheRestIsDeliveredOnceWhole)
{
    const QByteArray stream = OCCastFramer::frame(body(10));
    OCCastFramer framer;
    std::vector<QByteArray> bodies;
    ASSERT_TRUE(framer.append(stream.left(1), bodies));
    ASSERT_TRUE(framer.append(stream.mid(1, 3), bodies));
    EXPECT_TRUE(bodies.empty()) << "the prefix alone is no record";
    ASSERT_TRUE(framer.append(stream.mid(4, 5), bodies));
    EXPECT_TRUE(bodies.empty()) << "half a body is no record";
    ASSERT_TRUE(framer.append(stream.mid(9), bodies));
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], body(10));
    EXPECT_EQ(framer.pendingBytes(), 0);
}

TEST(OCCastFramer, TwoRecordsTogetherComeOutInOrderAndApart)
{
    OCCastFramer framer;
    std::vector<QByteArray> bodies;
    const QByteArray second = OCCastFramer::frame(body(3, 'b'));
    // The first record whole, and the second's prefix split over two pieces.
    ASSERT_TRUE(framer.append(OCCastFramer::frame(body(5, 'a')) + second.left(2), bodies));
    ASSERT_TRUE(framer.append(second.mid(2), bodies));
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0], body(5, 'a'));
    EXPECT_EQ(bodies[1], body(3, 'b'));
}

struct LengthCase {
    const char* name;
    uint32_t length;
    bool accepted;
};

class OCCastFramerLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(OCCastFramerLength, AcceptsUpToTheMaximumAndRefusesLonger)
{
    const LengthCase& c = GetParam();
    OCCastFramer framer;
    std::vector<QByteArray> bodies;
    QByteArray stream = OCCastFramer::frame(body(int(c.length)));
    stream += OCCastFramer::frame(body(2, 'n'));  // the next record must still be found
    EXPECT_EQ(framer.append(stream, bodies), c.accepted);
    if (c.accepted) {
        ASSERT_EQ(bodies.size(), 2u);
        EXPECT_EQ(bodies[0].size(), qsizetype(c.length));
        EXPECT_EQ(bodies[1], body(2, 'n'));
    } else {
        EXPECT_TRUE(bodies.empty());
        EXPECT_TRUE(framer.failed());
        EXPECT_FALSE(framer.append(OCCastFramer::frame(body(1)), bodies)) << "no boundary to resync on";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, OCCastFramerLength,
    ::testing::Values(LengthCase{"Empty", 0, true}, LengthCase{"FormerBufferLimit", 4092, true},
                      LengthCase{"PastFormerBufferLimit", 4093, true},
                      LengthCase{"Maximum", OCCastFramer::kMaxRecordBytes, true},
                      LengthCase{"OnePastMaximum", OCCastFramer::kMaxRecordBytes + 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OCCastFramer, HugeAnnouncedLengthIsRefusedBeforeItsBodyArrives)
{
    OCCastFramer framer;
    std::vector<QByteArray> bodies;
    EXPECT_FALSE(framer.append(QByteArray("\xff\xff\xff\xff", 4), bodies));
    EXPECT_EQ(framer.pendingBytes(), 0);
}

TEST(OCCastMessageCodec, TextMessageRoundTripsWithNonAsciiText)
{
    const OCCastTextMessage sent{QStringLiteral("sender-0"), QStringLiteral("receiver-0"),
                                 QStringLiteral("urn:x-cast:com.google.cast.receiver"),
                                 QStringLiteral("{\"name\":\"Wohnzimmer – Fernseher 📺\"}")};
    const auto received = OCCastMessageCodec::decode(OCCastMessageCodec::encode(sent));
    ASSERT_TRUE(received);
    EXPECT_EQ(received->sourceId, sent.sourceId);
    EXPECT_EQ(received->destinationId, sent.destinationId);
    EXPECT_EQ(received->nameSpace, sent.nameSpace);
    EXPECT_EQ(received->payloadUtf8, sent.payloadUtf8);
}

TEST(OCCastMessageCodec, EncodesTheStandardFieldsInOrder)
{
    const QByteArray bytes = OCCastMessageCodec::encode({"s", "d", "n", "p"});
    // protocol_version 0, source_id, destination_id, namespace, payload_type 0, payload_utf8.
    EXPECT_EQ(bytes, QByteArray("\x08\x00\x12\x01s\x1a\x01"
                                "d\x22\x01n\x28\x00\x32\x01p",
                                16));
}

TEST(OCCastMessageCodec, EmptyBodyAndBinaryPayloadReadAsEmptyTexts)
{
    const auto empty = OCCastMessageCodec::decode(QByteArray());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->nameSpace.isEmpty());

    extensions::api::cast_channel::CastMessage binary;
    binary.set_protocol_version(extensions::api::cast_channel::CastMessage::CASTV2_1_0);
    binary.set_source_id("receiver-0");
    binary.set_destination_id("sender-0");
    binary.set_namespace_("urn:x-cast:test");
    binary.set_payload_type(extensions::api::cast_channel::CastMessage::BINARY);
    binary.set_payload_binary(std::string("\x00\x01", 2));
    const std::string bytes = binary.SerializeAsString();
    const auto decoded = OCCastMessageCodec::decode(QByteArray(bytes.data(), qsizetype(bytes.size())));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->nameSpace, QStringLiteral("urn:x-cast:test"));
    EXPECT_TRUE(decoded->payloadUtf8.isEmpty());
}

TEST(OCCastMessageCodec, BytesThatAreNoMessageDecodeToNothing)
{
    EXPECT_FALSE(OCCastMessageCodec::decode(QByteArray("\xff\xff\xff", 3)));
}

}  // namespace
