#include "ORNXCommon/ORNXGzipUtility.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "ORNXCommon/ORNXLog.h"

namespace {

constexpr char kOperation[] = "+[ORNXGzipUtility gzipData:]";
// 15 bits of window plus 16 selects the gzip wrapper instead of the zlib one.
constexpr int kGzipWindowBits = 15 + 16;
// zlib's default memory level: a good speed/size balance for text.
constexpr int kMemoryLevel = 8;
// zlib counts input and output in 32-bit units; larger blocks are fed in pieces of this size.
constexpr qsizetype kMaxChunk = 1 << 30;

// Each caller keeps its own log budget.
void logError(const QString& message, ORNXLogSite site = ORNXLogSite::current())
{
    ORNXLogClass("ORNXGzipUtility", message, false, site);
}

QString initErrorReason(int code)
{
    switch (code) {
        case Z_VERSION_ERROR:
            return QStringLiteral(
                "The version of zlib.h and the version of the library linked do not match.");
        case Z_MEM_ERROR:
            return QStringLiteral("Insufficient memory.");
        case Z_STREAM_ERROR:
            return QStringLiteral("Invalid parameter passed in to function.");
        default:
            return QStringLiteral("Unknown error code.");
    }
}

QString deflateErrorReason(int code)
{
    switch (code) {
        case Z_VERSION_ERROR:
            return QStringLiteral(
                "The version of zlib.h and the version of the library linked do not match.");
        case Z_BUF_ERROR:
            return QStringLiteral("Ran out of output buffer for writing compressed bytes.");
        case Z_MEM_ERROR:
            return QStringLiteral("Memory could not be allocated for processing.");
        case Z_DATA_ERROR:
            return QStringLiteral("The deflate data was invalid or incomplete.");
        case Z_STREAM_ERROR:
            return QStringLiteral("The stream state was inconsistent (e.g., next_in or next_out was NULL).");
        case Z_ERRNO:
            return QStringLiteral("Error occured while reading file.");
        default:
            return QStringLiteral("Unknown error code.");
    }
}

}  // namespace

std::optional<QByteArray> ORNXGzipUtility::gzipData(const QByteArray& data)
{
    if (data.isEmpty()) {
        logError(QStringLiteral("%1: Error: Can't compress an empty or null NSData object.")
                     .arg(QLatin1String(kOperation)));
        return std::nullopt;
    }

    z_stream stream{};
    int status = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                              Z_DEFAULT_STRATEGY);
    if (status != Z_OK) {
        logError(QStringLiteral("%1: deflateInit2() Error: \"%2\" Message: \"%3\"")
                     .arg(QLatin1String(kOperation), initErrorReason(status),
                          QString::fromUtf8(stream.msg ? stream.msg : "")));
        return std::nullopt;
    }

    // deflateBound gives the worst case, gzip wrapper included, for inputs that fit zlib's
    // counters; bigger inputs grow the buffer as they go.
    QByteArray out;
    const uLong bound =
        data.size() <= kMaxChunk ? deflateBound(&stream, uLong(data.size())) : uLong(kMaxChunk);
    out.resize(qsizetype(bound));
    qsizetype produced = 0;
    qsizetype consumed = 0;
    do {
        const qsizetype inChunk = std::min(kMaxChunk, data.size() - consumed);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData() + consumed));
        stream.avail_in = uInt(inChunk);
        const int flush = consumed + inChunk == data.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            if (produced == out.size()) out.resize(out.size() + std::max<qsizetype>(out.size() / 2, 64));
            const qsizetype room = std::min(kMaxChunk, out.size() - produced);
            stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
            stream.avail_out = uInt(room);
            status = deflate(&stream, flush);
            produced += room - qsizetype(stream.avail_out);
        } while (status == Z_OK && (stream.avail_in > 0 || flush == Z_FINISH));
        consumed += inChunk - qsizetype(stream.avail_in);
    } while (status == Z_OK && consumed < data.size());

    if (status != Z_STREAM_END) {
        logError(QStringLiteral("%1: zlib error while attempting compression: \"%2\" Message: \"%3\"")
                     .arg(QLatin1String(kOperation), deflateErrorReason(status),
                          QString::fromUtf8(stream.msg ? stream.msg : "")));
        deflateEnd(&stream);
        return std::nullopt;
    }
    deflateEnd(&stream);
    out.truncate(produced);
    ORNXLogClass("ORNXGzipUtility", QStringLiteral("%1: Compressed file from %2 KB to %3 KB")
                                        .arg(QLatin1String(kOperation))
                                        .arg(quint64(data.size()) / 1024)
                                        .arg(quint64(out.size()) / 1024));
    return out;
}
