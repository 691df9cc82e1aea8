#include "capture/MediaHelpers.h"

#include <cstring>
#include <new>

#include "capture/PixelBuffer.h"

MediaRect aspectFitRect(const MediaRect& source, const MediaRect& target, bool scaleUp)
{
    MediaRect result = source;
    if (source.width <= 0 || source.height <= 0 || target.width <= 0 || target.height <= 0) return result;
    const double s = source.width / source.height;
    const double t = target.width / target.height;
    if (s >= t) {
        if (source.width > target.width || scaleUp) {
            result.width = target.width;
            result.height = target.width / s;
        }
        result.x = target.x;
        result.y = target.y + (target.height - result.height) / 2;
    } else {
        if (source.height > target.height || scaleUp) {
            result.height = target.height;
            result.width = s * target.height;
        }
        result.x = target.x + (target.width - result.width) / 2;
        result.y = target.y;
    }
    return result;
}

std::unique_ptr<BitmapContext> createBitmapContext(int width, int height, bool hasAlpha)
{
    if (width <= 0 || height <= 0 || width > PixelBuffer::kMaxDimension ||
        height > PixelBuffer::kMaxDimension)
        return nullptr;
    auto context = std::make_unique<BitmapContext>();
    context->width = width;
    context->height = height;
    context->bytesPerRow = width * 4;
    context->hasAlpha = hasAlpha;
    const size_t size = size_t(context->bytesPerRow) * size_t(height);
    context->data.reset(new (std::nothrow) uint8_t[size]);
    if (!context->data) return nullptr;
    std::memset(context->data.get(), 0, size);  // transparent black
    return context;
}

std::unique_ptr<uint8_t[]> copyImagePixels(const PixelBuffer& image, bool hasAlpha)
{
    if (image.format() != PixelBuffer::Format::BGRA) return nullptr;
    auto context = createBitmapContext(image.width(), image.height(), hasAlpha);
    if (!context) return nullptr;
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* in = image.planeData(0) + size_t(y) * size_t(image.bytesPerRow(0));
        uint8_t* out = context->data.get() + size_t(y) * size_t(context->bytesPerRow);
        for (int x = 0; x < image.width(); ++x, in += 4, out += 4) {
            out[0] = hasAlpha ? in[3] : 0;  // alpha first, or a skipped byte
            out[1] = in[2];
            out[2] = in[1];
            out[3] = in[0];
        }
    }
    return std::move(context->data);
}

std::string base64EncodeBytes(const uint8_t* bytes, uint32_t length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    if (!bytes || length == 0) return out;
    out.reserve((size_t(length) + 2) / 3 * 4);
    for (uint32_t i = 0; i < length; i += 3) {
        const uint32_t remaining = length - i;
        uint32_t group = uint32_t(bytes[i]) << 16;
        if (remaining > 1) group |= uint32_t(bytes[i + 1]) << 8;
        if (remaining > 2) group |= bytes[i + 2];
        out.push_back(alphabet[(group >> 18) & 0x3F]);
        out.push_back(alphabet[(group >> 12) & 0x3F]);
        out.push_back(remaining > 1 ? alphabet[(group >> 6) & 0x3F] : '=');
        out.push_back(remaining > 2 ? alphabet[group & 0x3F] : '=');
    }
    return out;
}

namespace {
struct HostTimeBase {
    uint64_t numerator;
    uint64_t denominator;
};
// The host clock (Clock::monotonicNs) counts nanoseconds, so its time base is 1/1.
const HostTimeBase& hostTimeBase()
{
    static const HostTimeBase base{1, 1};
    return base;
}
constexpr int64_t kMicrosecondsPerSecond = 1'000'000;
constexpr uint64_t kNanosecondsPerSecond = 1'000'000'000;
}  // namespace

uint64_t hostTimeToNanoseconds(uint64_t hostTicks)
{
    const auto& base = hostTimeBase();
    return hostTicks * base.numerator / base.denominator;
}

MediaTimeval hostTimeToTimeval(uint64_t hostTicks)
{
    const uint64_t ns = hostTimeToNanoseconds(hostTicks);
    return MediaTimeval{int64_t(ns / kNanosecondsPerSecond), int32_t((ns % kNanosecondsPerSecond) / 1000)};
}

void timevalAddMicroseconds(MediaTimeval& time, int64_t microseconds)
{
    const int64_t sum = int64_t(time.microseconds) + microseconds;
    time.seconds += sum / kMicrosecondsPerSecond;  // truncates towards zero
    int64_t remainder = sum % kMicrosecondsPerSecond;
    if (remainder < 0) {
        time.seconds -= 1;
        remainder += kMicrosecondsPerSecond;
    }
    time.microseconds = int32_t(remainder);
}

int64_t timevalDiffMicroseconds(const MediaTimeval& a, const MediaTimeval& b)
{
    return (a.seconds - b.seconds) * kMicrosecondsPerSecond + a.microseconds - b.microseconds;
}
