// The fragment reader against moof boxes a hostile stream could hold.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtEndian>

#include "capture/CMAFBoxReader.h"

namespace {
QByteArray be32(uint32_t value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray box(const char* type, const QByteArray& body)
{
    return be32(uint32_t(8 + body.size())) + QByteArray(type, 4) + body;
}

// A traf of track 1 with a default sample duration of `defaultDuration`, a tfdt of 0 and
// the given trun boxes.
QByteArray traf(uint32_t defaultDuration, const QByteArray& truns)
{
    const QByteArray tfhd = box("tfhd", be32(0x08) + be32(1) + be32(defaultDuration));
    const QByteArray tfdt = box("tfdt", be32(0) + be32(0));
    return box("traf", tfhd + tfdt + truns);
}
}  // namespace

TEST(CMAFBoxReader, SampleCountsAreBoundByTheBoxBytes)
{
    // A count of 2^32-1 in an 8-byte trun body without per-sample fields, as many times as a
    // moof can hold: read at once, each standing for count × the default duration.
    const QByteArray hugeCount = box("trun", be32(0) + be32(0xFFFFFFFFu));
    QByteArray truns;
    const int copies = int((CMAFBoxReader::kMaxMoofSize - 200) / hugeCount.size());
    for (int i = 0; i < copies; ++i) truns += hugeCount;
    const QByteArray moof = box("moof", box("mfhd", be32(0) + be32(7)) + traf(1, truns));
    ASSERT_LE(size_t(moof.size()), CMAFBoxReader::kMaxMoofSize);
    CMAFBoxReader reader;
    reader.append(reinterpret_cast<const uint8_t*>(moof.constData()), size_t(moof.size()));
    EXPECT_EQ(reader.fragmentCount(), 7);
    EXPECT_EQ(reader.trackDuration(), int64_t(copies) * 0xFFFFFFFFll);

    // Per-sample fields the box does not hold: only the samples present count, then the
    // traf is left; a sum that would overflow stops at the largest value.
    struct Case {
        const char* name;
        QByteArray trun;
        uint32_t defaultDuration;
        int64_t duration;
    };
    for (const Case& c :
         {Case{"SizesMissing", box("trun", be32(0x200) + be32(0xFFFFFFFFu) + be32(100)), 5, 5},
          Case{"DurationsMissing", box("trun", be32(0x100) + be32(0xFFFFFFFFu) + be32(100) + be32(50)), 5,
               150},
          Case{"Overflow", box("trun", be32(0) + be32(0xFFFFFFFFu)).repeated(4), 0xFFFFFFFFu,
               std::numeric_limits<int64_t>::max()}}) {
        SCOPED_TRACE(c.name);
        const QByteArray fragment =
            box("moof", box("mfhd", be32(0) + be32(1)) + traf(c.defaultDuration, c.trun));
        CMAFBoxReader one;
        one.append(reinterpret_cast<const uint8_t*>(fragment.constData()), size_t(fragment.size()));
        EXPECT_EQ(one.trackDuration(), c.duration);
    }
}
