// Shared by the benchmarks: the engine's clock, advanced by the benchmark
// itself so physics and timers step the same in every frame measured, and
// medians, which keep a shared machine's stalls out of the figures.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace benchclock {

using Clock = std::chrono::steady_clock;

inline uint32_t gTicks = 1000;
inline uint32_t ticks() { return gTicks; }
inline void sleepTicks(uint32_t ms) { gTicks += ms; }

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

}  // namespace benchclock
