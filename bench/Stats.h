#pragma once
// Order statistics of a sample: the median and nearest-rank percentiles.
#include <algorithm>
#include <cmath>
#include <vector>

namespace pellorin::bench {

// The p-th percentile (0 < p <= 100) by the nearest-rank rule; 0 for none.
inline double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

inline double Median(const std::vector<double>& values) { return Percentile(values, 50); }

}  // namespace pellorin::bench
