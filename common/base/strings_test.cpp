// Text helpers over 8-bit text: bounded copy, append and format, compares,
// case, tokens, lengths, hex, scanners, device ids, tables and wildcards.
#include "common/base/strings.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// A buffer primed with the sentinel, to see what a function left alone.
struct Primed {
    std::vector<char> bytes;
    explicit Primed(size_t n) : bytes(n, static_cast<char>(kSentinel)) {}
    char* data() { return bytes.data(); }
    bool Untouched(size_t from = 0) const {
        for (size_t i = from; i < bytes.size(); ++i) {
            if (static_cast<uint8_t>(bytes[i]) != kSentinel) return false;
        }
        return true;
    }
};

// ---------------------------------------------------------------------------
// Bounded copy and append

TEST(StrCopyA, CopiesOrCutsAndAlwaysTerminates) {
    struct Row {
        const char* src;
        uint32_t capacity;
        int result;
        const char* want;
    } rows[] = {
        {"abcdef", 4, 0, "abc"},    // cut to capacity - 1 and reported as cut
        {"abcdef", 7, 1, "abcdef"}, // exactly fits with its NUL
        {"abcdef", 6, 0, "abcde"},  // one short: the NUL needs the last byte
        {"", 1, 1, ""},             // empty text into the smallest buffer
        {"a", 1, 0, ""},            // no room for any character
    };
    for (const Row& r : rows) {
        Primed dst(16);
        EXPECT_EQ(StrCopyA(dst.data(), r.capacity, r.src), r.result) << r.src << " " << r.capacity;
        EXPECT_STREQ(dst.data(), r.want);
        EXPECT_TRUE(dst.Untouched(r.capacity)) << "wrote past the capacity";
    }
}

TEST(StrCopyA, RefusalsLeaveDestinationUntouched) {
    Primed dst(8);
    EXPECT_EQ(StrCopyA(nullptr, 8, "a"), 0);
    EXPECT_EQ(StrCopyA(dst.data(), 8, nullptr), 0);
    EXPECT_EQ(StrCopyA(dst.data(), 0, "a"), 0);
    EXPECT_TRUE(dst.Untouched());
}

TEST(StrAppendA, AppendsWhatFits) {
    struct Row {
        const char* start;
        uint32_t capacity;
        const char* text;
        int result;
        const char* want;
    } rows[] = {
        {"abc", 6, "def", 0, "abcde"},  // cut: two of three characters fit
        {"abc", 7, "def", 1, "abcdef"}, // all fits exactly
        {"abcde", 6, "", 1, "abcde"},   // empty text on a full buffer: 1, untouched
        {"", 4, "xyz", 1, "xyz"},       // into an empty buffer
        {"abcde", 6, "x", 0, "abcde"},  // full: nothing fits, cut
    };
    for (const Row& r : rows) {
        char dst[16];
        std::memset(dst, kSentinel, sizeof dst);
        std::strcpy(dst, r.start);
        EXPECT_EQ(StrAppendA(dst, r.capacity, r.text), r.result) << r.start << "+" << r.text;
        EXPECT_STREQ(dst, r.want);
        for (uint32_t i = r.capacity; i < sizeof dst; ++i)
            EXPECT_EQ(uint8_t(dst[i]), kSentinel) << i;
    }
}

TEST(StrAppendA, DestinationWithoutNulInCapacityIsRefusedUnread) {
    // Exactly capacity bytes and no NUL: a strlen would run past the block
    // (AddressSanitizer reports it natively).
    std::vector<char> dst(4, 'x');
    EXPECT_EQ(StrAppendA(dst.data(), 4, "y"), 0);
    EXPECT_EQ(std::string(dst.data(), 4), "xxxx");
    // The empty text still returns 1, before the destination is looked at.
    EXPECT_EQ(StrAppendA(dst.data(), 4, ""), 1);
    EXPECT_EQ(StrAppendA(nullptr, 4, "y"), 0);
    EXPECT_EQ(StrAppendA(dst.data(), 4, nullptr), 0);
    EXPECT_EQ(StrAppendA(dst.data(), 0, "y"), 0);
    EXPECT_EQ(std::string(dst.data(), 4), "xxxx");
}

// ---------------------------------------------------------------------------
// Formatting

std::string Fmt(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    const int r = StrFormatVA(buf, sizeof buf, format, args);
    va_end(args);
    EXPECT_EQ(r, 1) << format;
    return buf;
}

std::string PointerDigits(uintptr_t v) {
    std::string s;
    for (int i = int(2 * sizeof(void*)) - 1; i >= 0; --i)
        s += "0123456789ABCDEF"[(v >> (4 * i)) & 15];
    return s;
}

