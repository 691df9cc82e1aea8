// The "Range" header table, parsed against a 1,000-byte body.
#include <gtest/gtest.h>

#include "server/http/ORNXHTTPByteRanges.h"
#include "support/RowName.h"

namespace {

struct RangeCase {
    const char* header;
    std::vector<ORNXHTTPByteRange> expected;  // empty: the whole body is sent
};

void PrintTo(const RangeCase& c, std::ostream* os)
{
    *os << '"' << c.header << '"';
}

class ByteRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ByteRanges, ParseAgainstAThousandBytes)
{
    EXPECT_EQ(ORNXHTTPByteRanges::parseRangeRequest(QString::fromLatin1(GetParam().header), 1000),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ByteRanges,
    ::testing::Values(RangeCase{"bytes=5", {{5, 1}}},  // "N" alone: that one byte
                      RangeCase{"bytes=-100", {{900, 100}}}, RangeCase{"bytes=0-", {{0, 1000}}},
                      RangeCase{"bytes=900-", {{900, 100}}}, RangeCase{"bytes=10-19", {{10, 10}}},
                      RangeCase{"BYTES = 10-19 ", {{10, 10}}},
                      RangeCase{"bytes=20-29, 0-9", {{0, 10}, {20, 10}}},  // sorted by start
                      RangeCase{"bytes=0-10,5-20", {}},                    // overlapping
                      RangeCase{"bytes=900-1000", {}},                     // past the last byte
                      RangeCase{"bytes=1000", {}}, RangeCase{"bytes=-1001", {}}, RangeCase{"bytes=-0", {}},
                      RangeCase{"bytes=20-10", {}}, RangeCase{"bytes=a-b", {}}, RangeCase{"bytes=+5-9", {}},
                      RangeCase{"bytes=", {}}, RangeCase{"bytes=0-9,", {}}, RangeCase{"items=0-10", {}},
                      RangeCase{"0-10", {}}, RangeCase{"bytes=99999999999999999999-", {}}),
    testing_support::RowName());

TEST(ByteRangesEndless, ARangeOnAnEndlessBodyCoversAllButTheLastValue)
{
    const uint64_t endless = std::numeric_limits<uint64_t>::max();
    const auto ranges = ORNXHTTPByteRanges::parseRangeRequest(QStringLiteral("bytes=0-"), endless);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].length, endless);
    EXPECT_EQ(ORNXHTTPByteRanges::rangeText(ranges[0]), QStringLiteral("0-18446744073709551614"));
}

}  // namespace
