#include <gtest/gtest.h>
#include <zlib.h>

#include <QRandomGenerator>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXGzipUtility.h"

namespace {

// Inflates a gzip stream (window bits 15 + 16 select the gzip wrapper).
std::optional<QByteArray> gunzip(const QByteArray& data)
{
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
    QByteArray out;
    char buffer[64 * 1024];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof(buffer);
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof(buffer) - stream.avail_out));
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END || stream.avail_in != 0) return std::nullopt;
    return out;
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (char& b : bytes) b = char(generator.bounded(256));
    return bytes;
}

TEST(ORNXGzipUtilityTest, CompressesAnySizeToAGzipStream)
{
    const QByteArray inputs[] = {
        QByteArray("x"),  // smaller than any gzip header and trailer
        QByteArray(13, 'a'),
        randomBytes(1),
        randomBytes(4096),  // incompressible: the output is larger than the input
        randomBytes(3 * 1024 * 1024),
        QByteArray(5 * 1024 * 1024, 'z'),
        QByteArray("line one\nline two\n").repeated(1000),
    };
    for (const QByteArray& input : inputs) {
        const auto compressed = ORNXGzipUtility::gzipData(input);
        ASSERT_TRUE(compressed.has_value()) << "size " << input.size();
        ASSERT_GE(compressed->size(), 18) << "gzip header and trailer";
        EXPECT_EQ(uchar(compressed->at(0)), 0x1f);
        EXPECT_EQ(uchar(compressed->at(1)), 0x8b);
        EXPECT_EQ(gunzip(*compressed), input) << "size " << input.size();
    }
}

TEST(ORNXGzipUtilityTest, RefusesEmptyData)
{
    EXPECT_EQ(ORNXGzipUtility::gzipData(QByteArray()), std::nullopt);
}

}  // namespace
