// DualText: the three forms, the code page after each change, replacement,
// and the allocating converters.
#include "installer/engine/dual_text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>

#include "common/base/core.h"

namespace {

// "中文" in UTF-16, GBK and UTF-8.
const wchar_t kChineseWide[] = L"\x4E2D\x6587";
const char kChineseGbk[] = "\xD6\xD0\xCE\xC4";
const char kChineseUtf8[] = "\xE4\xB8\xAD\xE6\x96\x87";

// A code page the system does not have: every conversion into it fails.
const uint32_t kNoSuchCodePage = 4242;

// The invariant: all three forms null, or all three holding the same text.
void ExpectConsistent(const DualText& t) {
    if (t.IsEmpty()) {
        EXPECT_EQ(t.AnsiForm(), nullptr);
        EXPECT_EQ(t.EncodedForm(), nullptr);
        EXPECT_EQ(t.GetCodePage(), CODE_PAGE_UTF8);
        EXPECT_STREQ(t.GetWide(), L"");
        EXPECT_STREQ(t.GetAnsi(), "");
        EXPECT_STREQ(t.GetEncoded(), "");
        return;
    }
    ASSERT_NE(t.AnsiForm(), nullptr);
    ASSERT_NE(t.EncodedForm(), nullptr);
    wchar_t back[256] = {};
    ASSERT_GT(MultiByteToWideChar(t.GetCodePage(), 0, t.EncodedForm(), -1, back, 256), 0);
    EXPECT_STREQ(back, t.WideForm());
    char ansi[256] = {};
    ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, t.WideForm(), -1, ansi, 256, nullptr, nullptr), 0);
    EXPECT_STREQ(ansi, t.AnsiForm());
}

DualText Gbk(const wchar_t* text) { return DualText(text, CODE_PAGE_GBK); }

struct CodePageCase {
    const char* fault;
    std::function<void(DualText&)> change; // applied to a value "ab" held in code page 936
    const wchar_t* text;                   // the text afterwards
    uint32_t codePage;                     // the code page afterwards
};

TEST(DualTextTest, CodePageAfterEachChange) {
    const DualText otherInGbk = Gbk(L"cd");
    const DualText empty;
    const CodePageCase cases[] = {
        {"a UTF-16 append kept 936", [](DualText& t) { t.AppendWide(L"cd"); }, L"abcd",
         CODE_PAGE_UTF8},
        {"a narrow append kept 936", [](DualText& t) { t.AppendNarrow("cd"); }, L"abcd",
         CODE_PAGE_UTF8},
        {"an append of a value did not take its code page",
         [&](DualText& t) {
             t.AssignWide(L"ab");
             t.Append(otherInGbk);
         },
         L"abcd", CODE_PAGE_GBK},
        {"an append in a code page ignored its target",
         [](DualText& t) { t.AppendInCodePage("cd", CODE_PAGE_ANSI, CODE_PAGE_ANSI); }, L"abcd",
         CODE_PAGE_ANSI},
        {"AppendKeepCodePage did not take the other's code page",
         [&](DualText& t) {
             t.AssignWide(L"ab");
             t.AppendKeepCodePage(otherInGbk);
         },
         L"abcd", CODE_PAGE_GBK},
        {"an empty append changed the code page", [](DualText& t) { t.AppendWide(L""); }, L"ab",
         CODE_PAGE_GBK},
        {"a null append changed something", [](DualText& t) { t.AppendNarrow(nullptr); }, L"ab",
         CODE_PAGE_GBK},
        {"appending an empty value changed the code page", [&](DualText& t) { t.Append(empty); },
         L"ab", CODE_PAGE_GBK},
        {"a UTF-16 assignment kept 936", [](DualText& t) { t.AssignWide(L"x"); }, L"x",
         CODE_PAGE_UTF8},
        {"a narrow assignment kept 936", [](DualText& t) { t.AssignNarrow("x"); }, L"x",
         CODE_PAGE_UTF8},
        {"an assignment of a value did not take its code page",
         [&](DualText& t) {
             t.AssignWide(L"zz");
             t.Assign(otherInGbk);
         },
         L"cd", CODE_PAGE_GBK},
        {"assigning an empty text did not give the empty value",
         [](DualText& t) { t.AssignNarrow(""); }, L"", CODE_PAGE_UTF8},
        {"assigning an empty value did not give the empty value",
         [&](DualText& t) { t.Assign(empty); }, L"", CODE_PAGE_UTF8},
        {"a replacement changed the code page", [](DualText& t) { t.ReplaceAll(L"a", L"x"); },
         L"xb", CODE_PAGE_GBK},
        {"a replacement emptying the text did not give the empty value",
         [](DualText& t) { t.ReplaceAll(L"ab", L""); }, L"", CODE_PAGE_UTF8},
        {"SetCodePage did not switch", [](DualText& t) { EXPECT_EQ(t.SetCodePage(0), 1); }, L"ab",
         CODE_PAGE_ANSI},
        {"SetCodePage to the same page failed",
         [](DualText& t) { EXPECT_EQ(t.SetCodePage(CODE_PAGE_GBK), 1); }, L"ab", CODE_PAGE_GBK},
        {"a failed SetCodePage changed the value",
         [](DualText& t) { EXPECT_EQ(t.SetCodePage(kNoSuchCodePage), 0); }, L"ab", CODE_PAGE_GBK},
        {"Free kept a code page", [](DualText& t) { t.Free(); }, L"", CODE_PAGE_UTF8},
        {"Reset with the flag did not free", [](DualText& t) { t.Reset(1); }, L"", CODE_PAGE_UTF8},
        {"a copy did not take the code page", [](DualText& t) { t = DualText(DualText(t)); }, L"ab",
         CODE_PAGE_GBK},
        {"a self-append lost text", [](DualText& t) { t.Append(t); }, L"abab", CODE_PAGE_GBK},
        {"a self-assignment lost text", [](DualText& t) { t.Assign(t); }, L"ab", CODE_PAGE_GBK},
    };
    for (const CodePageCase& c : cases) {
        SCOPED_TRACE(c.fault);
        DualText t = Gbk(L"ab");
        ASSERT_EQ(t.GetCodePage(), CODE_PAGE_GBK);
        c.change(t);
        EXPECT_STREQ(t.GetWide(), c.text);
        EXPECT_EQ(t.GetCodePage(), c.codePage);
        ExpectConsistent(t);
    }
}