TEST(StrFormatA, ConversionsFlagsWidthsAndSizes) {
    const char unterminated[3] = {'a', 'b', 'c'};
    struct Row {
        std::string got;
        std::string want;
    } rows[] = {
        // The formats the system itself uses.
        {Fmt("%s\\%s", "C:\\dir", "file"), "C:\\dir\\file"},
        {Fmt("%s /c del %s", "cmd.exe", "x.exe"), "cmd.exe /c del x.exe"},
        {Fmt("%04x%04x", 0x0409, 0x04b0), "040904b0"},
        {Fmt("%08X", 0xBEEFu), "0000BEEF"},
        {Fmt("%04u%02u%02u", 2024u, 3u, 9u), "20240309"},
        {Fmt("%d.%d.%d.%d", 6, 4, 0, 6), "6.4.0.6"},
        {Fmt("\\x%02X", 0x0A), "\\x0A"},
        {Fmt("%c \\", 'C'), "C \\"},
        // Integers.
        {Fmt("%d", INT32_MIN), "-2147483648"}, // the magnitude of INT_MIN does not overflow
        {Fmt("%i", -7), "-7"},
        {Fmt("%u", 0xFFFFFFFFu), "4294967295"},
        {Fmt("%x|%X", 0xabcdefu, 0xabcdefu), "abcdef|ABCDEF"},
        {Fmt("%o", 8u), "10"},
        {Fmt("%03d", -5), "-05"},     // zeros go after the sign
        {Fmt("%-5d|", 42), "42   |"}, // left-justified
        {Fmt("%+d %+d", 5, -5), "+5 -5"},
        {Fmt("% d", 5), " 5"},
        {Fmt("%+u", 5u), "5"},       // no sign for unsigned conversions
        {Fmt("%.3d", 7), "007"},     // precision is a minimum digit count
        {Fmt("%05.3d", 7), "  007"}, // with a precision the 0 flag is ignored
        {Fmt("%.0d|", 0), "|"},      // precision 0 prints no digits for 0
        {Fmt("%#x %#X %#x", 255u, 255u, 0u), "0xff 0XFF 0"},
        {Fmt("%#o", 8u), "010"},
        {Fmt("%*d|%-*d|", 5, 42, 4, 1), "   42|1   |"},
        {Fmt("%*d|", -4, 1), "1   |"}, // a negative '*' width left-justifies
        {Fmt("%.*d", -1, 7), "7"},     // a negative '*' precision counts as none
        {Fmt("%hd", 70000), "4464"},   // h reads a short
        {Fmt("%hhu", 257u), "1"},      // hh reads a char
        {Fmt("%ld", -123456L), "-123456"},
        {Fmt("%lu", 4000000000UL), "4000000000"},
        {Fmt("%lld", -1234567890123LL), "-1234567890123"},
        {Fmt("%I64d", -1234567890123LL), "-1234567890123"},
        {Fmt("%I64u", 0xFFFFFFFFFFFFFFFFULL), "18446744073709551615"},
        {Fmt("%llX", 0x123456789ABCDEFULL), "123456789ABCDEF"},
        {Fmt("%I32d", -3), "-3"},
        {Fmt("%zu", size_t(99)), "99"},
        {Fmt("%d %s", 1, "next"), "1 next"}, // a 64-bit read would misalign this
        {Fmt("%lld %d", 1LL, 2), "1 2"},
        // Text and characters.
        {Fmt("%s", static_cast<const char*>(nullptr)), "(null)"},
        {Fmt("%.3s", "abcdef"), "abc"},
        {Fmt("%.3s", unterminated), "abc"}, // never read past the precision
        {Fmt("%.*s", 2, "abcdef"), "ab"},
        {Fmt("%6s|%-4s|", "ab", "cd"), "    ab|cd  |"},
        {Fmt("%hs", "narrow"), "narrow"},
        {Fmt("%c%3c|%-3c|", 'x', 'y', 'z'), "x  y|z  |"},
        {Fmt("%c", 0x1E9), "\xE9"},    // the low byte of the argument
        {Fmt("%ls", L"wide"), "wide"}, // %ls is UTF-16 in any format
        {Fmt("%S", L"wide"), "wide"},  // in an 8-bit format %S is UTF-16
        {Fmt("%ws", L"wide"), "wide"},
        {Fmt("%5ls|", L"ab"), "   ab|"},
        {Fmt("%.2S", L"wide"), "wi"},
        {Fmt("%S", static_cast<const wchar_t*>(nullptr)), "(null)"},
        {Fmt("%C%lc", L'W', L'v'), "Wv"},
        // Percent, and a format ending inside a directive.
        {Fmt("100%%"), "100%"},
        {Fmt("end%"), "end%"},
        {Fmt("end%-0"), "end%-0"},
        {Fmt("%p", reinterpret_cast<void*>(uintptr_t(0x1234ABCD))), PointerDigits(0x1234ABCD)},
        {Fmt("%p", static_cast<void*>(nullptr)), PointerDigits(0)},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.got, r.want);
}

