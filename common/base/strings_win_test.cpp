// The UTF-16 twins of the text helpers and the code-page conversions, run
// against the system's own converters.
#include "common/base/strings.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

const wchar_t kWideSentinel = 0xCDCD;

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// ---------------------------------------------------------------------------
// UTF-16 twins

TEST(StrCopyW, CopiesOrCutsAndRefuses) {
    wchar_t dst[8];
    std::fill(std::begin(dst), std::end(dst), kWideSentinel);
    EXPECT_EQ(StrCopyW(dst, 4, L"abcdef"), 0); // cut to 3 units and a NUL
    EXPECT_STREQ(dst, L"abc");
    EXPECT_EQ(dst[4], kWideSentinel);
    EXPECT_EQ(StrCopyW(dst, 7, L"abcdef"), 1);
    EXPECT_STREQ(dst, L"abcdef");
    std::fill(std::begin(dst), std::end(dst), kWideSentinel);
    EXPECT_EQ(StrCopyW(dst, 0, L"a"), 0);
    EXPECT_EQ(StrCopyW(dst, 8, nullptr), 0);
    EXPECT_EQ(StrCopyW(nullptr, 8, L"a"), 0);
    EXPECT_EQ(dst[0], kWideSentinel);
}

TEST(StrAppendW, AppendsWhatFits) {
    wchar_t dst[8];
    std::fill(std::begin(dst), std::end(dst), kWideSentinel);
    wcscpy(dst, L"abc");
    EXPECT_EQ(StrAppendW(dst, 6, L"def"), 0); // two of three units fit
    EXPECT_STREQ(dst, L"abcde");
    EXPECT_EQ(dst[6], kWideSentinel);
    EXPECT_EQ(StrAppendW(dst, 6, L""), 1); // empty text on a full buffer
    EXPECT_STREQ(dst, L"abcde");
    // Capacity units and no NUL among them: refused, never read past.
    wchar_t full[3] = {L'x', L'y', L'z'};
    EXPECT_EQ(StrAppendW(full, 3, L"q"), 0);
    EXPECT_EQ(std::wstring(full, 3), L"xyz");
}

TEST(StrCompareW, NullIsEmptyAndAsciiFoldsToLower) {
    struct Row {
        const wchar_t* a;
        const wchar_t* b;
        int noCase;
        int exact;
    } rows[] = {
        {nullptr, L"", 0, 0},           {nullptr, L"a", -1, -1},
        {L"ABC", L"abc", 0, -1},        {L"_", L"A", -1, 1}, // '_' sorts before folded 'a'
        {L"\x00C9", L"\x00E9", -1, -1},                      // no folding beyond ASCII
        {L"\xFF21", L"\xFF41", -1, -1},                      // full-width letters are not folded
        {L"\xD800", L"a", 1, 1},                             // units compare unsigned
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Sign(StrCompareNoCaseW(r.a, r.b)), r.noCase);
        EXPECT_EQ(Sign(StrCompareW(r.a, r.b)), r.exact);
    }
    EXPECT_EQ(StrCompareW(L"a", L"c"), -2); // the difference, as wcscmp may give
}

TEST(StrCaseW, FoldsAsciiOnly) {
    wchar_t text[] = L"AbC\x00C9\xFF21z";
    EXPECT_EQ(StrToLowerW(text, 100), text);
    EXPECT_STREQ(text, L"abc\x00C9\xFF21z");
    EXPECT_EQ(StrToUpperW(text, 2), text);
    EXPECT_STREQ(text, L"ABc\x00C9\xFF21z");
    EXPECT_EQ(StrToUpperW(nullptr, 2), nullptr);
    EXPECT_EQ(StrLengthW(nullptr), 0u);
    EXPECT_EQ(StrLengthW(L"abc"), 3u);
    EXPECT_EQ(StrLengthBoundedW(L"abcdef", 4), 4u);
    EXPECT_EQ(StrLengthBoundedW(nullptr, 4), 0u);
}