TEST(DualTextTest, Construction) {
    const DualText empty;
    ExpectConsistent(empty);

    const DualText number(-1234);
    EXPECT_STREQ(number.GetWide(), L"-1234");
    EXPECT_STREQ(number.GetEncoded(), "-1234");
    EXPECT_EQ(number.GetCodePage(), CODE_PAGE_UTF8);

    // Narrow text in 936 reads back as the same characters.
    const DualText fromGbk(kChineseGbk, CODE_PAGE_GBK, CODE_PAGE_UTF8);
    EXPECT_STREQ(fromGbk.GetWide(), kChineseWide);
    EXPECT_STREQ(fromGbk.GetEncoded(), kChineseUtf8);
    ExpectConsistent(fromGbk);

    const DualText toGbk(kChineseUtf8, CODE_PAGE_UTF8, CODE_PAGE_GBK);
    EXPECT_STREQ(toGbk.GetEncoded(), kChineseGbk);
    EXPECT_EQ(toGbk.GetLength(), 2u);

    const DualText wide(kChineseWide);
    EXPECT_STREQ(wide.GetEncoded(), kChineseUtf8);

    // Copies are deep.
    DualText copy(fromGbk);
    EXPECT_NE(copy.WideForm(), fromGbk.WideForm());
    EXPECT_NE(copy.EncodedForm(), fromGbk.EncodedForm());
    copy.AppendWide(L"!");
    EXPECT_STREQ(fromGbk.GetWide(), kChineseWide);

    DualText moved(std::move(copy));
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(moved.GetLength(), 3u);

    // Init on fresh storage only clears the fields.
    DualText fresh;
    fresh.Init();
    ExpectConsistent(fresh);
}

// A rebuild of the narrow forms that fails leaves the value as it was, where
// it would have emptied it.
TEST(DualTextTest, FailedRebuildKeepsThePreviousValue) {
    DualText t = Gbk(L"old");
    t.AppendWideCore(L"new", kNoSuchCodePage);
    EXPECT_STREQ(t.GetWide(), L"old");
    EXPECT_EQ(t.GetCodePage(), CODE_PAGE_GBK);
    ExpectConsistent(t);

    t.AppendInCodePage("new", CODE_PAGE_ANSI, kNoSuchCodePage);
    EXPECT_STREQ(t.GetWide(), L"old");
    ExpectConsistent(t);

    // A source text that cannot be converted changes nothing either.
    t.AppendInCodePage("new", kNoSuchCodePage, CODE_PAGE_UTF8);
    EXPECT_STREQ(t.GetWide(), L"old");

    // A construction that fails gives the empty value.
    const DualText failed(L"x", kNoSuchCodePage);
    ExpectConsistent(failed);
    EXPECT_TRUE(failed.IsEmpty());
}

