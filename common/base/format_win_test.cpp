// The UTF-16 formatter, and text of the other width in either formatter,
// pinned to the conventions of the Microsoft run-time library.
#include "common/base/strings.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdarg>
#include <string>

namespace {

const wchar_t kWideSentinel = 0xCDCD;

std::wstring FmtW(const wchar_t* format, ...) {
    wchar_t buf[512];
    va_list args;
    va_start(args, format);
    const int r = StrFormatVW(buf, 512, format, args);
    va_end(args);
    EXPECT_EQ(r, 1) << format;
    return buf;
}

std::string FmtA(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    const int r = StrFormatVA(buf, sizeof buf, format, args);
    va_end(args);
    EXPECT_EQ(r, 1) << format;
    return buf;
}

TEST(StrFormatW, WidthOfTextFollowsTheFormat) {
    struct Row {
        std::wstring got;
        std::wstring want;
    } rows[] = {
        // The system's own formats on UTF-16 paths: %s takes UTF-16 here.
        {FmtW(L"%s\\%s", L"C:\\Program Files\\Kt", L"setup.ini"),
         L"C:\\Program Files\\Kt\\setup.ini"},
        {FmtW(L"%s /c del %s", L"C:\\Windows\\system32\\cmd.exe", L"C:\\t\\u.exe"),
         L"C:\\Windows\\system32\\cmd.exe /c del C:\\t\\u.exe"},
        {FmtW(L"%sUninstallation_%08X.exe", L"C:\\Temp\\", 0x1A2Bu),
         L"C:\\Temp\\Uninstallation_00001A2B.exe"},
        {FmtW(L"%ls\\*.*", L"D:\\p"), L"D:\\p\\*.*"},
        {FmtW(L"\\StringFileInfo\\%04x%04x\\FileVersion", 0x0804, 0x04b0),
         L"\\StringFileInfo\\080404b0\\FileVersion"},
        {FmtW(L"Local\\Name_%s_%d", L"S-1-5", 12), L"Local\\Name_S-1-5_12"},
        {FmtW(L"%c \\", L'C'), L"C \\"},
        {FmtW(L"%c", 0x4E2D), L"\x4E2D"}, // %c is a UTF-16 unit
        {FmtW(L"%s", L"\x4E2D\xD840\xDC00"), L"\x4E2D\xD840\xDC00"},
        // %S and %hs take 8-bit text here.
        {FmtW(L"%S", "narrow"), L"narrow"},
        {FmtW(L"%hs|%ws", "n", L"w"), L"n|w"},
        {FmtW(L"%C%hc%lc", 'a', 'b', L'c'), L"abc"},
        {FmtW(L"%-6S|%4S|", "ab", "cd"), L"ab    |  cd|"},
        {FmtW(L"%.2S", "abcdef"), L"ab"},
        {FmtW(L"%s|%S", static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr)),
         L"(null)|(null)"},
        // Numbers, as in the 8-bit form.
        {FmtW(L"%d %u %x %X %05d %-3d|", -1, 7u, 255u, 255u, 42, 1), L"-1 7 ff FF 00042 1  |"},
        {FmtW(L"%I64d %lld %hd", -5LL, 6LL, 65537), L"-5 6 1"},
        {FmtW(L"%*.*s|", 5, 2, L"abc"), L"   ab|"},
        {FmtW(L"%p", reinterpret_cast<void*>(uintptr_t(0xBEEF))),
         sizeof(void*) == 4 ? L"0000BEEF" : L"000000000000BEEF"},
        {FmtW(L"100%%"), L"100%"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.got, r.want);
}

TEST(StrFormatW, UnknownConversionsFailTheCall) {
    wchar_t dst[32];
    EXPECT_EQ(StrFormatW(dst, 32, L"%s %f %s", L"a", 1.5, L"b"), 0);
    EXPECT_STREQ(dst, L"a ");
    EXPECT_EQ(StrFormatW(dst, 32, L"100%% %q"), 0);
    EXPECT_STREQ(dst, L"100% ");
}

TEST(StrFormatW, CutsAtCapacityAndRefuses) {
    wchar_t dst[8];
    std::fill(std::begin(dst), std::end(dst), kWideSentinel);
    EXPECT_EQ(StrFormatW(dst, 5, L"%s", L"abcd"), 1); // exactly capacity - 1
    EXPECT_STREQ(dst, L"abcd");
    EXPECT_EQ(StrFormatW(dst, 5, L"%s", L"abcde"), 0); // one more: cut
    EXPECT_STREQ(dst, L"abcd");
    EXPECT_EQ(dst[5], kWideSentinel);
    EXPECT_EQ(StrFormatW(dst, 4, L"%S", "abcdef"), 0); // converted text is cut too
    EXPECT_STREQ(dst, L"abc");

    std::fill(std::begin(dst), std::end(dst), kWideSentinel);
    EXPECT_EQ(StrFormatW(nullptr, 8, L"x"), 0);
    EXPECT_EQ(StrFormatW(dst, 8, nullptr), 0);
    EXPECT_EQ(StrFormatW(dst, 0, L"x"), 0);
    EXPECT_EQ(StrFormatW(dst, 0x80000000u, L"x"), 0);
    EXPECT_EQ(StrFormatVW(dst, 8, L"x", nullptr), 0);
    EXPECT_EQ(dst[0], kWideSentinel);
}

TEST(StrFormatW, LongConvertedText) {
    // Longer than the formatter's stack buffer for converted text.
    std::string narrow(1000, 'n');
    std::wstring want(1000, L'n');
    wchar_t big[1100];
    EXPECT_EQ(StrFormatW(big, 1100, L"%S", narrow.c_str()), 1);
    EXPECT_EQ(std::wstring(big), want);
    char bigA[1100];
    EXPECT_EQ(StrFormatA(bigA, 1100, "%S", want.c_str()), 1);
    EXPECT_EQ(std::string(bigA), narrow);
}

TEST(StrFormat, TextOfTheOtherWidthUsesTheAnsiPage) {
    if (GetACP() == 936) {
        // A Chinese locale (for Wine: LC_ALL=zh_CN.UTF-8): double-byte text.
        EXPECT_EQ(FmtA("%S", L"\x4E2D\x6587"), "\xD6\xD0\xCE\xC4");
        EXPECT_EQ(FmtW(L"%S|%hs", "\xD6\xD0", "\xCE\xC4"), L"\x4E2D|\x6587");
        EXPECT_EQ(FmtW(L"%4S|", "\xD6\xD0"), L"   \x4E2D|"); // the width counts units written
        return;
    }
    if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP();
    EXPECT_EQ(FmtA("%S|%ls", L"caf\x00E9", L"\x20AC"), "caf\xE9|\x80");
    EXPECT_EQ(FmtA("%S", L"\x4E2D"), "?"); // not in the page: the default character
    EXPECT_EQ(FmtA("%C", 0x00E9), "\xE9");
    EXPECT_EQ(FmtW(L"%S", "caf\xE9 \x80"), L"caf\x00E9 \x20AC");
    EXPECT_EQ(FmtW(L"%C", 0x80), L"\x20AC");
}

} // namespace