TEST(StrFormatA, UnknownConversionsFailTheCall) {
    // A conversion the formatter does not know takes an argument of unknown
    // size: the call fails at it rather than read the later arguments from
    // the wrong place (a double read as two ints would print its halves).
    int count = 0;
    auto fmt = [](const char* format, auto... args) {
        char buf[64];
        const int r = StrFormatA(buf, sizeof buf, format, args...);
        return std::make_pair(r, std::string(buf));
    };
    const std::pair<int, std::string> got[] = {
        fmt("%d|%f|%d", 1, 2.5, 3), fmt("%e %d", 2.5, 3),         fmt("%G", 2.5), fmt("%a", 2.5),
        fmt("<%5.2Lf>", 2.5L),      fmt("%d%n|%d", 1, &count, 2), fmt("%y|%5n|"),
    };
    const char* want[] = {"1|", "", "", "", "<", "1", ""};
    for (size_t i = 0; i < std::size(got); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].first, 0);
        EXPECT_EQ(got[i].second, want[i]);
    }
    EXPECT_EQ(count, 0); // nothing written through the argument list
}

#ifndef _WIN32
TEST(StrFormatA, WideTextIsUtf8Natively) {
    EXPECT_EQ(Fmt("%ls", L"\u00e9\u4e2d\U00020000"), "\xC3\xA9\xE4\xB8\xAD\xF0\xA0\x80\x80");
    EXPECT_EQ(Fmt("%ls", L"a\xD800z"), "a?z"); // a lone surrogate is not a character
}
#endif

TEST(StrFormatA, CutsAtCapacityAndAlwaysTerminates) {
    struct Row {
        uint32_t capacity;
        int result;
        const char* want;
    } rows[] = {
        {7, 1, "abc-42"}, // exactly capacity - 1 characters: fits, NUL last
        {6, 0, "abc-4"},  // one more than fits: cut
        {2, 0, "a"},
        {1, 0, ""}, // room for the NUL only
    };
    for (const Row& r : rows) {
        Primed dst(16);
        EXPECT_EQ(StrFormatA(dst.data(), r.capacity, "%s-%d", "abc", 42), r.result) << r.capacity;
        EXPECT_STREQ(dst.data(), r.want);
        EXPECT_EQ(dst.bytes[r.capacity - 1], '\0');
        EXPECT_TRUE(dst.Untouched(r.capacity));
    }
    // A huge width is cut at the capacity, not padded out first.
    Primed dst(16);
    EXPECT_EQ(StrFormatA(dst.data(), 8, "%2000000000d", 1), 0);
    EXPECT_STREQ(dst.data(), "       ");
    EXPECT_EQ(StrFormatA(dst.data(), 8, "%.2000000000d", 1), 0);
    EXPECT_STREQ(dst.data(), "0000000");
}

int CallFormatV(char* dst, uint32_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int r = StrFormatVA(dst, capacity, format, args);
    va_end(args);
    return r;
}

TEST(StrFormatA, RefusalsLeaveDestinationUntouched) {
    Primed dst(8);
    EXPECT_EQ(StrFormatA(nullptr, 8, "x"), 0);
    EXPECT_EQ(StrFormatA(dst.data(), 8, nullptr), 0);
    EXPECT_EQ(StrFormatA(dst.data(), 0, "x"), 0);
    EXPECT_EQ(StrFormatA(dst.data(), 0x80000000u, "x"), 0); // capacity above 0x7FFFFFFF
    EXPECT_EQ(CallFormatV(dst.data(), 0x80000000u, "x"), 0);
    EXPECT_EQ(CallFormatV(nullptr, 8, "x"), 0);
    EXPECT_EQ(StrFormatVA(dst.data(), 8, "x", nullptr), 0); // a null argument list
    EXPECT_TRUE(dst.Untouched());
    EXPECT_EQ(StrFormatA(dst.data(), 0x7FFFFFFFu, "ok"), 1); // the largest capacity allowed
    EXPECT_STREQ(dst.data(), "ok");
}

// ---------------------------------------------------------------------------
// Compares

TEST(StrCompare, NullIsEmptyAndBytesAreUnsigned) {
    struct Row {
        const char* a;
        const char* b;
        int noCase; // sign of StrCompareNoCaseA
        int exact;  // StrCompareA, exactly
    } rows[] = {
        {nullptr, "", 0, 0}, // a null pointer is the empty text
        {nullptr, nullptr, 0, 0}, {nullptr, "a", -1, -1},
        {"a", nullptr, 1, 1},     {"abc", "ABC", 0, 1}, // folding only in the no-case compare
        {"_", "A", -1, 1},                              // folds to lower case: '_' sorts before 'a'
        {"a", "c", -1, -1},                             // StrCompareA is -1, not the difference -2
        {"ab", "a", 1, 1},        {"\xE9", "a", 1, 1},  // 0xE9 is above 'a' as an unsigned byte
        {"\xC9", "\xE9", -1, -1},                       // no folding beyond ASCII
        {"[", "a", -1, -1},                             // '[' (0x5B) against folded 'a' (0x61)
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Sign(StrCompareNoCaseA(r.a, r.b)), r.noCase)
            << (r.a ? r.a : "null") << " " << (r.b ? r.b : "null");
        EXPECT_EQ(StrCompareA(r.a, r.b), r.exact)
            << (r.a ? r.a : "null") << " " << (r.b ? r.b : "null");
    }
    EXPECT_EQ(StrCompareNoCaseA("a", "c"), -2); // the difference of folded bytes
}

