// Text helpers over 8-bit text: bounded copies, compares, case, tokens,
// lengths, hex, scanners, device ids, tables, copy-out and wildcards.
#include "common/base/strings.h"

#include <cstring>

#include "common/base/core.h"
#include "common/base/strings_internal.h"

using namespace strings_detail;

int StrCopyA(char* dst, uint32_t capacity, const char* src) { return Copy(dst, capacity, src); }

int StrAppendA(char* dst, uint32_t capacity, const char* text) {
    return Append(dst, capacity, text);
}

// ---------------------------------------------------------------------------
// Compares

int StrCompareNoCaseA(const char* a, const char* b) { return CompareNoCase(a, b); }

int StrCompareA(const char* a, const char* b) {
    const int d = CompareDifference(a, b);
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

namespace {
// n - m as an int, held to the int range so that huge lengths cannot flip
// the sign.
int LengthDifference(uint32_t n, uint32_t m) {
    const int64_t d = static_cast<int64_t>(n) - static_cast<int64_t>(m);
    if (d > INT32_MAX) return INT32_MAX;
    if (d < INT32_MIN) return INT32_MIN;
    return static_cast<int>(d);
}

int CompareRanges(const void* p, uint32_t n, const void* q, uint32_t m, bool fold) {
    if (!p) n = 0;
    if (!q) m = 0;
    if (n == 0 && m == 0) return 0;
    if (n == 0) return -1;
    if (m == 0) return 1;
    const uint8_t* a = static_cast<const uint8_t*>(p);
    const uint8_t* b = static_cast<const uint8_t*>(q);
    const uint32_t k = n < m ? n : m;
    for (uint32_t i = 0; i < k; ++i) {
        const bool equal = fold ? FoldUpper(a[i]) == FoldUpper(b[i]) : a[i] == b[i];
        if (!equal) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    }
    return LengthDifference(n, m);
}
} // namespace

int MemCompare(const void* p, uint32_t n, const void* q, uint32_t m) {
    return CompareRanges(p, n, q, m, false);
}

int MemCompareNoCase(const void* p, uint32_t n, const void* q, uint32_t m) {
    return CompareRanges(p, n, q, m, true);
}

// ---------------------------------------------------------------------------
// Case, tokens and lengths

char* StrToLowerA(char* text, uint32_t n) { return FoldCase(text, n, false); }
char* StrToUpperA(char* text, uint32_t n) { return FoldCase(text, n, true); }

char* StrTokenize(char* text, const char* delimiters, char** cursor) {
    if (!cursor || !delimiters) return nullptr;
    if (!text && !*cursor) return nullptr;
    uint32_t set[8] = {};
    for (const unsigned char* d = reinterpret_cast<const unsigned char*>(delimiters); *d; ++d) {
        set[*d >> 5] |= 1u << (*d & 31);
    }
    set[0] |= 1u; // the NUL always ends a token
    auto isDelimiter = [&set](unsigned char c) { return (set[c >> 5] >> (c & 31)) & 1u; };

    unsigned char* p = reinterpret_cast<unsigned char*>(text ? text : *cursor);
    while (*p && isDelimiter(*p))
        ++p;
    unsigned char* token = p;
    while (!isDelimiter(*p))
        ++p;
    if (*p) {
        *p = 0;
        *cursor = reinterpret_cast<char*>(p + 1);
    } else {
        *cursor = reinterpret_cast<char*>(p);
    }
    return p == token ? nullptr : reinterpret_cast<char*>(token);
}

uint32_t StrLengthA(const char* text) { return Length(text); }
uint32_t StrLengthBoundedA(const char* text, uint32_t max) { return LengthBounded(text, max); }

// ---------------------------------------------------------------------------
// Hex

void HexEncodeUpper(const void* data, uint32_t n, char* out) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < n; ++i) {
        out[2 * i] = kHexDigits[p[i] >> 4];
        out[2 * i + 1] = kHexDigits[p[i] & 0x0F];
    }
    out[2 * n] = '\0';
}

