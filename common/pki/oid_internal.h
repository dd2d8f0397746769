// OID text encoding shared by the converter and the named-OID table, which
// computes its DER forms when it is compiled.
#pragma once

#include <cstdint>

#include "common/pki/oid.h"

namespace oid_internal {

// Appends v in base 128 (most significant group first) at out[*at]; false
// when it would pass limit.
constexpr bool PutBase128(uint64_t v, uint8_t* out, uint32_t* at, uint32_t limit) {
    uint32_t groups = 1;
    while (groups < 10 && (v >> (7 * groups)) != 0)
        ++groups;
    if (*at + groups > limit) return false;
    for (uint32_t i = 0; i < groups; ++i) {
        const uint32_t shift = 7 * (groups - 1 - i);
        out[*at + i] = static_cast<uint8_t>(((v >> shift) & 0x7F) | (i + 1 < groups ? 0x80 : 0));
    }
    *at += groups;
    return true;
}

// Dotted text to 06 LL content in out (OID_DER_MAX_SIZE bytes); false for
// anything that is not a well-formed OID of 32-bit arcs.
constexpr bool EncodeText(const char* text, uint8_t* out, uint32_t* size) {
    uint32_t length = 0;
    while (text[length] != 0) {
        if (++length > OID_TEXT_MAX) return false;
    }
    uint32_t arcs = 0, first = 0, at = 2;
    uint32_t i = 0;
    while (i < length) {
        uint64_t arc = 0;
        uint32_t digits = 0;
        while (i < length && text[i] >= '0' && text[i] <= '9') {
            arc = arc * 10 + static_cast<uint32_t>(text[i] - '0');
            if (arc > 0xFFFFFFFFu) return false;
            ++i;
            ++digits;
        }
        // Each arc is a decimal number followed by a dot or the end.
        if (digits == 0) return false;
        if (i < length) {
            if (text[i] != '.' || i + 1 == length) return false;
            ++i;
        }
        if (arcs == 0) {
            if (arc > 2) return false;
            first = static_cast<uint32_t>(arc);
        } else if (arcs == 1) {
            if (first < 2 && arc >= 40) return false;
            if (!PutBase128(40ull * first + arc, out, &at, OID_DER_MAX_SIZE)) return false;
        } else if (!PutBase128(arc, out, &at, OID_DER_MAX_SIZE)) {
            return false;
        }
        ++arcs;
    }
    if (arcs < 2) return false;
    out[0] = 0x06;
    out[1] = static_cast<uint8_t>(at - 2);
    *size = at;
    return true;
}

} // namespace oid_internal
