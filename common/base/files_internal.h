// Private to the file helpers: the parts shared by the 8-bit and UTF-16 forms.
#pragma once

#include <cstdint>

#include "common/base/files.h"
#include "common/base/result.h"

// DirNormalizeA and DirNormalizeW over either character type.
template <class C> ResultCode DirNormalizeT(const C* source, C* destination, uint32_t capacity) {
    if (!source || !destination || capacity == 0) return RESULT_INVALID_ARGUMENT;
    // An empty folder has no last character to look at.
    if (source[0] == 0) return RESULT_INVALID_ARGUMENT;
    uint32_t length = 0;
    while (source[length] != 0) {
        // Longer than any capacity: cannot fit.
        if (length >= capacity) return RESULT_BUFFER_TOO_SMALL;
        ++length;
    }
    const C last = source[length - 1];
    const bool endsWithSeparator = PathIsSeparator(last);
    const uint64_t needed = uint64_t(length) + (endsWithSeparator ? 0 : 1) + 1;
    if (needed > capacity) return RESULT_BUFFER_TOO_SMALL;
    // Forward copy: source and destination may be the same text.
    for (uint32_t i = 0; i < length; ++i) {
        destination[i] = source[i] == C('/') ? C('\\') : source[i];
    }
    if (!endsWithSeparator) destination[length++] = C('\\');
    destination[length] = 0;
    return RESULT_OK;
}