void HexEncodeUpperTrimmed(const void* data, uint32_t n, char* out) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t skip = 0;
    while (skip < n && p[skip] == 0)
        ++skip;
    HexEncodeUpper(p + skip, n - skip, out);
}

ResultCode HexEncodeA(const void* data, uint32_t n, char* out, uint32_t* size) {
    return HexEncode(data, n, out, size);
}

ResultCode HexDecodeA(const char* text, int32_t n, void* out, uint32_t* count) {
    return HexDecode(text, n, out, count);
}

uint32_t HexDecodeLenient(const char* text, void* out) {
    if (!text || !out) return 0;
    uint8_t* q = static_cast<uint8_t*>(out);
    uint32_t written = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (p[0]) {
        const uint32_t hi = HexNibbleLenient(p[0]);
        if (!p[1]) {
            q[written++] = static_cast<uint8_t>(hi << 4);
            break;
        }
        q[written++] = static_cast<uint8_t>((hi << 4) | HexNibbleLenient(p[1]));
        p += 2;
    }
    return written;
}

uint32_t HexNibbleLenient(uint32_t c) {
    const uint32_t v = DigitValue(c);
    return v > 15 ? 0 : v;
}

uint32_t HexDigitValue(uint32_t c) { return DigitValue(c); }

int HexIsValidA(const char* text, int32_t n) { return HexIsValid(text, n); }

// ---------------------------------------------------------------------------
// Scanners

const char* StrSkipBlanksA(const char* text) { return SkipBlanks(text); }
const char* StrFindAnyA(const char* text, const char* set) { return FindAny(text, set); }
uint32_t StrLineLengthA(const char* text) { return LineLength(text); }

// ---------------------------------------------------------------------------
// Device ids

namespace {
// Finds "vid_" or "pid_" from `from`; null unless 4 characters follow it.
const char* FindMarker(const char* from, const char* marker) {
    const char* at = std::strstr(from, marker);
    if (!at || LengthBounded(at, 8) < 8) return nullptr;
    return at;
}

uint32_t DecodeFourLenient(const char* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 4) | HexNibbleLenient(static_cast<unsigned char>(p[i]));
    return v;
}
} // namespace

int StrParseVidPid(const char* path, uint32_t* id) {
    if (!path || !path[0] || !id) return 0;
    char buf[260];
    StrCopyA(buf, sizeof buf, path);
    StrToLowerA(buf, sizeof buf);
    const char* vid = FindMarker(buf, "vid_");
    if (!vid) return 0;
    const char* pid = FindMarker(vid + 4, "pid_");
    if (!pid) return 0;
    *id = (DecodeFourLenient(vid + 4) << 16) | DecodeFourLenient(pid + 4);
    return 1;
}

// ---------------------------------------------------------------------------
// Tables

const char* TableIdToText(int32_t id, const IdTextRow* table) {
    if (!table) return nullptr;
    for (; table->text[0]; ++table) {
        if (table->id == id) return table->text;
    }
    return nullptr;
}

int32_t TableTextToId(const char* text, const IdTextRow* table) {
    if (!text || !table) return -1;
    for (; table->text[0]; ++table) {
        // Row texts are at most 32 bytes; a text that runs on is not equal.
        if (std::strncmp(table->text, text, sizeof table->text) == 0 &&
            (LengthBounded(table->text, sizeof table->text) < sizeof table->text ||
             text[sizeof table->text] == '\0')) {
            return table->id;
        }
    }
    return -1;
}

namespace {
bool IsPairEnd(const IdPairRow* row) { return row->a == -1 && row->b == -1; }
} // namespace

int32_t TablePairForward(int32_t a, const IdPairRow* table) {
    if (!table) return -1;
    for (; !IsPairEnd(table); ++table) {
        if (table->a == a) return table->b;
    }
    return -1;
}

