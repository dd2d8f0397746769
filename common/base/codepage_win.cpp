// Conversions between the ANSI code page, UTF-16 and the named code pages,
// over the system's MultiByteToWideChar and WideCharToMultiByte with no flags
// (invalid input is replaced as the system does, not refused).
#include "common/base/strings.h"

#include <windows.h>

#include "common/base/core.h"
#include "common/base/strings_internal.h"

namespace {

int ClampCapacity(uint32_t capacity) {
    return capacity > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(capacity);
}

// The last error of a failed conversion; a conversion that failed without
// one is still a failure.
ResultCode LastConversionError() { return ResultFromError(GetLastError()); }

struct NamedCodePage {
    uint32_t codePage;
    const char* name;
};

const NamedCodePage kNamedCodePages[] = {
    {54936, "GB18030"},
    {950, "CP950"},
    {65001, "UTF-8"},
};

} // namespace

// A size query whose conversion fails returns the system's error and leaves
// *count alone, rather than reporting success with a count of 0 that the
// caller would then allocate. A buffer of capacity 0 cannot take the NUL, so
// it is refused as too small instead of being taken for a size query.
ResultCode StrAnsiToWide(const char* text, wchar_t* wbuf, uint32_t* count) {
    if (!count) return RESULT_INVALID_ARGUMENT;
    if (wbuf && *count == 0) return ERROR_INSUFFICIENT_BUFFER;
    const int capacity = wbuf ? ClampCapacity(*count) : 0;
    const int units = MultiByteToWideChar(CP_ACP, 0, text, -1, wbuf, capacity);
    if (units <= 0) return LastConversionError();
    *count = static_cast<uint32_t>(units);
    return RESULT_OK;
}

ResultCode StrWideToAnsi(const wchar_t* wtext, char* buf, uint32_t* count) {
    if (!count) return RESULT_INVALID_ARGUMENT;
    if (buf && *count == 0) return ERROR_INSUFFICIENT_BUFFER;
    const int capacity = buf ? ClampCapacity(*count) : 0;
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wtext, -1, buf, capacity, nullptr, nullptr);
    if (bytes <= 0) return LastConversionError();
    *count = static_cast<uint32_t>(bytes);
    return RESULT_OK;
}

const char* CodePageName(uint32_t codePage) {
    if (codePage == 0) return "";
    for (const NamedCodePage& row : kNamedCodePages) {
        if (row.codePage == codePage) return row.name;
    }
    return nullptr;
}