TEST(MemCompare, RangesAndTheirLengths) {
    struct Row {
        const char* p;
        uint32_t n;
        const char* q;
        uint32_t m;
        int exact;
        int noCase;
    } rows[] = {
        {nullptr, 0, "", 0, 0, 0},      // both empty
        {"abc", 0, nullptr, 5, 0, 0},   // length 0 and null are both empty
        {nullptr, 3, "abc", 3, -1, -1}, // only the first empty
        {"abc", 3, "abc", 0, 1, 1},     // only the second empty
        {"ab", 2, "abc", 3, -1, -1},    // a prefix: n - m
        {"abcd", 4, "ab", 2, 2, 2},     // n - m, not just 1
        {"abd", 3, "abc", 3, 1, 1},     {"\x80", 1, "\x01", 1, 127, 127}, // unsigned bytes
        {"ABC", 3, "abc", 3, -32, 0}, // equal without regard to case
        {"a", 1, "B", 1, 31, 31},     // difference of the bytes as they are
        {"_", 1, "a", 1, -2, -2},     // compared after upper-casing: '_' != 'A'
    };
    for (const Row& r : rows) {
        EXPECT_EQ(MemCompare(r.p, r.n, r.q, r.m), r.exact) << (r.p ? r.p : "null");
        EXPECT_EQ(MemCompareNoCase(r.p, r.n, r.q, r.m), r.noCase) << (r.p ? r.p : "null");
    }
}

// ---------------------------------------------------------------------------
// Case, tokens and lengths

TEST(StrCase, FoldsAsciiInPlaceOnAPrefix) {
    char text[] = "AbC\xC9z-Q";
    EXPECT_EQ(StrToLowerA(text, 100), text);
    EXPECT_STREQ(text, "abc\xC9z-q"); // 0xC9 is not folded
    EXPECT_EQ(StrToUpperA(text, 2), text);
    EXPECT_STREQ(text, "ABc\xC9z-q"); // only the first n
    EXPECT_EQ(StrToUpperA(text, 0), text);
    EXPECT_STREQ(text, "ABc\xC9z-q");
    EXPECT_EQ(StrToLowerA(nullptr, 5), nullptr);
    // n beyond the text stops at the NUL; the bytes behind it stay.
    char two[6] = {'A', '\0', 'B', 'C', 'D', '\0'};
    StrToLowerA(two, 5);
    EXPECT_EQ(std::string(two, 5), std::string("a\0BCD", 5));
}

TEST(StrTokenize, SkipsDelimitersAndKeepsPositionInCursor) {
    char text[] = ",,a,,b,";
    char* cursor = nullptr;
    char* t = StrTokenize(text, ",", &cursor);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "a");
    EXPECT_EQ(cursor, text + 4); // just past the delimiter that ended the token
    t = StrTokenize(nullptr, ",", &cursor);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "b");
    EXPECT_EQ(StrTokenize(nullptr, ",", &cursor), nullptr);
    EXPECT_EQ(*cursor, '\0');
    EXPECT_EQ(StrTokenize(nullptr, ",", &cursor), nullptr); // stays at the end

    char last[] = "x;y";
    t = StrTokenize(last, ";", &cursor);
    EXPECT_STREQ(t, "x");
    t = StrTokenize(nullptr, ";", &cursor);
    EXPECT_STREQ(t, "y");
    EXPECT_EQ(cursor, last + 3); // at the NUL, not past it

    // Delimiter bytes above 0x7F index the set as unsigned bytes.
    char high[] = "a\xFF"
                  "b\xA0"
                  "c";
    t = StrTokenize(high, "\xFF\xA0", &cursor);
    EXPECT_STREQ(t, "a");
    EXPECT_STREQ(StrTokenize(nullptr, "\xFF\xA0", &cursor), "b");
    EXPECT_STREQ(StrTokenize(nullptr, "\xFF\xA0", &cursor), "c");

    char whole[] = "abc";
    EXPECT_STREQ(StrTokenize(whole, "", &cursor), "abc"); // no delimiters: the whole text
}

TEST(StrTokenize, Refusals) {
    char text[] = "a,b";
    char* cursor = nullptr;
    EXPECT_EQ(StrTokenize(text, ",", nullptr), nullptr);
    EXPECT_EQ(StrTokenize(text, nullptr, &cursor), nullptr);
    EXPECT_EQ(StrTokenize(nullptr, ",", &cursor), nullptr); // null text, null *cursor
    char only[] = ",,,";
    EXPECT_EQ(StrTokenize(only, ",", &cursor), nullptr); // nothing but delimiters
    EXPECT_STREQ(text, "a,b");
}

