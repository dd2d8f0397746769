// Helpers of the cipher tests: hex text (shared with the digest tests) and
// reproducible random bytes.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/crypto/digest_test_support.h"

namespace cipher_test {

using ::Bytes;
using ::ToHex;

// Hex text to bytes; spaces are skipped.
inline Bytes Hex(const std::string& text) { return FromHex(text); }

// The same bytes on every run and platform for one seed.
inline Bytes RandomBytes(uint32_t seed, size_t n) {
    std::mt19937 gen(seed);
    Bytes out(n);
    for (auto& b : out)
        b = uint8_t(gen() >> 24);
    return out;
}

} // namespace cipher_test