struct SelfAssignCase {
    const char* fault;
    std::function<void(DualText&)> assign; // applied to a value holding kLongText
    const wchar_t* text;                   // the text afterwards
};

// Long enough that a freed block's bookkeeping cannot leave it intact.
const wchar_t kLongText[] = L"abcdefghijklmnopqrstuvwxyz0123456789";

// An assignment whose text is (part of) one of the value's own forms.
TEST(DualTextTest, AssignmentFromTheValuesOwnText) {
    const SelfAssignCase cases[] = {
        {"a UTF-16 assignment of the own text read freed memory",
         [](DualText& t) { t.AssignWide(t.GetWide()); }, kLongText},
        {"a UTF-16 assignment of the own text's tail read freed memory",
         [](DualText& t) { t.AssignWide(t.GetWide() + 10); }, kLongText + 10},
        {"a narrow assignment of the own ANSI form read freed memory",
         [](DualText& t) { t.AssignNarrow(t.GetAnsi()); }, kLongText},
        {"a narrow assignment of the own ANSI form's tail read freed memory",
         [](DualText& t) { t.AssignNarrow(t.GetAnsi() + 10); }, kLongText + 10},
    };
    for (const SelfAssignCase& c : cases) {
        SCOPED_TRACE(c.fault);
        DualText t = Gbk(kLongText);
        c.assign(t);
        EXPECT_STREQ(t.GetWide(), c.text);
        EXPECT_EQ(t.GetCodePage(), CODE_PAGE_UTF8);
        ExpectConsistent(t);
    }
}

// The ANSI form is in the system's ANSI code page: GBK under a Chinese
// system (the tests run once more with 936), Latin under an English one.
TEST(DualTextTest, AnsiFormFollowsTheSystemCodePage) {
    const DualText wide(kChineseWide, CODE_PAGE_GBK);
    DualText narrow;
    narrow.AssignNarrow(kChineseGbk);
    if (GetACP() == CODE_PAGE_GBK) {
        EXPECT_STREQ(wide.GetAnsi(), kChineseGbk);
        EXPECT_STREQ(narrow.GetWide(), kChineseWide);
        EXPECT_STREQ(narrow.GetEncoded(), kChineseUtf8);
        wchar_t* converted = nullptr;
        EXPECT_EQ(AllocWideFromAnsi(kChineseGbk, &converted), 3u);
        EXPECT_STREQ(converted, kChineseWide);
        MemFree(&converted);
    } else if (GetACP() == 1252) {
        EXPECT_STREQ(wide.GetAnsi(), "??"); // the characters the page cannot hold
        EXPECT_STREQ(narrow.GetWide(), L"\u00D6\u00D0\u00CE\u00C4");
    }
    ExpectConsistent(wide);
    ExpectConsistent(narrow);
}

struct ReplaceCase {
    const char* fault;
    const wchar_t* text;
    const wchar_t* find;
    const wchar_t* replacement;
    const wchar_t* expected;
};

TEST(DualTextTest, ReplaceAll) {
    const ReplaceCase cases[] = {
        {"inserted text searched again", L"aaa", L"a", L"aa", L"aaaaaa"},
        {"a placeholder not removed by an empty value", L"Delete $[src] now", L"$[src]", L"",
         L"Delete  now"},
        {"a null replacement not taken as empty", L"x$[a]y", L"$[a]", nullptr, L"xy"},
        {"only the first occurrence replaced", L"$[s]-$[s]", L"$[s]", L"C:\\x", L"C:\\x-C:\\x"},
        {"matching without regard to case", L"Src src", L"src", L"X", L"Src X"},
        {"an empty find replaced something", L"abc", L"", L"X", L"abc"},
        {"a null find replaced something", L"abc", nullptr, L"X", L"abc"},
        {"a missing text changed the value", L"abc", L"zz", L"X", L"abc"},
        {"the replacement not found when it holds the text", L"ab", L"b", L"bb", L"abb"},
        {"an empty value gained text", nullptr, L"a", L"b", L""},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.fault);
        DualText t(c.text);
        t.ReplaceAll(c.find, c.replacement);
        EXPECT_STREQ(t.GetWide(), c.expected);
        ExpectConsistent(t);
    }
}

