#include "capture/NV12Converter.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ORNXCommon/ORNXLog.h"

namespace {

// Fixed-point precision of the colour factors: 15 fractional bits keep every factor inside a
// signed 16-bit lane (what SSE2's multiply-add takes) and the rounding error far below one step.
constexpr int kShift = 15;
constexpr int kOne = 1 << kShift;
// BT.709 luma weights of red and blue; green is the rest.
constexpr double kKr = 0.2126;
constexpr double kKb = 0.0722;

constexpr int fixed(double v)
{
    return int(v * kOne + (v < 0 ? -0.5 : 0.5));
}
// Full range: Y = Kr R + Kg G + Kb B, Cb = (B - Y) / (2 (1 - Kb)), Cr = (R - Y) / (2 (1 - Kr)).
// The green factor of each row is derived so that luma of white is exactly 255 and chroma of
// any grey exactly 128.
constexpr int kYR = fixed(kKr);
constexpr int kYB = fixed(kKb);
constexpr int kYG = kOne - kYR - kYB;
constexpr int kUB = kOne / 2;
constexpr int kUR = fixed(-kKr / (2 * (1 - kKb)));
constexpr int kUG = -kUB - kUR;
constexpr int kVR = kOne / 2;
constexpr int kVB = fixed(-kKb / (2 * (1 - kKr)));
constexpr int kVG = -kVR - kVB;
// Chroma is computed from the sum of four pixels: two more bits to shift out.
constexpr int kChromaShift = kShift + 2;
// The neutral chroma value, and half a step for rounding, at the chroma sums' scale.
constexpr int kChromaOffset = (128 << kChromaShift) + (1 << (kChromaShift - 1));
constexpr int kLumaRounding = 1 << (kShift - 1);

inline uint8_t lumaOf(const uint8_t* bgra)
{
    return uint8_t((kYB * bgra[0] + kYG * bgra[1] + kYR * bgra[2] + kLumaRounding) >> kShift);
}

inline uint8_t chromaOf(int b, int g, int r, int fb, int fg, int fr)
{
    return uint8_t(std::clamp((fb * b + fg * g + fr * r + kChromaOffset) >> kChromaShift, 0, 255));
}

// Converts pixels [from, width) of a pair of rows (row 1 may be row 0 again for an odd last
// row; its luma is then written twice to the same place). An odd last column counts twice.
void convertTail(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* uv, int from,
                 int width)
{
    for (int x = from; x < width; x += 2) {
        const int x1 = std::min(x + 1, width - 1);
        const uint8_t* p[4] = {s0 + 4 * x, s0 + 4 * x1, s1 + 4 * x, s1 + 4 * x1};
        y0[x] = lumaOf(p[0]);
        y0[x1] = lumaOf(p[1]);
        y1[x] = lumaOf(p[2]);
        y1[x1] = lumaOf(p[3]);
        int b = 0, g = 0, r = 0;
        for (const uint8_t* px : p) {
            b += px[0];
            g += px[1];
            r += px[2];
        }
        uv[x] = chromaOf(b, g, r, kUB, kUG, kUR);
        uv[x + 1] = chromaOf(b, g, r, kVB, kVG, kVR);
    }
}

// Pixels per SIMD step: four 16-byte loads per row, one 16-byte store per output row.
constexpr int kBlockPixels = 16;

#if defined(__SSE2__)

inline __m128i factorPair(int low, int high)
{
    return _mm_set1_epi32(int(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16)));
}

// Splits four BGRA pixels into 16-bit lanes: (B, R) and (G, A) per pixel.
inline void split(const uint8_t* px, __m128i& br, __m128i& ga)
{
    const __m128i lowBytes = _mm_set1_epi32(0x00FF00FF);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
    br = _mm_and_si128(v, lowBytes);
    ga = _mm_and_si128(_mm_srli_epi32(v, 8), lowBytes);
}

// Sums each (B, R) or (G, A) lane pair of neighbouring pixels: 8 pixels in, 4 sums out.
inline __m128i sumPairs(__m128i a, __m128i b)
{
    const __m128 fa = _mm_castsi128_ps(a);
    const __m128 fb = _mm_castsi128_ps(b);
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_add_epi16(even, odd);
}

struct Factors {
    __m128i br;  // (blue, red) factor pair
    __m128i g0;  // (green, 0): alpha does not count
};

inline __m128i weigh(__m128i br, __m128i ga, const Factors& f)
{
    return _mm_add_epi32(_mm_madd_epi16(br, f.br), _mm_madd_epi16(ga, f.g0));
}

