// Helpers of the cipher tests: hex text and reproducible random bytes.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace cipher_test {

using Bytes = std::vector<uint8_t>;

// Hex text to bytes; spaces are skipped.
inline Bytes Hex(const std::string& text) {
    Bytes out;
    int high = -1;
    for (char ch : text) {
        int v;
        if (ch >= '0' && ch <= '9')
            v = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            v = ch - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(uint8_t(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline std::string ToHex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

// The same bytes on every run and platform for one seed.
inline Bytes RandomBytes(uint32_t seed, size_t n) {
    std::mt19937 gen(seed);
    Bytes out(n);
    for (auto& b : out)
        b = uint8_t(gen() >> 24);
    return out;
}

} // namespace cipher_test
