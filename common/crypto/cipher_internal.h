// Byte-order helpers and the wipe guard shared by the cipher cores.
#pragma once

#include <cstdint>

#include "common/base/core.h"

namespace cipher_detail {

inline uint32_t LoadBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline uint64_t LoadBe64(const uint8_t* p) {
    return (uint64_t(LoadBe32(p)) << 32) | LoadBe32(p + 4);
}
inline void StoreBe64(uint8_t* p, uint64_t v) {
    StoreBe32(p, uint32_t(v >> 32));
    StoreBe32(p + 4, uint32_t(v));
}
inline uint16_t LoadLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void StoreLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline uint32_t Rotl32(uint32_t v, unsigned n) { return (v << n) | (v >> ((32 - n) & 31)); }

// Whether a 256-entry byte table (an S-box) is a permutation of 0-255: a
// typo in such a table still gives a cipher, just not the standard one.
constexpr bool IsPermutation(const uint8_t (&table)[256]) {
    bool seen[256] = {};
    for (int i = 0; i < 256; ++i) {
        if (seen[table[i]]) return false;
        seen[table[i]] = true;
    }
    return true;
}

// Wipes an object of the stack when the scope ends, on every return path.
template <class T> class WipeOnExit {
public:
    explicit WipeOnExit(T& object) : object_(object) {}
    ~WipeOnExit() { MemSecureZero(&object_, sizeof(T)); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    T& object_;
};

} // namespace cipher_detail