// The default-character arguments stay null: code pages 54936 and 65001
// refuse the call with error 87 when they are given.
ResultCode StrWideToCodePage(const wchar_t* wtext, uint32_t codePage, char* out, uint32_t* size) {
    if (!wtext || !wtext[0] || !CodePageName(codePage) || !size) return RESULT_INVALID_ARGUMENT;
    if (out && static_cast<int32_t>(*size) < 0) return RESULT_INVALID_ARGUMENT;
    const int capacity = out ? static_cast<int>(*size) : 0;
    *size = 0;
    // With a buffer of capacity 0 the system would only report the size
    // needed; that is a buffer too small, not a conversion done.
    int bytes = 0;
    DWORD error = ERROR_INSUFFICIENT_BUFFER;
    if (!out || capacity > 0) {
        bytes = WideCharToMultiByte(codePage, 0, wtext, -1, out, capacity, nullptr, nullptr);
        error = bytes > 0 ? 0 : GetLastError();
    }
    if (bytes > 0) {
        *size = static_cast<uint32_t>(bytes);
        return RESULT_OK;
    }
    if (error != ERROR_INSUFFICIENT_BUFFER) return RESULT_BAD_DATA;
    const int needed = WideCharToMultiByte(codePage, 0, wtext, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return RESULT_BAD_DATA;
    *size = static_cast<uint32_t>(needed);
    return RESULT_BUFFER_TOO_SMALL;
}

ResultCode StrCodePageToWide(const char* text, uint32_t codePage, wchar_t* wout, uint32_t* count) {
    if (!text || !text[0] || !CodePageName(codePage) || !count) return RESULT_INVALID_ARGUMENT;
    if (wout && static_cast<int32_t>(*count) < 0) return RESULT_INVALID_ARGUMENT;
    const int capacity = wout ? static_cast<int>(*count) : 0;
    *count = 0;
    int units = 0;
    DWORD error = ERROR_INSUFFICIENT_BUFFER;
    if (!wout || capacity > 0) {
        units = MultiByteToWideChar(codePage, 0, text, -1, wout, capacity);
        error = units > 0 ? 0 : GetLastError();
    }
    if (units > 0) {
        *count = static_cast<uint32_t>(units);
        return RESULT_OK;
    }
    if (error != ERROR_INSUFFICIENT_BUFFER) return RESULT_BAD_DATA;
    const int needed = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (needed <= 0) return RESULT_BAD_DATA;
    *count = static_cast<uint32_t>(needed);
    return RESULT_BUFFER_TOO_SMALL;
}

ResultCode StrConvertCodePage(const char* text, uint32_t from, uint32_t to, char* out,
                              uint32_t* size) {
    if (!text || !text[0] || !CodePageName(from) || !CodePageName(to) || !size) {
        return RESULT_INVALID_ARGUMENT;
    }
    if (from == to) return BufCopyOut(text, StrLengthA(text) + 1, out, size);

    uint32_t units = 0;
    ResultCode rc = StrCodePageToWide(text, from, nullptr, &units);
    if (rc != RESULT_OK) return rc;
    if (units > 0x7FFFFFFFu / sizeof(wchar_t)) return RESULT_OUT_OF_MEMORY;
    wchar_t* wide = nullptr;
    if (MemAlloc(reinterpret_cast<void**>(&wide), nullptr, units * sizeof(wchar_t)) != RESULT_OK) {
        return RESULT_OUT_OF_MEMORY;
    }
    rc = StrCodePageToWide(text, from, wide, &units);
    if (rc == RESULT_OK) rc = StrWideToCodePage(wide, to, out, size);
    MemFree(&wide);
    return rc;
}

// ---------------------------------------------------------------------------
// Allocating conversions

namespace {

// Longest text (in units) whose block size still fits 32 bits.
constexpr uint32_t kMaxAllocUnits = 0x3FFFFFFEu;

} // namespace

ResultCode StrAllocWide(const char* text, uint32_t codePage, wchar_t** out, uint32_t* units) {
    *out = nullptr;
    // The count of the whole text with its NUL.
    const int count = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (count <= 0) return LastConversionError();
    if (static_cast<uint32_t>(count) > kMaxAllocUnits) return RESULT_INVALID_ARGUMENT;
    const uint32_t capacity = static_cast<uint32_t>(count) + 1;
    wchar_t* block = nullptr;
    if (MemAlloc(reinterpret_cast<void**>(&block), nullptr, capacity * sizeof(wchar_t)) !=
        RESULT_OK) {
        return RESULT_OUT_OF_MEMORY;
    }
    const int written =
        MultiByteToWideChar(codePage, 0, text, -1, block, static_cast<int>(capacity));
    if (written <= 0) {
        const ResultCode rc = LastConversionError();
        MemFree(&block);
        return rc;
    }
    *out = block;
    if (units) *units = static_cast<uint32_t>(written);
    return RESULT_OK;
}

ResultCode StrAllocNarrow(const wchar_t* text, uint32_t codePage, char** out, uint32_t* bytes) {
    *out = nullptr;
    const int count = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (count <= 0) return LastConversionError();
    if (static_cast<uint32_t>(count) >= 0xFFFFFFFFu) return RESULT_INVALID_ARGUMENT;
    const uint32_t capacity = static_cast<uint32_t>(count) + 1;
    char* block = nullptr;
    if (MemAlloc(reinterpret_cast<void**>(&block), nullptr, capacity) != RESULT_OK) {
        return RESULT_OUT_OF_MEMORY;
    }
    const int written = WideCharToMultiByte(codePage, 0, text, -1, block,
                                            static_cast<int>(capacity), nullptr, nullptr);
    if (written <= 0) {
        const ResultCode rc = LastConversionError();
        MemFree(&block);
        return rc;
    }
    *out = block;
    if (bytes) *bytes = static_cast<uint32_t>(written);
    return RESULT_OK;
}

int WideToMultiByteAlloc(const wchar_t* text, uint32_t codePage, char** out) {
    if (!out) return 0;
    *out = nullptr;
    if (!text || !*text) return 0;
    return StrAllocNarrow(text, codePage, out, nullptr) == RESULT_OK ? 1 : 0;
}

int MultiByteToWideAlloc(const char* text, uint32_t codePage, wchar_t** out) {
    if (!out) return 0;
    *out = nullptr;
    if (!text || !*text) return 0;
    return StrAllocWide(text, codePage, out, nullptr) == RESULT_OK ? 1 : 0;
}

uint32_t AllocWideFromAnsi(const char* text, wchar_t** out) {
    if (!out) return 0;
    *out = nullptr;
    uint32_t units = 0;
    if (!text || StrAllocWide(text, CP_ACP, out, &units) != RESULT_OK) return 0;
    return units;
}

uint32_t AllocAnsiFromWide(const wchar_t* text, char** out) {
    if (!out) return 0;
    *out = nullptr;
    uint32_t bytes = 0;
    if (!text || StrAllocNarrow(text, CP_ACP, out, &bytes) != RESULT_OK) return 0;
    return bytes;
}

// ---------------------------------------------------------------------------
// The formatter's conversions for text of the other width: the ANSI page.

uint32_t StrFmtNarrow(const wchar_t* text, uint32_t n, char* out, uint32_t capacity) {
    if (n == 0 || n > 0x7FFFFFFFu || (out && capacity == 0)) return 0;
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(n), out,
                                          out ? ClampCapacity(capacity) : 0, nullptr, nullptr);
    return bytes > 0 ? static_cast<uint32_t>(bytes) : 0;
}

uint32_t StrFmtWiden(const char* text, uint32_t n, wchar_t* out, uint32_t capacity) {
    if (n == 0 || n > 0x7FFFFFFFu || (out && capacity == 0)) return 0;
    const int units = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), out,
                                          out ? ClampCapacity(capacity) : 0);
    return units > 0 ? static_cast<uint32_t>(units) : 0;
}
