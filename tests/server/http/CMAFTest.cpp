// The framed CMAF record and the "/spiegel" stream.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "server/HttpTestClient.h"
#include "server/ServerTestFixture.h"
#include "server/http/ORNXCMAFReaderPositions.h"
#include "server/http/ORNXCMAFRecord.h"
#include "server/http/ORNXCMAFResponse.h"

namespace {

TEST(CMAFRecord, HeaderLayoutAndScrambling)
{
    const QByteArray fragment(1000, '\x11');
    const auto record = ORNXCMAFRecord::frame(fragment, 0, 1024, 1, 4);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size(), 1040);
    const QByteArray expectedHeader = QByteArray("ORVT") + QByteArray::fromHex("e8030000") +
                                      QByteArray(8, '\0') + QByteArray::fromHex("0004000000000000") +
                                      QByteArray::fromHex("0100000000000000") +
                                      QByteArray::fromHex("0400000000000000");
    EXPECT_EQ(record->left(40), expectedHeader);
    EXPECT_EQ(record->mid(40), fragment);

    const QByteArray scrambled = ORNXCMAFRecord::DataToXOR(*record);
    EXPECT_NE(scrambled.left(4), QByteArray("ORVT"));
    for (qsizetype i = 0; i < scrambled.size(); ++i)
        ASSERT_EQ(uint8_t(scrambled[i]), uint8_t((*record)[i]) ^ ORNXCMAFRecord::kScrambleByte);
    EXPECT_EQ(ORNXCMAFRecord::DataToXOR(scrambled), *record);
    const auto fields = ORNXCMAFRecord::parseHeader(*record);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->length, 1000u);
    EXPECT_EQ(fields->duration, 1024);
    EXPECT_EQ(fields->flags, 4);
    EXPECT_FALSE(ORNXCMAFRecord::parseHeader(scrambled));
}

