// Shared by the PFX and PKCS#8 fuzz targets: inputs that carry a large
// INTEGER of three or four content octets (an iteration count the parser
// would honour up to its limit) are skipped, so that every input stays within
// the fuzzer's time limit. Counts up to 4096 still reach the derivations.
#pragma once

#include <cstddef>
#include <cstdint>

inline bool FuzzHasLargeCount(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 2 < size; ++i) {
        if (data[i] != 0x02 || (data[i + 1] != 3 && data[i + 1] != 4)) continue;
        const size_t n = data[i + 1];
        if (i + 2 + n > size) continue;
        uint32_t v = 0;
        for (size_t k = 0; k < n; ++k)
            v = v << 8 | data[i + 2 + k];
        if (v > 4096 && v != 65537) return true;
    }
    return false;
}