// Converts `blocks` blocks of 16 pixels of a row pair (see convertTail for row 1).
void convertBlocks(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* uv, int blocks)
{
    const Factors yF{factorPair(kYB, kYR), factorPair(kYG, 0)};
    const Factors uF{factorPair(kUB, kUR), factorPair(kUG, 0)};
    const Factors vF{factorPair(kVB, kVR), factorPair(kVG, 0)};
    const __m128i lumaRounding = _mm_set1_epi32(kLumaRounding);
    const __m128i chromaOffset = _mm_set1_epi32(kChromaOffset);
    auto luma = [&](const __m128i* br, const __m128i* ga) {
        __m128i y[4];
        for (int k = 0; k < 4; ++k)
            y[k] = _mm_srli_epi32(_mm_add_epi32(weigh(br[k], ga[k], yF), lumaRounding), kShift);
        return _mm_packus_epi16(_mm_packs_epi32(y[0], y[1]), _mm_packs_epi32(y[2], y[3]));
    };
    auto chroma = [&](__m128i br, __m128i ga, const Factors& f) {
        return _mm_srai_epi32(_mm_add_epi32(weigh(br, ga, f), chromaOffset), kChromaShift);
    };
    for (int i = 0; i < blocks; ++i) {
        __m128i br0[4], ga0[4], br1[4], ga1[4], br[4], ga[4];
        for (int k = 0; k < 4; ++k) {
            split(s0 + 16 * k, br0[k], ga0[k]);
            split(s1 + 16 * k, br1[k], ga1[k]);
            br[k] = _mm_add_epi16(br0[k], br1[k]);
            ga[k] = _mm_add_epi16(ga0[k], ga1[k]);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y0), luma(br0, ga0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y1), luma(br1, ga1));
        // Sums of the eight 2 x 2 blocks: (B, R) and (G, A) lanes, blocks 0-3 then 4-7.
        const __m128i brLow = sumPairs(br[0], br[1]), brHigh = sumPairs(br[2], br[3]);
        const __m128i gaLow = sumPairs(ga[0], ga[1]), gaHigh = sumPairs(ga[2], ga[3]);
        const __m128i u = _mm_packs_epi32(chroma(brLow, gaLow, uF), chroma(brHigh, gaHigh, uF));
        const __m128i v = _mm_packs_epi32(chroma(brLow, gaLow, vF), chroma(brHigh, gaHigh, vF));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(uv),
                         _mm_packus_epi16(_mm_unpacklo_epi16(u, v), _mm_unpackhi_epi16(u, v)));
        s0 += 4 * kBlockPixels;
        s1 += 4 * kBlockPixels;
        y0 += kBlockPixels;
        y1 += kBlockPixels;
        uv += kBlockPixels;
    }
}
#endif

}  // namespace

std::shared_ptr<PixelBuffer> NV12Converter::createYUVPixelBufferFrom(const PixelBuffer& source)
{
    auto destination = PixelBuffer::create(PixelBuffer::Format::NV12, source.width(), source.height());
    if (!destination) {
        ORNXLog(this, QStringLiteral("ERROR: cannot create a %1 x %2 NV12 pixel buffer")
                          .arg(source.width())
                          .arg(source.height()));
        return nullptr;
    }
    return convert(source, *destination) ? destination : nullptr;
}

bool NV12Converter::convert(const PixelBuffer& source, PixelBuffer& destination)
{
    if (source.height() != destination.height()) return refuse(source, destination);
    return convertRows(source, 0, destination);
}

bool NV12Converter::refuse(const PixelBuffer& source, const PixelBuffer& destination)
{
    ORNXLog(this, QStringLiteral("ERROR: cannot convert a %1 x %2 picture into a %3 x %4 NV12 buffer")
                      .arg(source.width())
                      .arg(source.height())
                      .arg(destination.width())
                      .arg(destination.height()));
    return false;
}

bool NV12Converter::convertRows(const PixelBuffer& source, int firstRow, PixelBuffer& destination)
{
    if (source.format() != PixelBuffer::Format::BGRA || destination.format() != PixelBuffer::Format::NV12 ||
        source.width() != destination.width() || firstRow < 0 || firstRow % 2 != 0 ||
        destination.height() > source.height() - firstRow ||
        (firstRow + destination.height() != source.height() && destination.height() % 2 != 0) ||
        !source.planeData(0) || !destination.planeData(0) || !destination.planeData(1))
        return refuse(source, destination);
    const int w = source.width();
    const int h = destination.height();
    const size_t srcStride = size_t(source.bytesPerRow(0));
    const size_t lumaStride = size_t(destination.bytesPerRow(0));
    const size_t chromaStride = size_t(destination.bytesPerRow(1));
    const uint8_t* src = source.planeData(0) + size_t(firstRow) * srcStride;
    uint8_t* luma = destination.planeData(0);
    uint8_t* chroma = destination.planeData(1);
#if defined(__SSE2__)
    const int blocks = w / kBlockPixels;
#else
    const int blocks = 0;
#endif
    for (int row = 0; row < h; row += 2) {
        const int row1 = std::min(row + 1, h - 1);  // an odd last row pairs with itself
        const uint8_t* s0 = src + size_t(row) * srcStride;
        const uint8_t* s1 = src + size_t(row1) * srcStride;
        uint8_t* y0 = luma + size_t(row) * lumaStride;
        uint8_t* y1 = luma + size_t(row1) * lumaStride;
        uint8_t* uv = chroma + size_t(row / 2) * chromaStride;
#if defined(__SSE2__)
        convertBlocks(s0, s1, y0, y1, uv, blocks);
#endif
        convertTail(s0, s1, y0, y1, uv, blocks * kBlockPixels, w);
    }
    return true;
}
