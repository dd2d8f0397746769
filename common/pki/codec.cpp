// Base64, base64url, base58 and base32.
#include "common/pki/codec.h"

#include <cstring>

#include "common/base/core.h"

const char kBase64Alphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kBase64UrlAlphabet[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

namespace {

const char kBase58Alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
const char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

struct Table {
    uint8_t v[256];
};

constexpr Table MakeTable(const char* alphabet, uint32_t count, bool textMarks) {
    Table t{};
    for (uint32_t i = 0; i < 256; ++i)
        t.v[i] = B64_INVALID;
    if (textMarks) {
        t.v[static_cast<uint8_t>('=')] = B64_PAD;
        t.v[static_cast<uint8_t>('\t')] = B64_SPACE;
        t.v[static_cast<uint8_t>('\n')] = B64_SPACE;
        t.v[static_cast<uint8_t>('\r')] = B64_SPACE;
        t.v[static_cast<uint8_t>(' ')] = B64_SPACE;
    }
    for (uint32_t i = 0; i < count; ++i)
        t.v[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
    return t;
}

constexpr Table kB64 =
    MakeTable("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", 64, true);
constexpr Table kB64Url =
    MakeTable("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 64, true);
constexpr Table kB32 = MakeTable("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 32, false);

// The decoding tables of the two alphabets with each value shifted into its
// place in a 24-bit group, and bit 31 set for everything outside the
// alphabet: a group of four characters is then four look-ups and one test.
struct ShiftedTables {
    uint32_t t[4][256];
};

constexpr ShiftedTables MakeShifted(const Table& table) {
    ShiftedTables s{};
    for (uint32_t k = 0; k < 4; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t v = table.v[i];
            s.t[k][i] = v < 64 ? v << (18 - 6 * k) : 0x80000000u;
        }
    }
    return s;
}

// Two characters per 12 bits for the two alphabets, so that each group of
// three bytes is two look-ups.
struct PairTable {
    char c[4096][2];
};

constexpr PairTable MakePairs(const char* alphabet) {
    PairTable p{};
    for (uint32_t i = 0; i < 4096; ++i) {
        p.c[i][0] = alphabet[i >> 6];
        p.c[i][1] = alphabet[i & 63];
    }
    return p;
}

constexpr PairTable kB64Pairs =
    MakePairs("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
constexpr PairTable kB64UrlPairs =
    MakePairs("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");

constexpr ShiftedTables kB64Shifted = MakeShifted(kB64);
constexpr ShiftedTables kB64UrlShifted = MakeShifted(kB64Url);

} // namespace

extern const uint8_t kBase64DecodeTable[256] = {
#define R(i) kB64.v[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i)                                                                                     \
    R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R
};
extern const uint8_t kBase64UrlDecodeTable[256] = {
#define R(i) kB64Url.v[i]
    R64(0), R64(64), R64(128), R64(192)
#undef R
#undef R8
#undef R64
};

uint32_t Base64EncodeAlphabet(const uint8_t* data, uint32_t length, const char* alphabet, int pad,
                              char* out, uint32_t capacity) {
    if (!data || !out || !alphabet || length == 0 || capacity == 0) return 0;
    out[0] = 0;
    // 64-bit arithmetic: ((length + 2) / 3) * 4 + 1 passes 32 bits for
    // lengths above about 3 GiB.
    const uint64_t needed = (static_cast<uint64_t>(length) + 2) / 3 * 4 + 1;
    if (needed > capacity) return 0;
    const uint8_t* p = data;
    char* o = out;
    uint32_t n = length;
    const PairTable* pairs = alphabet == kBase64Alphabet      ? &kB64Pairs
                             : alphabet == kBase64UrlAlphabet ? &kB64UrlPairs
                                                              : nullptr;
    if (pairs) {
        for (; n >= 3; p += 3, o += 4, n -= 3) {
            const uint32_t v =
                static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
            std::memcpy(o, pairs->c[v >> 12], 2);
            std::memcpy(o + 2, pairs->c[v & 0xFFF], 2);
        }
    }
    for (; n >= 3; p += 3, o += 4, n -= 3) {
        const uint32_t v =
            static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        o[0] = alphabet[v >> 18];
        o[1] = alphabet[(v >> 12) & 63];
        o[2] = alphabet[(v >> 6) & 63];
        o[3] = alphabet[v & 63];
    }
    if (n == 1) {
        *o++ = alphabet[p[0] >> 2];
        *o++ = alphabet[(p[0] & 3) << 4];
        if (pad) {
            *o++ = '=';
            *o++ = '=';
        }
    } else if (n == 2) {
        *o++ = alphabet[p[0] >> 2];
        *o++ = alphabet[((p[0] & 3) << 4) | (p[1] >> 4)];
        *o++ = alphabet[(p[1] & 15) << 2];
        if (pad) *o++ = '=';
    }
    *o = 0;
    return static_cast<uint32_t>(o - out);
}

uint32_t Base64Encode(const uint8_t* data, uint32_t length, char* out, uint32_t capacity) {
    return Base64EncodeAlphabet(data, length, kBase64Alphabet, 1, out, capacity);
}

uint32_t Base64UrlEncode(const uint8_t* data, uint32_t length, int pad, char* out,
                         uint32_t capacity) {
    return Base64EncodeAlphabet(data, length, kBase64UrlAlphabet, pad, out, capacity);
}

uint32_t Base64DecodeTable(const char* text, uint32_t length, uint8_t* out, uint32_t capacity,
                           const uint8_t* table, int strict) {
    if (!text || !out || !table || length == 0) return 0;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(text);
    uint32_t pads = 0, have = 0, written = 0, acc = 0;
    uint32_t i = 0;
    // Fast path for the two alphabets: whole groups of four alphabet
    // characters up to the first other byte.
    const ShiftedTables* shifted = table == kBase64DecodeTable      ? &kB64Shifted
                                   : table == kBase64UrlDecodeTable ? &kB64UrlShifted
                                                                    : nullptr;
    if (shifted) {
        const uint32_t groups = length / 4 < capacity / 3 ? length / 4 : capacity / 3;
        const uint32_t* t0 = shifted->t[0];
        const uint32_t* t1 = shifted->t[1];
        const uint32_t* t2 = shifted->t[2];
        const uint32_t* t3 = shifted->t[3];
        uint8_t* o = out;
        const uint8_t* p = in;
        for (uint32_t g = 0; g < groups; ++g, p += 4, o += 3) {
            const uint32_t v = t0[p[0]] | t1[p[1]] | t2[p[2]] | t3[p[3]];
            if (v & 0x80000000u) break;
            o[0] = static_cast<uint8_t>(v >> 16);
            o[1] = static_cast<uint8_t>(v >> 8);
            o[2] = static_cast<uint8_t>(v);
        }
        written = static_cast<uint32_t>(o - out);
        i = static_cast<uint32_t>(p - in);
    }
    for (; i < length; ++i) {
        const uint8_t ch = in[i];
        if (ch == 0 && i + 1 == length && !strict) continue;
        const uint8_t v = table[ch];
        if (v == B64_PAD) {
            ++pads;
            continue;
        }
        if (v == B64_SPACE || v == B64_INVALID) {
            if (strict) return 0;
            continue;
        }
        if (pads && strict) return 0;
        acc = acc << 6 | v;
        if (++have == 4) {
            if (capacity - written < 3) return 0;
            out[written] = static_cast<uint8_t>(acc >> 16);
            out[written + 1] = static_cast<uint8_t>(acc >> 8);
            out[written + 2] = static_cast<uint8_t>(acc);
            written += 3;
            have = 0;
            acc = 0;
        }
    }
    if (have == 0) return written;
    if (have == 1) return 0;
    if (strict && table == kBase64DecodeTable && have + pads != 4) return 0;
    if (capacity - written < have - 1) return 0;
    // The gathered sextets, left-aligned in 24 bits.
    acc <<= 6 * (4 - have);
    out[written++] = static_cast<uint8_t>(acc >> 16);
    if (have == 3) out[written++] = static_cast<uint8_t>(acc >> 8);
    return written;
}

namespace {

uint32_t StrictCapacity(uint32_t length) {
    const uint64_t c = (static_cast<uint64_t>(length) + 3) / 4 * 3;
    return c > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(c);
}

} // namespace

uint32_t Base64Decode(const char* text, uint32_t length, uint8_t* out) {
    return Base64DecodeTable(text, length, out, StrictCapacity(length), kBase64DecodeTable, 1);
}

uint32_t Base64UrlDecode(const char* text, uint32_t length, uint8_t* out) {
    return Base64DecodeTable(text, length, out, StrictCapacity(length), kBase64UrlDecodeTable, 1);
}

ResultCode Base58Encode(const uint8_t* data, uint32_t length, char* out, uint32_t* outLength) {
    if (!data || !out || !outLength || length == 0) return RESULT_INVALID_ARGUMENT;
    uint32_t zeros = 0;
    while (zeros < length && data[zeros] == 0)
        ++zeros;
    const uint64_t n64 = static_cast<uint64_t>(length - zeros) * 138 / 100;
    if (n64 + zeros + 2 > 0xFFFFFFFFu) return RESULT_BAD_LENGTH;
    const uint32_t n = static_cast<uint32_t>(n64);
    uint8_t* digits = nullptr;
    if (MemAlloc(reinterpret_cast<void**>(&digits), nullptr, n + 1) != 0)
        return RESULT_OUT_OF_MEMORY;
    // digits[] holds base-58 digits, least significant last; high marks the
    // lowest position written so far.
    uint32_t high = n;
    for (uint32_t i = zeros; i < length; ++i) {
        uint32_t carry = data[i];
        uint32_t j = n;
        for (;; --j) {
            if (carry == 0 && j < high) break;
            carry += 256u * digits[j];
            digits[j] = static_cast<uint8_t>(carry % 58);
            carry /= 58;
            if (j == 0) break;
        }
        high = j;
    }
    uint32_t skip = 0;
    while (skip <= n && digits[skip] == 0)
        ++skip;
    if (*outLength < n + zeros + 2) {
        MemFree(&digits);
        return RESULT_BUFFER_TOO_SMALL;
    }
    uint32_t at = 0;
    for (; at < zeros; ++at)
        out[at] = '1';
    for (uint32_t j = skip; j <= n; ++j)
        out[at++] = kBase58Alphabet[digits[j]];
    out[at] = 0;
    *outLength = at + 1;
    MemFree(&digits);
    return RESULT_OK;
}

ResultCode Base32Encode(const uint8_t* data, uint32_t length, char* out, uint32_t* outLength) {
    if (!data || !outLength || length == 0) return RESULT_INVALID_ARGUMENT;
    const uint64_t needed64 = (static_cast<uint64_t>(length) + 4) / 5 * 8 + 1;
    if (needed64 > 0xFFFFFFFFu) return RESULT_BAD_LENGTH;
    const uint32_t needed = static_cast<uint32_t>(needed64);
    if (!out) {
        *outLength = needed;
        return RESULT_OK;
    }
    if (*outLength < needed) {
        *outLength = needed;
        return RESULT_BUFFER_TOO_SMALL;
    }
    static const uint32_t kPadsForRest[5] = {0, 6, 4, 3, 1};
    uint32_t at = 0;
    for (uint32_t i = 0; i < length; i += 5) {
        uint8_t group[5] = {0, 0, 0, 0, 0};
        const uint32_t take = length - i < 5 ? length - i : 5;
        std::memcpy(group, data + i, take);
        const uint64_t v =
            static_cast<uint64_t>(group[0]) << 32 | static_cast<uint64_t>(group[1]) << 24 |
            static_cast<uint64_t>(group[2]) << 16 | static_cast<uint64_t>(group[3]) << 8 | group[4];
        for (uint32_t k = 0; k < 8; ++k)
            out[at + k] = kBase32Alphabet[(v >> (35 - 5 * k)) & 31];
        const uint32_t pads = take < 5 ? kPadsForRest[take] : 0;
        for (uint32_t k = 8 - pads; k < 8; ++k)
            out[at + k] = '=';
        at += 8;
    }
    out[at] = 0;
    *outLength = at + 1;
    return RESULT_OK;
}

ResultCode Base32Decode(const char* text, uint8_t* out, uint32_t* outLength) {
    if (!text || !text[0] || !outLength) return RESULT_INVALID_ARGUMENT;
    size_t chars = std::strlen(text);
    while (chars > 0 && text[chars - 1] == '=')
        --chars;
    if (chars == 0) return RESULT_INVALID_ARGUMENT;
    const uint64_t needed64 = (static_cast<uint64_t>(chars) + 7) / 8 * 5;
    if (needed64 > 0xFFFFFFFFu) return RESULT_BAD_LENGTH;
    const uint32_t needed = static_cast<uint32_t>(needed64);
    if (!out) {
        *outLength = needed;
        return RESULT_OK;
    }
    uint32_t acc = 0, bits = 0, written = 0;
    for (size_t i = 0; i < chars; ++i) {
        const uint8_t v = kB32.v[static_cast<uint8_t>(text[i])];
        if (v == B64_INVALID) return RESULT_BAD_DATA;
        acc = (acc << 5 | v) & 0xFFFF;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            if (written >= *outLength) {
                *outLength = needed;
                return RESULT_BUFFER_TOO_SMALL;
            }
            out[written++] = static_cast<uint8_t>(acc >> bits);
        }
    }
    if (written == 0) return RESULT_BAD_DATA;
    *outLength = written;
    return RESULT_OK;
}