TEST(DualTextTest, ReplaceAndReplaceAllNarrow) {
    DualText t(L"Copy $[src] to $[dest]; $[src]");
    t.Replace(DualText(L"$[src]"), DualText(L"a.dll"));
    t.Replace(DualText(L"$[dest]"), DualText());
    EXPECT_STREQ(t.GetWide(), L"Copy a.dll to ; a.dll");

    DualText n(L"a-b-c");
    n.ReplaceAllNarrow("-", "+");
    EXPECT_STREQ(n.GetWide(), L"a+b+c");
    // An empty ANSI replacement removes the text, where it did nothing.
    n.ReplaceAllNarrow("+", "");
    EXPECT_STREQ(n.GetWide(), L"abc");
    n.ReplaceAllNarrow("b", nullptr);
    EXPECT_STREQ(n.GetWide(), L"ac");
    n.ReplaceAllNarrow("", "x");
    n.ReplaceAllNarrow(nullptr, "x");
    EXPECT_STREQ(n.GetWide(), L"ac");
    ExpectConsistent(n);
}

TEST(DualTextTest, AllocatingConverters) {
    char* narrow = reinterpret_cast<char*>(1);
    EXPECT_EQ(WideToMultiByteAlloc(L"", CODE_PAGE_UTF8, &narrow), 0);
    EXPECT_EQ(narrow, nullptr);
    EXPECT_EQ(WideToMultiByteAlloc(nullptr, CODE_PAGE_UTF8, &narrow), 0);
    EXPECT_EQ(WideToMultiByteAlloc(L"x", kNoSuchCodePage, &narrow), 0);
    EXPECT_EQ(narrow, nullptr);
    ASSERT_EQ(WideToMultiByteAlloc(kChineseWide, CODE_PAGE_GBK, &narrow), 1);
    EXPECT_STREQ(narrow, kChineseGbk);
    MemFree(&narrow);

    wchar_t* wide = reinterpret_cast<wchar_t*>(1);
    EXPECT_EQ(MultiByteToWideAlloc("", CODE_PAGE_UTF8, &wide), 0);
    EXPECT_EQ(wide, nullptr);
    EXPECT_EQ(MultiByteToWideAlloc("x", kNoSuchCodePage, &wide), 0);
    EXPECT_EQ(wide, nullptr);
    ASSERT_EQ(MultiByteToWideAlloc(kChineseUtf8, CODE_PAGE_UTF8, &wide), 1);
    EXPECT_STREQ(wide, kChineseWide);
    MemFree(&wide);

    // The ANSI pair reports the units or bytes written with the NUL.
    EXPECT_EQ(AllocWideFromAnsi("abc", &wide), 4u);
    EXPECT_STREQ(wide, L"abc");
    MemFree(&wide);
    EXPECT_EQ(AllocWideFromAnsi("", &wide), 1u);
    EXPECT_STREQ(wide, L"");
    MemFree(&wide);
    wide = reinterpret_cast<wchar_t*>(1);
    EXPECT_EQ(AllocWideFromAnsi(nullptr, &wide), 0u);
    EXPECT_EQ(wide, nullptr);

    EXPECT_EQ(AllocAnsiFromWide(L"abcd", &narrow), 5u);
    EXPECT_STREQ(narrow, "abcd");
    MemFree(&narrow);
    narrow = reinterpret_cast<char*>(1);
    EXPECT_EQ(AllocAnsiFromWide(nullptr, &narrow), 0u);
    EXPECT_EQ(narrow, nullptr);
}

TEST(DualTextTest, ReplaceAllInWString) {
    std::wstring s = L"xyxyx";
    ReplaceAllInWString(s, L"x", L"");
    EXPECT_EQ(s, L"yy");
    s = L"aa";
    ReplaceAllInWString(s, L"", L"b"); // an empty find would never end
    EXPECT_EQ(s, L"aa");
    s = L"abab";
    ReplaceAllInWString(s, L"ab", L"ba");
    EXPECT_EQ(s, L"baba");
}

} // namespace
