// Reference colours with the full-range BT.709 Y, U and V every capture road must hand its
// encoder for them.
#pragma once
#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <ostream>
#include <string>

namespace capture_test {

struct Bt709Colour {
    const char* name;
    uint8_t r, g, b;
    int y, u, v;
};

inline constexpr Bt709Colour kBlack{"Black", 0, 0, 0, 0, 128, 128};
inline constexpr Bt709Colour kWhite{"White", 255, 255, 255, 255, 128, 128};
inline constexpr Bt709Colour kGrey{"Grey", 128, 128, 128, 128, 128, 128};
inline constexpr Bt709Colour kRed{"Red", 255, 0, 0, 54, 99, 255};
inline constexpr Bt709Colour kGreen{"Green", 0, 255, 0, 182, 30, 12};
inline constexpr Bt709Colour kBlue{"Blue", 0, 0, 255, 18, 255, 116};

// "#rrggbb", as X11 and GTK take a colour.
inline QString hexOf(const Bt709Colour& c)
{
    return QString::asprintf("#%02x%02x%02x", c.r, c.g, c.b);
}

inline void PrintTo(const Bt709Colour& c, std::ostream* os)
{
    *os << c.name;
}

// The test name of a table row: the colour's name.
inline std::string colourName(const ::testing::TestParamInfo<Bt709Colour>& info)
{
    return info.param.name;
}

}  // namespace capture_test