TEST(StrLength, NullAndBounds) {
    EXPECT_EQ(StrLengthA(nullptr), 0u);
    EXPECT_EQ(StrLengthA("abc"), 3u);
    EXPECT_EQ(StrLengthBoundedA(nullptr, 5), 0u);
    EXPECT_EQ(StrLengthBoundedA("abcdef", 3), 3u);
    EXPECT_EQ(StrLengthBoundedA("ab", 5), 2u);
    const char noNul[3] = {'a', 'b', 'c'};
    EXPECT_EQ(StrLengthBoundedA(noNul, 3), 3u); // never reads noNul[3]
    EXPECT_EQ(StrLengthBoundedA("abc", 0), 0u);
}

// ---------------------------------------------------------------------------
// Hex

TEST(HexEncode, UpperCaseDigits) {
    const uint8_t data[] = {0x00, 0x00, 0xAB, 0x0F};
    char out[16];
    HexEncodeUpper(data, 4, out);
    EXPECT_STREQ(out, "0000AB0F");
    HexEncodeUpperTrimmed(data, 4, out);
    EXPECT_STREQ(out, "AB0F"); // the leading zero bytes are skipped
    HexEncodeUpperTrimmed(data, 2, out);
    EXPECT_STREQ(out, ""); // all zero: empty
    HexEncodeUpper(data, 0, out);
    EXPECT_STREQ(out, "");
}

TEST(HexEncodeA, SizeQueryRule) {
    const uint8_t data[] = {0x1F, 0xE0};
    struct Row {
        const void* data;
        uint32_t n;
        bool withOut;
        uint32_t size;
        ResultCode result;
        uint32_t sizeAfter;
        const char* text; // null: output untouched
    } rows[] = {
        {data, 2, false, 0, RESULT_OK, 5, nullptr},              // query: 2n + 1
        {data, 2, true, 4, RESULT_BUFFER_TOO_SMALL, 5, nullptr}, // one short
        {data, 2, true, 5, RESULT_OK, 5, "1FE0"},
        {data, 2, true, 9, RESULT_OK, 5, "1FE0"}, // size := needed
        {nullptr, 2, true, 9, RESULT_INVALID_ARGUMENT, 9, nullptr},
        {data, 0, true, 9, RESULT_INVALID_ARGUMENT, 9, nullptr},           // empty input refused
        {data, 0x80000000u, true, 9, RESULT_INVALID_ARGUMENT, 9, nullptr}, // 2n + 1 wraps
    };
    for (const Row& r : rows) {
        Primed out(12);
        uint32_t size = r.size;
        EXPECT_EQ(HexEncodeA(r.data, r.n, r.withOut ? out.data() : nullptr, &size), r.result)
            << r.n << " " << r.size;
        EXPECT_EQ(size, r.sizeAfter);
        if (r.text) {
            EXPECT_STREQ(out.data(), r.text);
        } else {
            EXPECT_TRUE(out.Untouched());
        }
    }
    EXPECT_EQ(HexEncodeA(data, 2, nullptr, nullptr), RESULT_INVALID_ARGUMENT);
}

TEST(HexDecodeA, StrictDecoding) {
    struct Row {
        const char* text;
        int32_t n;
        bool withOut;
        uint32_t count;
        ResultCode result;
        uint32_t countAfter;
        std::vector<uint8_t> bytes; // what the output holds from its start
    } rows[] = {
        {"0g", -1, true, 1, RESULT_BAD_DATA, 0, {}},           // bad digit: nothing written
        {"abc", -1, true, 8, RESULT_BAD_DATA, 8, {}},          // odd length, count untouched
        {"abcd", -1, true, 1, RESULT_BUFFER_TOO_SMALL, 2, {}}, // count := needed
        {"abcd", -1, false, 0, RESULT_OK, 2, {}},              // size query
        {"aBcD", -1, true, 2, RESULT_OK, 2, {0xAB, 0xCD}},     // either case
        {"ab0g", -1, true, 4, RESULT_BAD_DATA, 1, {0xAB}},     // the byte before stays
        {"abcdef", 2, true, 4, RESULT_OK, 1, {0xAB}},          // only the first n digits
        {"ab\0\0", 4, true, 4, RESULT_BAD_DATA, 1, {0xAB}},    // a NUL within n is bad
        {"abc", 3, true, 4, RESULT_BAD_DATA, 4, {}},           // odd n
        {"", -1, true, 4, RESULT_OK, 0, {}},                   // empty whole text
        {"ab", 0, true, 4, RESULT_INVALID_ARGUMENT, 4, {}},    // n 0 refused
        {"ab", -2, true, 4, RESULT_INVALID_ARGUMENT, 4, {}},   // only -1 means "whole"
        {nullptr, -1, true, 4, RESULT_INVALID_ARGUMENT, 4, {}},
    };
    for (const Row& r : rows) {
        std::vector<uint8_t> out(8, kSentinel);
        uint32_t count = r.count;
        EXPECT_EQ(HexDecodeA(r.text, r.n, r.withOut ? out.data() : nullptr, &count), r.result)
            << (r.text ? r.text : "null") << " n=" << r.n;
        EXPECT_EQ(count, r.countAfter) << (r.text ? r.text : "null");
        for (size_t i = 0; i < out.size(); ++i) {
            const uint8_t want = i < r.bytes.size() ? r.bytes[i] : kSentinel;
            EXPECT_EQ(out[i], want) << (r.text ? r.text : "null") << " byte " << i;
        }
    }
    uint8_t b;
    EXPECT_EQ(HexDecodeA("ab", -1, &b, nullptr), RESULT_INVALID_ARGUMENT);
}

