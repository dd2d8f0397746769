// The timing harness of the benchmark programs: each side runs in
// alternating rounds of the same number of calls and keeps its best round,
// so that other load on the machine distorts the comparison as little as
// possible.
#pragma once

#include <chrono>

// Seconds that calls calls of fn take.
template <class Fn> double BenchSeconds(Fn fn, int calls) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
        fn();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The number of calls (a power of two) that makes a round of about
// roundSeconds.
template <class Fn> int BenchCalibrate(Fn fn, double roundSeconds, int maxCalls) {
    int calls = 1;
    while (BenchSeconds(fn, calls) < roundSeconds && calls < maxCalls)
        calls *= 2;
    return calls;
}

struct BenchBest {
    int calls;     // calls per round
    double ours;   // seconds of our best round
    double theirs; // seconds of the other side's best round
};

// rounds alternating rounds of each side, calibrated on ours.
template <class Ours, class Theirs>
BenchBest BenchCompare(Ours ours, Theirs theirs, int rounds, double roundSeconds, int maxCalls) {
    BenchBest best{BenchCalibrate(ours, roundSeconds, maxCalls), 1e30, 1e30};
    for (int r = 0; r < rounds; ++r) {
        const double a = BenchSeconds(ours, best.calls);
        const double b = BenchSeconds(theirs, best.calls);
        if (a < best.ours) best.ours = a;
        if (b < best.theirs) best.theirs = b;
    }
    return best;
}