TEST(CMAFResponse, ARecordLargerThanAReadGoesOutInPiecesBeforeTheNext)
{
    auto sdk = FakeSDKFacade::install();
    auto host = std::make_shared<FakeOrvantideDelegate>();
    sdk->setDelegate(host);
    const QByteArray fragment(600'000 - ORNXCMAFRecord::kHeaderSize, '\x22');
    host->queueCMAFFragment({fragment, 10, 20, 3, 1});
    auto shared = std::make_shared<ORNXCMAFResponse>(nullptr, true);
    EXPECT_TRUE(shared->readDataOfLength(524'288).isEmpty());  // asks the host, which answers at once
    const QByteArray first = shared->readDataOfLength(524'288);
    const QByteArray second = shared->readDataOfLength(524'288);
    EXPECT_EQ(first.size(), 524'288);
    EXPECT_EQ(second.size(), 75'712);
    EXPECT_FALSE(shared->isDone());  // chunked: endless
    EXPECT_EQ(host->cmafRequests().size(), 1u);
    const QByteArray record = ORNXCMAFRecord::DataToXOR(first + second);
    const auto fields = ORNXCMAFRecord::parseHeader(record);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->length, uint32_t(fragment.size()));
    EXPECT_EQ(fields->sequenceNumber, 3);
    EXPECT_EQ(record.mid(ORNXCMAFRecord::kHeaderSize), fragment);
    EXPECT_TRUE(shared->readDataOfLength(524'288).isEmpty());
    EXPECT_EQ(host->cmafRequests().size(), 2u);  // the next record is asked for only now
    EXPECT_TRUE(shared->readDataOfLength(524'288).isEmpty());
    EXPECT_EQ(host->cmafRequests().size(), 2u);  // never two requests at once
    ORNXSDKFacade::install(nullptr);
}

using Spiegel = ServerTestFixture;

QByteArray readRecord(HttpTestClient& client)
{
    const QByteArray header = ORNXCMAFRecord::DataToXOR(client.readExactly(ORNXCMAFRecord::kHeaderSize));
    const auto fields = ORNXCMAFRecord::parseHeader(header);
    if (!fields) return {};
    return ORNXCMAFRecord::DataToXOR(client.readExactly(fields->length));
}

TEST_F(Spiegel, WithoutChunkedOneRecordThenTheClose)
{
    delegate_->queueCMAFFragment({QByteArray("init segment"), 0, 0, 0, 4});
    delegate_->queueCMAFFragment({QByteArray("second"), 0, 0, 1, 1});
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    ASSERT_TRUE(client.sendRequest("GET", "/spiegel", "Connection: Keep-Alive\r\n"));
    auto head = client.readHead();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_FALSE(head->headers.contains("Content-Length"));
    EXPECT_FALSE(head->chunked);
    EXPECT_EQ(head->headers.value("Accept-Ranges"), QStringLiteral("bytes"));
    EXPECT_EQ(readRecord(client), QByteArray("init segment"));
    EXPECT_TRUE(client.waitForClose());
}

TEST_F(Spiegel, WithChunkedRecordsFollowEachOther)
{
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    ASSERT_TRUE(client.sendRequest("GET", "/spiegel?chunked=true"));
    ASSERT_TRUE(client.readHead());
    delegate_->queueCMAFFragment({QByteArray("first"), 0, 0, 0, 4});  // answered later, from here
    EXPECT_EQ(readRecord(client), QByteArray("first"));
    delegate_->queueCMAFFragment({QByteArray("second"), 0, 0, 1, 1});
    EXPECT_EQ(readRecord(client), QByteArray("second"));
    EXPECT_FALSE(client.waitForClose(200));
}

// Each request tells the host which record the response sent last, so the host can give
// every reader its own place in the stream; an empty answer (the host will have no more) ends
// the body instead of going out as an empty record followed at once by the next request.
TEST_F(Spiegel, RequestsNameTheLastRecordAndAnEmptyAnswerEndsTheBody)
{
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    ASSERT_TRUE(client.sendRequest("GET", "/spiegel?chunked=true"));
    ASSERT_TRUE(client.readHead());
    delegate_->queueCMAFFragment({QByteArray("init and first"), 0, 0, 7, 5});
    EXPECT_EQ(readRecord(client), QByteArray("init and first"));
    delegate_->queueCMAFFragment({QByteArray("second"), 0, 0, 8, 0});
    EXPECT_EQ(readRecord(client), QByteArray("second"));
    delegate_->queueCMAFFragment({QByteArray(), 0, 0, 0, 0});
    EXPECT_TRUE(client.readExactly(1, 1000).isEmpty());  // no empty record
    EXPECT_TRUE(client.waitForClose());
    EXPECT_EQ(delegate_->cmafReadsAfter(), (std::vector<int64_t>{0, 7, 8}));
}

// A television that reads the plain form asks again after every record: each request
// continues after the record its last one carried (the initial segment once, then each
// fragment); when the stream ends it starts over.
TEST_F(Spiegel, PlainRequestsOfATelevisionContinueWhereItsLastOneEnded)
{
    const auto plainGet = [this] {
        HttpTestClient client;
        if (!client.connectTo(port_) || !client.sendRequest("GET", "/spiegel") || !client.readHead())
            return QByteArray();
        const QByteArray record = readRecord(client);
        return client.waitForClose() ? record : QByteArray("not closed");
    };
    delegate_->queueCMAFFragment({QByteArray("init and first"), 0, 0, 7, 5});
    EXPECT_EQ(plainGet(), QByteArray("init and first"));
    delegate_->queueCMAFFragment({QByteArray("second"), 0, 0, 8, 0});
    EXPECT_EQ(plainGet(), QByteArray("second"));

    delegate_->queueCMAFFragment({QByteArray("third"), 0, 0, 9, 0});
    EXPECT_EQ(plainGet(), QByteArray("third"));
    // The stream ends while the television waits; its next request starts the next stream.
    HttpTestClient waiting;
    ASSERT_TRUE(waiting.connectTo(port_));
    ASSERT_TRUE(waiting.sendRequest("GET", "/spiegel"));
    ASSERT_TRUE(waiting.readHead());
    delegate_->queueCMAFFragment({QByteArray(), 0, 0, 0, 0});
    EXPECT_TRUE(waiting.waitForClose());
    delegate_->queueCMAFFragment({QByteArray("next stream"), 0, 0, 1, 5});
    EXPECT_EQ(plainGet(), QByteArray("next stream"));
    EXPECT_EQ(delegate_->cmafReadsAfter(), (std::vector<int64_t>{0, 7, 8, 9, 0}));
}

TEST(CMAFReaderPositions, ATelevisionAwayForLongOrBackAtTheStartBeginsAgain)
{
    orv::FakeClock clock;
    orv::ScopedClock installed(clock);
    ORNXCMAFReaderPositions places;
    const QString tv = QStringLiteral("192.168.1.20"), other = QStringLiteral("192.168.1.21");
    places.didHandOut(tv, 40, true);
    places.didHandOut(tv, 42, false);
    places.didHandOut(tv, 41, false);  // an overlapping request's older record
    places.didHandOut(other, 5, true);
    EXPECT_EQ(places.positionOf(tv), 42);
    EXPECT_EQ(places.positionOf(other), 5);
    places.didHandOut(tv, 1, true);  // a new stream, numbered from 1 again
    EXPECT_EQ(places.positionOf(tv), 1);
    clock.advance(ORNXCMAFReaderPositions::kForgetAfterNs);
    places.didHandOut(other, 6, false);
    clock.advance(1);
    EXPECT_EQ(places.positionOf(tv), 0);
    EXPECT_EQ(places.positionOf(other), 6);
}

TEST_F(Spiegel, HostWithoutFragmentsEndsTheRequest)
{
    auto bare = std::make_shared<OrvantideDelegate>();
    sdk_->setDelegate(bare);
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    ASSERT_TRUE(client.sendRequest("GET", "/spiegel?chunked=true"));
    ASSERT_TRUE(client.readHead());
    EXPECT_TRUE(client.waitForClose());
}

}  // namespace
