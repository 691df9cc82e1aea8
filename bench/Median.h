// The middle of a set of figures, as the benchmarks report their runs.
#pragma once

#include <algorithm>
#include <vector>

namespace bench {

// The upper middle for an even count; 0 for none.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace bench
