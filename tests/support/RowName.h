// Names the rows of a parameterised test table for gtest and CTest: the row's number, then the
// words of what PrintTo prints of it joined by '_' ("bytes=900-" in row 3 is "3_bytes_900").
// Without a name a row is only its number.
//
//   INSTANTIATE_TEST_SUITE_P(Table, Suite, ::testing::Values(...), testing_support::RowName());
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace testing_support {

struct RowName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const
    {
        std::string name = std::to_string(info.index);
        bool inWord = false;
        for (const char c : ::testing::PrintToString(info.param)) {
            const bool letterOrDigit = std::isalnum(static_cast<unsigned char>(c)) != 0;
            if (letterOrDigit && !inWord) name += '_';
            if (letterOrDigit) name += c;
            inWord = letterOrDigit;
        }
        return name;
    }
};

}  // namespace testing_support