TEST(HexW, EncodeDecodeAndValidate) {
    const uint8_t data[] = {0x01, 0xAB};
    wchar_t out[8];
    std::fill(std::begin(out), std::end(out), kWideSentinel);
    uint32_t size = 0;
    EXPECT_EQ(HexEncodeW(data, 2, nullptr, &size), RESULT_OK);
    EXPECT_EQ(size, 5u); // units, with the NUL
    size = 4;
    EXPECT_EQ(HexEncodeW(data, 2, out, &size), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(out[0], kWideSentinel);
    EXPECT_EQ(HexEncodeW(data, 2, out, &size), RESULT_OK);
    EXPECT_STREQ(out, L"01AB");
    EXPECT_EQ(HexEncodeW(nullptr, 2, out, &size), RESULT_INVALID_ARGUMENT);

    uint8_t bytes[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    uint32_t count = 4;
    EXPECT_EQ(HexDecodeW(L"aB\x0661"
                         L"1",
                         -1, bytes, &count),
              RESULT_BAD_DATA);
    EXPECT_EQ(count, 1u); // an Arabic-Indic digit is not a hex digit
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(bytes[1], kSentinel);
    count = 1;
    EXPECT_EQ(HexDecodeW(L"abcd", -1, bytes, &count), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 2u);
    count = 4;
    EXPECT_EQ(HexDecodeW(L"abc", -1, bytes, &count), RESULT_BAD_DATA);
    EXPECT_EQ(count, 4u);
    // 'a' + 0x100 must not pass for 'a' (units are not cut to bytes).
    EXPECT_EQ(HexDecodeW(L"\x0161"
                         L"0",
                         -1, bytes, &count),
              RESULT_BAD_DATA);

    EXPECT_EQ(HexIsValidW(L"09afAF", -1), 1);
    EXPECT_EQ(HexIsValidW(L"", -1), 1);
    EXPECT_EQ(HexIsValidW(L"ab", 0), 0);
    EXPECT_EQ(HexIsValidW(L"a", 2), 0);
    EXPECT_EQ(HexIsValidW(L"\x0130", 1), 0);
}

TEST(StrScannersW, BlanksSetsAndLines) {
    const wchar_t* t = L" \t\x00A0x";
    EXPECT_EQ(StrSkipBlanksW(t), t + 2); // U+00A0 is above 0x20
    EXPECT_EQ(StrSkipBlanksW(nullptr), nullptr);
    const wchar_t* h = L"path\\to";
    EXPECT_EQ(StrFindAnyW(h, L"/\\"), h + 4);
    EXPECT_EQ(StrFindAnyW(h, L""), nullptr);
    EXPECT_EQ(StrLineLengthW(L"ab\r\n"), 2u);
    EXPECT_EQ(StrLineLengthW(L"abc"), 3u);
}

// ---------------------------------------------------------------------------
// The ANSI page and UTF-16

TEST(StrAnsiToWide, CountsAndSystemErrors) {
    uint32_t count = 0;
    EXPECT_EQ(StrAnsiToWide("abc", nullptr, &count), RESULT_OK);
    EXPECT_EQ(count, 4u); // units with the NUL

    wchar_t buf[8];
    std::fill(std::begin(buf), std::end(buf), kWideSentinel);
    count = 8;
    EXPECT_EQ(StrAnsiToWide("abc", buf, &count), RESULT_OK);
    EXPECT_EQ(count, 4u); // units written
    EXPECT_STREQ(buf, L"abc");
    EXPECT_EQ(buf[4], kWideSentinel);

    count = 3;
    EXPECT_EQ(StrAnsiToWide("abc", buf, &count), uint32_t(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(count, 3u); // unchanged on failure

    // The size query of a failed conversion is a failure, not success with a
    // count of 0 that the caller would allocate.
    count = 77;
    EXPECT_EQ(StrAnsiToWide(nullptr, nullptr, &count), uint32_t(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(count, 77u);
    count = 8;
    EXPECT_EQ(StrAnsiToWide(nullptr, buf, &count), uint32_t(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(count, 8u);

    // A buffer of capacity 0 cannot take the NUL: too small, not a query.
    count = 0;
    EXPECT_EQ(StrAnsiToWide("abc", buf, &count), uint32_t(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(StrAnsiToWide("abc", buf, nullptr), RESULT_INVALID_ARGUMENT);
}

TEST(StrWideToAnsi, CountsAndSystemErrors) {
    uint32_t count = 0;
    EXPECT_EQ(StrWideToAnsi(L"abc", nullptr, &count), RESULT_OK);
    EXPECT_EQ(count, 4u);

    char buf[8];
    std::memset(buf, kSentinel, sizeof buf);
    count = 8;
    EXPECT_EQ(StrWideToAnsi(L"abc", buf, &count), RESULT_OK);
    EXPECT_EQ(count, 4u);
    EXPECT_STREQ(buf, "abc");

    count = 2;
    EXPECT_EQ(StrWideToAnsi(L"abc", buf, &count), uint32_t(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(count, 2u);
    count = 77;
    EXPECT_EQ(StrWideToAnsi(nullptr, nullptr, &count), uint32_t(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(count, 77u);
    count = 0;
    EXPECT_EQ(StrWideToAnsi(L"abc", buf, &count), uint32_t(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(StrWideToAnsi(L"abc", nullptr, nullptr), RESULT_INVALID_ARGUMENT);
}

TEST(StrAnsiToWide, RoundTripsTheAnsiPage) {
    // Text of the ANSI page itself, made by the system, survives both ways.
    const wchar_t* wide = GetACP() == 936 ? L"\x4E2D\x6587 abc" : L"caf\x00E9 abc";
    char narrow[32];
    uint32_t n = sizeof narrow;
    ASSERT_EQ(StrWideToAnsi(wide, narrow, &n), RESULT_OK);
    const int expected = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(n, uint32_t(expected));
    wchar_t back[32];
    uint32_t units = 32;
    ASSERT_EQ(StrAnsiToWide(narrow, back, &units), RESULT_OK);
    EXPECT_STREQ(back, wide);
    EXPECT_EQ(units, wcslen(wide) + 1);
}

TEST(StrAnsiToWide, ChineseAnsiPage) {
    // Runs when the program is started with a Chinese locale (for Wine:
    // LC_ALL=zh_CN.UTF-8), where the ANSI page is the double-byte page 936.
    if (GetACP() != 936) GTEST_SKIP() << "the ANSI code page is " << GetACP();
    uint32_t count = 0;
    EXPECT_EQ(StrAnsiToWide("\xD6\xD0\xCE\xC4", nullptr, &count), RESULT_OK);
    EXPECT_EQ(count, 3u); // two characters of two bytes each, and the NUL
    wchar_t buf[4];
    count = 4;
    EXPECT_EQ(StrAnsiToWide("\xD6\xD0\xCE\xC4", buf, &count), RESULT_OK);
    EXPECT_STREQ(buf, L"\x4E2D\x6587");
    char narrow[8];
    count = 4; // one short of the 5 bytes needed
    EXPECT_EQ(StrWideToAnsi(L"\x4E2D\x6587", narrow, &count), uint32_t(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(count, 4u);
    // Named conversions refuse 936 even when it is the ANSI page.
    EXPECT_EQ(StrCodePageToWide("\xD6\xD0", 936, nullptr, &count), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(StrCodePageToWide("\xD6\xD0", 0, nullptr, &count), RESULT_OK);
    EXPECT_EQ(count, 2u);
}

// ---------------------------------------------------------------------------
// Named code pages

bool SystemHas(uint32_t codePage) { return IsValidCodePage(codePage) != FALSE; }

TEST(CodePageName, OnlyTheNamedPagesAndTheAnsiPage) {
    EXPECT_STREQ(CodePageName(0), "");
    EXPECT_STREQ(CodePageName(54936), "GB18030");
    EXPECT_STREQ(CodePageName(950), "CP950");
    EXPECT_STREQ(CodePageName(65001), "UTF-8");
    for (uint32_t refused : {936u, 1252u, 1u, 20936u, 65000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(CodePageName(refused), nullptr) << refused;
    }
}

TEST(StrNamedCodePages, RefusedArguments) {
    uint32_t size = 16;
    char out[16];
    wchar_t wout[16];
    EXPECT_EQ(StrWideToCodePage(L"abc", 936, out, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(StrCodePageToWide("abc", 936, wout, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(StrConvertCodePage("abc", 936, 65001, out, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(StrConvertCodePage("abc", 65001, 936, out, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(StrConvertCodePage("abc", 936, 936, out, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(StrWideToCodePage(L"", 65001, out, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(StrWideToCodePage(nullptr, 65001, out, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(StrCodePageToWide("", 65001, wout, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(StrConvertCodePage("", 65001, 950, out, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(StrWideToCodePage(L"abc", 65001, out, nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(StrCodePageToWide("abc", 65001, wout, nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(StrConvertCodePage("abc", 65001, 950, out, nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(size, 16u); // refusals change nothing
    size = 0x80000000u;   // negative as a signed number
    EXPECT_EQ(StrWideToCodePage(L"abc", 65001, out, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(StrCodePageToWide("abc", 65001, wout, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(size, 0x80000000u);
}

TEST(StrWideToCodePage, Utf8SizeQueryAndBuffers) {
    const wchar_t* text = L"a\x00E9\x4E2D\xD840\xDC00"; // 1 + 2 + 3 + 4 bytes
    const char want[] = "a\xC3\xA9\xE4\xB8\xAD\xF0\xA0\x80\x80";
    uint32_t size = 0;
    EXPECT_EQ(StrWideToCodePage(text, 65001, nullptr, &size), RESULT_OK);
    EXPECT_EQ(size, 11u); // with the NUL
    char out[16];
    std::memset(out, kSentinel, sizeof out);
    size = 10;
    EXPECT_EQ(StrWideToCodePage(text, 65001, out, &size), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 11u); // the size needed, from a second query
    size = 0;             // an output of capacity 0 is too small, not a query
    EXPECT_EQ(StrWideToCodePage(text, 65001, out, &size), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 11u);
    size = 16;
    EXPECT_EQ(StrWideToCodePage(text, 65001, out, &size), RESULT_OK);
    EXPECT_EQ(size, 11u);
    EXPECT_STREQ(out, want);
    EXPECT_EQ(uint8_t(out[11]), kSentinel);
}

TEST(StrCodePageToWide, Utf8AndInvalidInputReplaced) {
    uint32_t count = 0;
    EXPECT_EQ(StrCodePageToWide("a\xC3\xA9\xF0\xA0\x80\x80", 65001, nullptr, &count), RESULT_OK);
    EXPECT_EQ(count, 5u); // a, e-acute, a surrogate pair, the NUL
    wchar_t out[8];
    std::fill(std::begin(out), std::end(out), kWideSentinel);
    count = 4;
    EXPECT_EQ(StrCodePageToWide("a\xC3\xA9\xF0\xA0\x80\x80", 65001, out, &count),
              RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 5u);
    count = 8;
    EXPECT_EQ(StrCodePageToWide("a\xC3\xA9\xF0\xA0\x80\x80", 65001, out, &count), RESULT_OK);
    EXPECT_EQ(count, 5u);
    EXPECT_STREQ(out, L"a\x00E9\xD840\xDC00");
    // With no flags the system replaces invalid input instead of failing.
    count = 8;
    EXPECT_EQ(StrCodePageToWide("\xFF"
                                "a",
                                65001, out, &count),
              RESULT_OK);
    EXPECT_STREQ(out, L"\xFFFD"
                      L"a");
}

TEST(StrNamedCodePages, Cp950CommonCharacters) {
    if (!SystemHas(950)) GTEST_SKIP() << "no code page 950 here";
    // Characters whose Big5 codes every table agrees on.
    const wchar_t* text = L"\x4E2D\x6587 OK";
    char out[16];
    uint32_t size = sizeof out;
    ASSERT_EQ(StrWideToCodePage(text, 950, out, &size), RESULT_OK);
    EXPECT_EQ(size, 8u);
    EXPECT_STREQ(out, "\xA4\xA4\xA4\xE5 OK");
    wchar_t back[16];
    uint32_t count = 16;
    ASSERT_EQ(StrCodePageToWide(out, 950, back, &count), RESULT_OK);
    EXPECT_EQ(count, 6u);
    EXPECT_STREQ(back, text);
}

TEST(StrNamedCodePages, Gb18030SupplementaryCharacter) {
    const wchar_t* text = L"\x4E2D\xD840\xDC00"; // U+4E2D and U+20000
    char out[16];
    uint32_t size = sizeof out;
    if (!SystemHas(54936)) {
        // Such a system fails the conversion, which is reported as bad data.
        EXPECT_EQ(StrWideToCodePage(text, 54936, out, &size), RESULT_BAD_DATA);
        EXPECT_EQ(size, 0u);
        GTEST_SKIP() << "this system has no GB18030 converter";
    }
    ASSERT_EQ(StrWideToCodePage(text, 54936, out, &size), RESULT_OK);
    EXPECT_EQ(size, 7u); // two bytes, four bytes for the supplementary character, NUL
    EXPECT_STREQ(out, "\xD6\xD0\x95\x32\x82\x36");
    wchar_t back[8];
    uint32_t count = 8;
    ASSERT_EQ(StrCodePageToWide(out, 54936, back, &count), RESULT_OK);
    EXPECT_EQ(count, 4u); // a surrogate pair is two units
    EXPECT_STREQ(back, text);
    size = sizeof out;
    ASSERT_EQ(StrConvertCodePage("\xE4\xB8\xAD\xF0\xA0\x80\x80", 65001, 54936, out, &size),
              RESULT_OK);
    EXPECT_STREQ(out, "\xD6\xD0\x95\x32\x82\x36");
}

TEST(StrConvertCodePage, ThroughUtf16AndSamePageCopy) {
    char out[16];
    std::memset(out, kSentinel, sizeof out);
    uint32_t size = 0;
    // Same page: a plain copy with the NUL, even of bytes the page would
    // not accept.
    EXPECT_EQ(StrConvertCodePage("\xFF\xFE", 65001, 65001, nullptr, &size), RESULT_OK);
    EXPECT_EQ(size, 3u);
    size = 2;
    EXPECT_EQ(StrConvertCodePage("\xFF\xFE", 65001, 65001, out, &size), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(uint8_t(out[0]), kSentinel);
    size = sizeof out;
    EXPECT_EQ(StrConvertCodePage("\xFF\xFE", 65001, 65001, out, &size), RESULT_OK);
    EXPECT_STREQ(out, "\xFF\xFE");

    if (!SystemHas(950)) GTEST_SKIP() << "no code page 950 here";
    size = 0;
    EXPECT_EQ(StrConvertCodePage("\xE4\xB8\xAD\xE6\x96\x87", 65001, 950, nullptr, &size),
              RESULT_OK);
    EXPECT_EQ(size, 5u);
    size = 4;
    EXPECT_EQ(StrConvertCodePage("\xE4\xB8\xAD\xE6\x96\x87", 65001, 950, out, &size),
              RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 5u);
    size = sizeof out;
    EXPECT_EQ(StrConvertCodePage("\xE4\xB8\xAD\xE6\x96\x87", 65001, 950, out, &size), RESULT_OK);
    EXPECT_EQ(size, 5u);
    EXPECT_STREQ(out, "\xA4\xA4\xA4\xE5");
    size = sizeof out;
    EXPECT_EQ(StrConvertCodePage("\xA4\xA4\xA4\xE5", 950, 65001, out, &size), RESULT_OK);
    EXPECT_EQ(size, 7u);
    EXPECT_STREQ(out, "\xE4\xB8\xAD\xE6\x96\x87");
}

} // namespace
