#pragma once

// The best wall time of several runs: the least disturbed by whatever else
// the machine does.
#include <algorithm>
#include <chrono>

namespace bench {

constexpr int RUNS = 5;

template <class Run>
double bestSeconds(Run&& run, int runs = RUNS) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

}  // namespace bench