int32_t TablePairBackward(int32_t b, const IdPairRow* table) {
    if (!table) return -1;
    for (; !IsPairEnd(table); ++table) {
        if (table->b == b) return table->a;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Copy-out

ResultCode StrCopyOut(const char* text, char* dst, uint32_t* size) {
    return BufCopyOutString(text, StrLengthA(text), dst, size);
}

// ---------------------------------------------------------------------------
// Wildcards

namespace {
struct Pattern {
    const unsigned char* p;
    uint32_t m;
    bool fold;

    uint32_t Fold(uint32_t c) const { return fold ? FoldLower(c) : c; }

    // Does the element at i (not a star) match c? *next := the index after it.
    bool Element(uint32_t i, uint32_t c, uint32_t* next) const {
        const uint32_t pc = p[i];
        if (pc == '?') {
            *next = i + 1;
            return true;
        }
        if (pc == '\\') {
            // A last backslash stands for itself.
            if (i + 1 >= m) {
                *next = i + 1;
                return Fold('\\') == Fold(c);
            }
            *next = i + 2;
            return Fold(p[i + 1]) == Fold(c);
        }
        if (pc == '[') return Set(i + 1, c, next);
        *next = i + 1;
        return Fold(pc) == Fold(c);
    }

    // A set starting after its '['; it ends at ']' or at the pattern's end.
    bool Set(uint32_t i, uint32_t c, uint32_t* next) const {
        bool negate = false;
        if (i < m && p[i] == '^') {
            negate = true;
            ++i;
        }
        bool member = false;
        const uint32_t fc = Fold(c);
        while (i < m && p[i] != ']') {
            if (p[i] == '\\' && i + 1 < m) {
                if (p[i + 1] == c) member = true; // exact, also when folding
                i += 2;
            } else if (i + 2 < m && p[i + 1] == '-' && p[i + 2] != ']') {
                uint32_t lo = Fold(p[i]);
                uint32_t hi = Fold(p[i + 2]);
                if (lo > hi) {
                    const uint32_t t = lo;
                    lo = hi;
                    hi = t;
                }
                if (fc >= lo && fc <= hi) member = true;
                i += 3;
            } else {
                if (Fold(p[i]) == fc) member = true;
                ++i;
            }
        }
        *next = i < m ? i + 1 : m;
        return member != negate;
    }
};
} // namespace

// The rest of the pattern after a star always needs at least one character
// (only stars match nothing), so trying each later text offset for the star
// can be done by remembering the last star alone: a later star supersedes
// every choice made for an earlier one. This gives the same answers as
// trying all offsets recursively, without the exponential time that patterns
// such as "*a*a*a*b" cost that way.
int StrWildcardMatchN(const char* pattern, uint32_t patternLength, const char* text,
                      uint32_t textLength, int foldCase) {
    if (!pattern || !text) return 0;
    const Pattern pat{reinterpret_cast<const unsigned char*>(pattern), patternLength,
                      foldCase != 0};
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    const uint32_t m = patternLength;
    const uint32_t n = textLength;

    uint32_t i = 0, j = 0;
    bool haveStar = false;
    uint32_t starNext = 0, starText = 0; // pattern after the star, text it resumes at
    for (;;) {
        if (i < m && pat.p[i] == '*') {
            while (i < m && pat.p[i] == '*')
                ++i;
            if (i == m) return 1; // a last star takes the rest of the text
            haveStar = true;
            starNext = i;
            starText = j;
            continue;
        }
        if (j == n) {
            while (i < m && pat.p[i] == '*')
                ++i;
            if (i == m) return 1;
            // Pattern characters are left that each need a text character:
            // no later star offset can help either.
            return 0;
        }
        uint32_t next = 0;
        if (i < m && pat.Element(i, t[j], &next)) {
            i = next;
            ++j;
            continue;
        }
        if (!haveStar) return 0;
        // Let the last star take one more character and retry from there.
        ++starText;
        if (starText >= n) return 0;
        i = starNext;
        j = starText;
    }
}

int StrWildcardMatch(const char* pattern, const char* text, int foldCase) {
    if (!pattern || !text) return 0;
    return StrWildcardMatchN(pattern, StrLengthA(pattern), text, StrLengthA(text), foldCase);
}