TEST(HexDecodeLenient, NonDigitsAreZeroAndALastDigitIsHigh) {
    struct Row {
        const char* text;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"abc", {0xAB, 0xC0}},  // odd length: last digit is a high nibble
        {"zz12", {0x00, 0x12}}, // non-digits count as 0
        {"Ff", {0xFF}},
        {"", {}},
    };
    for (const Row& r : rows) {
        std::vector<uint8_t> out(4, kSentinel);
        const uint32_t n = HexDecodeLenient(r.text, out.data());
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), r.bytes) << r.text;
        EXPECT_EQ(out[n], kSentinel) << r.text;
    }
}

TEST(HexDigits, ValuesOfSingleCharacters) {
    EXPECT_EQ(HexDigitValue('0'), 0u);
    EXPECT_EQ(HexDigitValue('9'), 9u);
    EXPECT_EQ(HexDigitValue('a'), 10u);
    EXPECT_EQ(HexDigitValue('F'), 15u);
    for (uint32_t c : {uint32_t('g'), uint32_t('/'), uint32_t(':'), uint32_t('@'), 0u, 0xE9u,
                       0x161u /* 'a' + 0x100 */, 0xFF10u /* full-width digit 0 */}) {
        EXPECT_EQ(HexDigitValue(c) & 0xFF, 0xFFu) << c;
        EXPECT_EQ(HexNibbleLenient(c), 0u) << c;
    }
    EXPECT_EQ(HexNibbleLenient('c'), 12u);
    EXPECT_EQ(HexNibbleLenient('C'), 12u);
}

