// The clock and the median the benchmarks share.
#pragma once
#include <windows.h>
#include <algorithm>
#include <vector>

namespace vzbench {

// The performance counter's ticks.
inline long long ticks() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

// Milliseconds on the performance counter.
inline double now_ms() {
    static const LARGE_INTEGER f = [] {
        LARGE_INTEGER v;
        QueryPerformanceFrequency(&v);
        return v;
    }();
    return ticks() * 1000.0 / f.QuadPart;
}

// The median of a run's figures (the upper one of an even count).
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace vzbench
