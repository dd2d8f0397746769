// The timing harness of the benchmark programs that compare our code with
// OpenSSL's in the same process: both sides run in alternating rounds of the
// same number of calls and each keeps its best round, so that other load on
// the machine distorts the ratios as little as possible.
#pragma once

#include <chrono>

namespace bench {

template <class Fn> double Seconds(Fn fn, int calls) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Calls per round so that a round of fn takes about roundSeconds.
template <class Fn> int Calibrate(Fn fn, double roundSeconds) {
    int calls = 1;
    while (Seconds(fn, calls) < roundSeconds && calls < (1 << 24))
        calls *= 2;
    return calls;
}

struct BestRounds {
    int calls;         // calls per round
    double oursSecs;   // our best round
    double theirsSecs; // OpenSSL's best round
};

template <class Ours, class Theirs>
BestRounds Compare(Ours ours, Theirs theirs, int rounds, double roundSeconds) {
    BestRounds best{Calibrate(ours, roundSeconds), 1e30, 1e30};
    for (int r = 0; r < rounds; ++r) {
        const double a = Seconds(ours, best.calls);
        const double b = Seconds(theirs, best.calls);
        if (a < best.oursSecs) best.oursSecs = a;
        if (b < best.theirsSecs) best.theirsSecs = b;
    }
    return best;
}

} // namespace bench