TEST(HexIsValidA, DigitsOnly) {
    struct Row {
        const char* text;
        int32_t n;
        int result;
    } rows[] = {
        {"00ff", -1, 1},  {"", -1, 1},  // an empty whole text is valid
        {nullptr, -1, 0}, {"ab", 0, 0}, // null text, n 0
        {"abz", 2, 1},                  // only the first n count
        {"abz", 3, 0},    {"a", 2, 0},  // a NUL within n is not a digit
        {"ab", -2, 0},    {"0x12", -1, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(HexIsValidA(r.text, r.n), r.result) << (r.text ? r.text : "null") << " " << r.n;
    }
}

// ---------------------------------------------------------------------------
// Scanners

TEST(StrScanners, BlanksSetsAndLines) {
    const char* t = " \t\r\n\x01x";
    EXPECT_EQ(StrSkipBlanksA(t), t + 5);
    const char* high = "  \x80z";
    EXPECT_EQ(StrSkipBlanksA(high), high + 2); // 0x80 is not a blank
    const char* blanks = "   ";
    EXPECT_EQ(StrSkipBlanksA(blanks), blanks + 3); // stops at the NUL
    EXPECT_EQ(StrSkipBlanksA(nullptr), nullptr);

    const char* h = "hello";
    EXPECT_EQ(StrFindAnyA(h, "ol"), h + 2);
    EXPECT_EQ(StrFindAnyA(h, ""), nullptr); // an empty set never matches
    EXPECT_EQ(StrFindAnyA(h, "xyz"), nullptr);
    const char* e = "a\xE9";
    EXPECT_EQ(StrFindAnyA(e, "\xE9"), e + 1);

    EXPECT_EQ(StrLineLengthA("abc\r\nx"), 3u);
    EXPECT_EQ(StrLineLengthA("ab\ncd"), 2u);
    EXPECT_EQ(StrLineLengthA("abc"), 3u);
    EXPECT_EQ(StrLineLengthA(""), 0u);
}

// ---------------------------------------------------------------------------
// Device ids

TEST(StrParseVidPid, FindsIdsInDevicePaths) {
    std::string longPath(300, 'x');
    longPath.replace(270, 17, "vid_1234&pid_5678"); // beyond the 259 characters looked at
    std::string edge(251, 'x');
    edge += "vid_1234&pid_1111"; // vid_ ends at character 259; pid_ lies beyond
    struct Row {
        const char* path;
        int result;
        uint32_t id;
    } rows[] = {
        {"\\\\?\\hid#VID_096E&PID_0702#7&1b2c3d&0&0000#{4d1e55b2}", 1, 0x096E0702},
        {"usb\\vid_096e&pid_0702", 1, 0x096E0702},
        {"Vid_096e&pId_0702", 1, 0x096E0702}, // any letter case
        {"vid_12zz&pid_0001", 1, 0x12000001}, // non-digits count as 0
        {"x\\vid_096", 0, 0},                 // ends 3 characters after vid_
        {"vid_096e&pid_07", 0, 0},            // pid_ too short
        {"vid_096e", 0, 0},                   // no pid_
        {"pid_0702&vid_096e", 0, 0},          // pid_ must follow vid_
        {"", 0, 0},
        {nullptr, 0, 0},
        {longPath.c_str(), 0, 0},
        {edge.c_str(), 0, 0}, // pid_ cut off at 259
    };
    for (const Row& r : rows) {
        uint32_t id = 0xDEADBEEF;
        EXPECT_EQ(StrParseVidPid(r.path, &id), r.result) << (r.path ? r.path : "null");
        EXPECT_EQ(id, r.result ? r.id : 0xDEADBEEF) << (r.path ? r.path : "null");
    }
    EXPECT_EQ(StrParseVidPid("vid_096e&pid_0702", nullptr), 0);
}

// ---------------------------------------------------------------------------
// Tables

TEST(Tables, IdTextAndPairLookups) {
    const IdTextRow ids[] = {{1, "one"}, {2, "two"}, {2, "dup"}, {7, "two"}, {0, ""}, {9, "after"}};
    EXPECT_STREQ(TableIdToText(2, ids), "two"); // the first row with the id
    EXPECT_EQ(TableIdToText(9, ids), nullptr);  // rows after the end are not looked at
    EXPECT_EQ(TableIdToText(0, ids), nullptr);
    EXPECT_EQ(TableIdToText(1, nullptr), nullptr);
    EXPECT_EQ(TableTextToId("two", ids), 2);
    EXPECT_EQ(TableTextToId("TWO", ids), -1); // byte for byte
    EXPECT_EQ(TableTextToId("tw", ids), -1);
    EXPECT_EQ(TableTextToId("twos", ids), -1);
    EXPECT_EQ(TableTextToId("after", ids), -1);
    EXPECT_EQ(TableTextToId(nullptr, ids), -1);
    EXPECT_EQ(TableTextToId("one", nullptr), -1);

    // A row text of all 32 bytes without a NUL equals only the same 32 characters.
    IdTextRow full[2] = {{5, {}}, {0, ""}};
    std::memset(full[0].text, 'q', sizeof full[0].text);
    const std::string q32(32, 'q');
    EXPECT_EQ(TableTextToId(q32.c_str(), full), 5);
    EXPECT_EQ(TableTextToId((q32 + "q").c_str(), full), -1);

    const IdPairRow pairs[] = {{1, 10}, {2, 20}, {3, 10}, {-1, 5}, {-1, -1}, {4, 40}};
    EXPECT_EQ(TablePairForward(3, pairs), 10);
    EXPECT_EQ(TablePairBackward(10, pairs), 1); // the first row with that b
    EXPECT_EQ(TablePairForward(-1, pairs), 5);  // (-1, 5) does not end the table
    EXPECT_EQ(TablePairForward(4, pairs), -1);  // after the end row
    EXPECT_EQ(TablePairBackward(40, pairs), -1);
    EXPECT_EQ(TablePairForward(1, nullptr), -1);
    EXPECT_EQ(TablePairBackward(1, nullptr), -1);
}

TEST(StrCopyOut, SizeQueryCountsTheNul) {
    uint32_t size = 0;
    EXPECT_EQ(StrCopyOut("abc", nullptr, &size), RESULT_OK);
    EXPECT_EQ(size, 4u);
    Primed dst(8);
    size = 3;
    EXPECT_EQ(StrCopyOut("abc", dst.data(), &size), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 4u);
    EXPECT_TRUE(dst.Untouched());
    size = 8;
    EXPECT_EQ(StrCopyOut("abc", dst.data(), &size), RESULT_OK);
    EXPECT_EQ(size, 4u);
    EXPECT_STREQ(dst.data(), "abc");
    size = 8;
    EXPECT_EQ(StrCopyOut(nullptr, dst.data(), &size), RESULT_OK); // null copies as empty
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(StrCopyOut("abc", dst.data(), nullptr), RESULT_INVALID_ARGUMENT);
}

// ---------------------------------------------------------------------------
// Wildcards

TEST(StrWildcardMatch, Patterns) {
    struct Row {
        const char* pattern;
        const char* text;
        int fold;
        int result;
    } rows[] = {
        {"a*b", "ab", 0, 1},
        {"a*b", "axxb", 0, 1},
        {"a*b", "axxc", 0, 0},
        {"*", "", 0, 1}, // a lone star matches the empty text
        {"?", "", 0, 0}, // a lone question mark does not
        {"", "", 0, 1},
        {"", "a", 0, 0},
        {"a", "", 0, 0},
        {"**a", "a", 0, 1}, // a run of stars is one star
        {"a**", "a", 0, 1}, // trailing stars match nothing
        {"*?", "", 0, 0},
        {"*?", "x", 0, 1},
        {"?*?", "ab", 0, 1},
        {"*.txt", "file.txt", 0, 1},
        {"*.txt", "file.txt.bak", 0, 0},
        {"*ab", "aab", 0, 1}, // the star must give back what it took
        {"[a-c]x", "bx", 0, 1},
        {"[^a-c]x", "bx", 0, 0},
        {"[^a-c]x", "dx", 0, 1},
        {"[c-a]x", "bx", 0, 1}, // a range of either order
        {"[abc", "b", 0, 1},    // a set ends at the end of the pattern
        {"[a-c]", "B", 1, 1},
        {"[a-c]", "B", 0, 0},
        {"[\\A]", "a", 1, 0}, // an escaped set character compares exactly
        {"[\\A]", "A", 1, 1},
        {"[\\]]", "]", 0, 1},
        {"[a]]", "a]", 0, 1},
        {"a\\*", "a*", 0, 1}, // an escaped star is a literal star
        {"a\\*", "ab", 0, 0},
        {"a\\*", "a", 0, 0},
        {"a\\", "a\\", 0, 1}, // a last backslash stands for itself
        {"X?Z", "xyz", 1, 1},
        {"X?Z", "xyz", 0, 0},
        {"\xC9*", "\xE9x", 1, 0}, // folding changes ASCII letters only
    };
    for (const Row& r : rows) {
        EXPECT_EQ(StrWildcardMatch(r.pattern, r.text, r.fold), r.result)
            << "'" << r.pattern << "' '" << r.text << "' fold=" << r.fold;
    }
    EXPECT_EQ(StrWildcardMatch(nullptr, "a", 0), 0);
    EXPECT_EQ(StrWildcardMatch("a", nullptr, 0), 0);
    EXPECT_EQ(StrWildcardMatchN("a?b", 3, "a\0b", 3, 0), 1); // counted texts may hold NULs
    EXPECT_EQ(StrWildcardMatchN("a*", 1, "ab", 1, 0), 1);    // only the counted part
}

TEST(StrWildcardMatch, ManyStarsDoNotTakeExponentialTime) {
    // Tried offset by offset for each star this takes years; it must answer
    // at once.
    const std::string text(200, 'a');
    EXPECT_EQ(StrWildcardMatch("*a*a*a*a*a*a*a*a*a*a*a*a*b", text.c_str(), 0), 0);
    EXPECT_EQ(StrWildcardMatch("*a*a*a*a*a*a*a*a*a*a*a*a*a", text.c_str(), 0), 1);
}

// The matcher as described offset by offset, for small cases.
int ReferenceMatch(const char* p, size_t m, const char* t, size_t n, bool fold) {
    auto f = [fold](unsigned char c) -> unsigned {
        return fold && c >= 'A' && c <= 'Z' ? c + 32 : c;
    };
    size_t i = 0, j = 0;
    while (i < m) {
        const unsigned char pc = p[i];
        if (pc == '*') {
            while (i < m && p[i] == '*')
                ++i;
            if (i == m) return 1;
            for (size_t k = j; k < n; ++k) {
                if (ReferenceMatch(p + i, m - i, t + k, n - k, fold)) return 1;
            }
            return 0;
        }
        if (j == n) return 0;
        const unsigned char c = t[j];
        if (pc == '?') {
            ++i;
        } else if (pc == '[') {
            ++i;
            bool neg = false, member = false;
            if (i < m && p[i] == '^') neg = true, ++i;
            while (i < m && p[i] != ']') {
                if (p[i] == '\\' && i + 1 < m) {
                    member |= (unsigned char)p[i + 1] == c;
                    i += 2;
                } else if (i + 2 < m && p[i + 1] == '-' && p[i + 2] != ']') {
                    unsigned lo = f(p[i]), hi = f(p[i + 2]);
                    if (lo > hi) std::swap(lo, hi);
                    member |= f(c) >= lo && f(c) <= hi;
                    i += 3;
                } else {
                    member |= f(p[i]) == f(c);
                    ++i;
                }
            }
            if (i < m) ++i;
            if (member == neg) return 0;
        } else if (pc == '\\' && i + 1 < m) {
            if (f(p[i + 1]) != f(c)) return 0;
            i += 2;
        } else {
            if (f(pc) != f(c)) return 0;
            ++i;
        }
        ++j;
        if (j == n) {
            while (i < m && p[i] == '*')
                ++i;
            return i == m;
        }
    }
    return j == n;
}

TEST(StrWildcardMatch, AgreesWithOffsetByOffsetSearch) {
    std::mt19937 rng(1234);
    const char patternChars[] = "aB*?[]^-\\";
    const char textChars[] = "abAB-]\\";
    for (int iter = 0; iter < 30000; ++iter) {
        std::string p, t;
        for (int k = rng() % 7; k > 0; --k)
            p += patternChars[rng() % (sizeof patternChars - 1)];
        for (int k = rng() % 7; k > 0; --k)
            t += textChars[rng() % (sizeof textChars - 1)];
        const int fold = rng() % 2;
        ASSERT_EQ(StrWildcardMatch(p.c_str(), t.c_str(), fold),
                  ReferenceMatch(p.data(), p.size(), t.data(), t.size(), fold))
            << "'" << p << "' '" << t << "' fold=" << fold;
    }
}

} // namespace
