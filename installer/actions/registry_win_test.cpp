// Registry under Wine: every write and deletion in each view (win64 prefix:
// the 32-bit view is HKLM\SOFTWARE\Wow6432Node; win32 prefix: one view),
// checked with direct reads in an explicit view and with reg.exe /reg:32 and
// /reg:64; the value types, the level-by-level creation, the size-query
// reads, tree deletion, enumeration, the ANSI twins and the .reg import.
#include "installer/actions/registry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/base/core.h"
#include "common/base/files.h"
#include "common/base/strings.h"
#include "installer/actions/registry_test_support.h"
#include "tests/support/test_support.h"

namespace {

using kt_test::IsWow64;
using kt_test::KeyExists;
using kt_test::kView32;
using kt_test::kView64;
using kt_test::ReadValue;
using kt_test::TestKey;

// The view a request lands in: on 64-bit Windows the flag decides, on 32-bit
// Windows there is one view (both flags read it).
REGSAM ViewOf(int key64) { return key64 ? kView64 : kView32; }

TEST(RegistryAccessMask, ViewBitsOnlyOn64BitWindows) {
    const uint32_t bit64 = IsWow64() ? KEY_WOW64_64KEY : 0;
    const uint32_t bit32 = IsWow64() ? KEY_WOW64_32KEY : 0;
    EXPECT_EQ(RegistryAccessMask(1, 1), 0xF003Fu | bit64);
    EXPECT_EQ(RegistryAccessMask(1, 0), 0xF003Fu | bit32);
    EXPECT_EQ(RegistryAccessMask(0, 1), 0x20019u | bit64);
    EXPECT_EQ(RegistryAccessMask(0, 7), 0x20019u | bit64); // any non-zero flag is the 64-bit view
}

// Each value type in each view: what is stored, where, and nowhere else.
TEST(RegistryWrite, EachTypeInEachView) {
    TestKey base(L"types");
    const uint8_t binary[] = {0x0A, 0xFF};
    for (int key64 : {0, 1}) {
        const RegistryRequest sz = {HKEY_LOCAL_MACHINE, base.c_str(), L"Sz", key64};
        const RegistryRequest dword = {HKEY_LOCAL_MACHINE, base.c_str(), L"Dword", key64};
        const RegistryRequest bin = {HKEY_LOCAL_MACHINE, base.c_str(), L"Bin", key64};
        const RegistryRequest empty = {HKEY_LOCAL_MACHINE, base.c_str(), L"Empty", key64};
        const RegistryRequest def = {HKEY_LOCAL_MACHINE, base.c_str(), nullptr, key64};
        ASSERT_EQ(WriteRegistryString(&sz, key64 ? L"abc64" : L"abc"), RESULT_OK);
        ASSERT_EQ(WriteRegistryDword(&dword, key64 ? 0xFFFFFFFFu : 42u), RESULT_OK);
        ASSERT_EQ(WriteRegistryBinary(&bin, binary, sizeof(binary)), RESULT_OK);
        ASSERT_EQ(WriteRegistryBinary(&empty, nullptr, 0), RESULT_OK);
        ASSERT_EQ(WriteRegistryString(&def, L"default"), RESULT_OK);

        const REGSAM view = ViewOf(key64);
        DWORD type = 0;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, base.Path(), L"Sz", view, &type, &bytes));
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        // "abc" is stored with its NUL: 8 bytes.
        const wchar_t* expected = key64 ? L"abc64" : L"abc";
        EXPECT_EQ(bytes, kt_test::Bytes(expected, (wcslen(expected) + 1) * 2));
        ASSERT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, base.Path(), L"Dword", view, &type, &bytes));
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        const uint32_t number = key64 ? 0xFFFFFFFFu : 42u;
        EXPECT_EQ(bytes, kt_test::Bytes(&number, 4));
        ASSERT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, base.Path(), L"Bin", view, &type, &bytes));
        EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
        EXPECT_EQ(bytes, kt_test::Bytes(binary, 2));
        ASSERT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, base.Path(), L"Empty", view, &type, &bytes));
        EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
        EXPECT_TRUE(bytes.empty());
        ASSERT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, base.Path(), nullptr, view, &type, &bytes));
        EXPECT_EQ(bytes, kt_test::Bytes(L"default", 16));
    }
    if (IsWow64()) {
        // Each view holds what was written to it, not the other's.
        DWORD type = 0;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, base.Path(), L"Sz", kView32, &type, &bytes));
        EXPECT_EQ(bytes, kt_test::Bytes(L"abc", 8));
        // The 32-bit view is the Wow6432Node of the 64-bit one.
        const std::wstring wow = L"SOFTWARE\\Wow6432Node" + base.Path().substr(8);
        EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, wow, L"Sz", kView64, &type, &bytes));
        EXPECT_EQ(bytes, kt_test::Bytes(L"abc", 8));
        // reg.exe tells the views apart the same way.
        const std::wstring key = L"HKLM\\" + base.Path();
        EXPECT_NE(kt_test::RegQuery(key, L"Sz", 32).find("abc"), std::string::npos);
        EXPECT_EQ(kt_test::RegQuery(key, L"Sz", 32).find("abc64"), std::string::npos);
        EXPECT_NE(kt_test::RegQuery(key, L"Sz", 64).find("abc64"), std::string::npos);
    } else {
        // One view: the second write replaced the first.
        DWORD type = 0;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, base.Path(), L"Sz", 0, &type, &bytes));
        EXPECT_EQ(bytes, kt_test::Bytes(L"abc64", 12));
    }
}

TEST(RegistryWrite, CreatesEveryMissingLevel) {
    TestKey base(L"levels");
    const std::wstring deep = base.Path() + L"\\a\\b\\c\\d";
    const RegistryRequest request = {HKEY_LOCAL_MACHINE, deep.c_str(), L"v", 1};
    ASSERT_EQ(WriteRegistryDword(&request, 7), RESULT_OK);
    for (const wchar_t* level : {L"\\a", L"\\a\\b", L"\\a\\b\\c", L"\\a\\b\\c\\d"})
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, base.Path() + level, ViewOf(1))) << level;
}

TEST(RegistryWrite, RefusedPaths) {
    TestKey base(L"refused");
    // A subkey of exactly 519 units is written; one of 520 is refused whole,
    // never cut to a shorter key.
    std::wstring fits = base.Path() + L"\\";
    while (fits.size() < REGISTRY_SUBKEY_MAX) {
        const size_t room = REGISTRY_SUBKEY_MAX - fits.size();
        fits += std::wstring(room > 200 ? 200 : room, L'k');
        if (fits.size() < REGISTRY_SUBKEY_MAX - 1) fits += L"\\";
    }
    ASSERT_EQ(fits.size(), REGISTRY_SUBKEY_MAX);
    const std::wstring tooLong = fits + L"x";
    uint32_t value = 1;
    EXPECT_EQ(SetRegistryValue(HKEY_LOCAL_MACHINE, fits.c_str(), L"v", REG_DWORD, &value, 4, 1),
              RESULT_OK);
    EXPECT_EQ(SetRegistryValue(HKEY_LOCAL_MACHINE, tooLong.c_str(), L"v", REG_DWORD, &value, 4, 1),
              RESULT_INVALID_ARGUMENT);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, tooLong, ViewOf(1)));

    struct Case {
        const wchar_t* subKey;
        const void* data;
        uint32_t size;
        ResultCode rc;
    } cases[] = {
        {L"\\SOFTWARE\\KtRegistryTestLeading", &value, 4, RESULT_FAILED}, // empty first level
        {L"", &value, 4, RESULT_FAILED},                                  // empty subkey
        {nullptr, &value, 4, RESULT_INVALID_ARGUMENT},
        {base.c_str(), nullptr, 4, RESULT_INVALID_ARGUMENT}, // no data for a size
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            SetRegistryValue(HKEY_LOCAL_MACHINE, c.subKey, L"v", REG_DWORD, c.data, c.size, 1),
            c.rc)
            << (c.subKey ? c.subKey : L"(null)");
    }
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KtRegistryTestLeading", ViewOf(1)));
    const RegistryRequest nullText = {HKEY_LOCAL_MACHINE, base.c_str(), L"v", 1};
    EXPECT_EQ(WriteRegistryString(&nullText, nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(WriteRegistryString(nullptr, L"x"), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(WriteRegistryBinary(&nullText, nullptr, 1), RESULT_INVALID_ARGUMENT);
}

// ---------------------------------------------------------------------------
// Reads

class RegistryRead : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(WriteRegistryString(&Request(L"Ten"), L"0123456789"), RESULT_OK);
        // Ten characters without a NUL (as binary data: the string read does
        // not examine the type, and a REG_SZ write may get a NUL added).
        ASSERT_EQ(SetRegistryValue(HKEY_LOCAL_MACHINE, base_.c_str(), L"Bare", REG_BINARY,
                                   L"0123456789", 20, 0),
                  RESULT_OK);
        ASSERT_EQ(
            SetRegistryValue(HKEY_LOCAL_MACHINE, base_.c_str(), L"NoBytes", REG_SZ, nullptr, 0, 0),
            RESULT_OK);
        std::vector<uint8_t> big(REGISTRY_VALUE_BUFFER + 2, 'a');
        ASSERT_EQ(
            WriteRegistryBinary(&Request(L"Big"), big.data(), static_cast<uint32_t>(big.size())),
            RESULT_OK);
        ASSERT_EQ(WriteRegistryDword(&Request(L"Dword"), 0x12345678), RESULT_OK);
        const uint8_t bytes[] = {1, 2, 3};
        ASSERT_EQ(WriteRegistryBinary(&Request(L"Bin"), bytes, 3), RESULT_OK);
    }

    const RegistryRequest& Request(const wchar_t* name) {
        request_ = {HKEY_LOCAL_MACHINE, base_.c_str(), name, 0};
        return request_;
    }

    TestKey base_{L"read"};
    RegistryRequest request_ = {};
};

TEST_F(RegistryRead, StringSizeQueryRule) {
    struct Case {
        const wchar_t* name;
        bool withBuffer;
        uint32_t count;
        ResultCode rc;
        uint32_t countAfter;
    } cases[] = {
        // 22 bytes (ten characters and the NUL): 22 / 2 + 1 units needed
        {L"Ten", false, 0, RESULT_OK, 12},
        {L"Ten", true, 10, RESULT_BUFFER_TOO_SMALL, 12},
        {L"Ten", true, 11, RESULT_BUFFER_TOO_SMALL, 12},
        {L"Ten", true, 12, RESULT_OK, 12},
        // stored without a NUL: 20 bytes, 11 units, still terminated
        {L"Bare", true, 10, RESULT_BUFFER_TOO_SMALL, 11},
        {L"Bare", true, 11, RESULT_OK, 11},
        // no bytes at all: nothing needed
        {L"NoBytes", false, 5, RESULT_OK, 0},
        // larger than the read buffer: the registry's 234
        {L"Big", true, 64, static_cast<ResultCode>(ERROR_MORE_DATA), 64},
        // missing value
        {L"Missing", true, 64, static_cast<ResultCode>(ERROR_FILE_NOT_FOUND), 64},
    };
    for (const Case& c : cases) {
        wchar_t buf[64];
        wmemset(buf, L'#', 64);
        uint32_t count = c.count;
        EXPECT_EQ(ReadRegistryString(&Request(c.name), c.withBuffer ? buf : nullptr, &count), c.rc)
            << c.name << " " << c.count;
        EXPECT_EQ(count, c.countAfter) << c.name << " " << c.count;
        if (c.withBuffer && c.rc == RESULT_OK) {
            EXPECT_EQ(std::wstring(buf), L"0123456789");
            // The caller's whole buffer was cleared: nothing is left behind.
            for (uint32_t i = 10; i < c.count; ++i)
                EXPECT_EQ(buf[i], L'\0') << c.name << " unit " << i;
            EXPECT_EQ(buf[c.count], L'#');
        } else if (c.withBuffer) {
            EXPECT_EQ(buf[0], L'#') << "a failed read leaves the buffer";
        }
    }
    EXPECT_EQ(ReadRegistryString(&Request(L"Ten"), nullptr, nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(ReadRegistryString(nullptr, nullptr, nullptr), RESULT_INVALID_ARGUMENT);
}

TEST_F(RegistryRead, DwordAndBinary) {
    uint32_t value = 0xCDCDCDCD;
    EXPECT_EQ(ReadRegistryDword(&Request(L"Dword"), &value), RESULT_OK);
    EXPECT_EQ(value, 0x12345678u);
    value = 0xCDCDCDCD;
    EXPECT_EQ(ReadRegistryDword(&Request(L"Missing"), &value),
              static_cast<ResultCode>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(value, 0xCDCDCDCDu);
    // A value longer than 4 bytes is not a DWORD.
    EXPECT_EQ(ReadRegistryDword(&Request(L"Ten"), &value),
              static_cast<ResultCode>(ERROR_MORE_DATA));
    EXPECT_EQ(ReadRegistryDword(&Request(L"Dword"), nullptr), RESULT_INVALID_ARGUMENT);
    // In the other view the value does not exist (one view on 32-bit Windows).
    RegistryRequest other = Request(L"Dword");
    other.key64 = 1;
    EXPECT_EQ(ReadRegistryDword(&other, &value),
              IsWow64() ? static_cast<ResultCode>(ERROR_FILE_NOT_FOUND) : RESULT_OK);

    uint8_t buf[8];
    std::memset(buf, kSentinel, sizeof(buf));
    uint32_t size = 0;
    EXPECT_EQ(ReadRegistryBinary(&Request(L"Bin"), nullptr, &size), RESULT_OK);
    EXPECT_EQ(size, 3u);
    size = 2;
    EXPECT_EQ(ReadRegistryBinary(&Request(L"Bin"), buf, &size), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(buf[0], kSentinel);
    size = sizeof(buf);
    EXPECT_EQ(ReadRegistryBinary(&Request(L"Bin"), buf, &size), RESULT_OK);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(kt_test::Bytes(buf, 4), (std::vector<uint8_t>{1, 2, 3, kSentinel}));
    EXPECT_EQ(ReadRegistryBinary(&Request(L"Bin"), buf, nullptr), RESULT_INVALID_ARGUMENT);
}

TEST_F(RegistryRead, AnsiTwins) {
    const std::string key(base_.Path().begin(), base_.Path().end());
    RegistryRequestA ten = {HKEY_LOCAL_MACHINE, key.c_str(), "Ten", 0};
    // Bytes of the ANSI text with its NUL (11), plus one.
    uint32_t count = 0;
    EXPECT_EQ(ReadRegistryStringA(&ten, nullptr, &count), RESULT_OK);
    EXPECT_EQ(count, 12u);
    char buf[32];
    std::memset(buf, '#', sizeof(buf));
    count = 11;
    EXPECT_EQ(ReadRegistryStringA(&ten, buf, &count), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 12u);
    count = sizeof(buf);
    EXPECT_EQ(ReadRegistryStringA(&ten, buf, &count), RESULT_OK);
    EXPECT_STREQ(buf, "0123456789");
    // The ANSI string read refuses the default value.
    RegistryRequestA def = {HKEY_LOCAL_MACHINE, key.c_str(), "", 0};
    EXPECT_EQ(ReadRegistryStringA(&def, buf, &count), RESULT_INVALID_ARGUMENT);

    RegistryRequestA dword = {HKEY_LOCAL_MACHINE, key.c_str(), "Dword", 0};
    uint32_t value = 0;
    EXPECT_EQ(ReadRegistryDwordA(&dword, &value), RESULT_OK);
    EXPECT_EQ(value, 0x12345678u);
    RegistryRequestA text = {HKEY_LOCAL_MACHINE, key.c_str(), "AnsiText", 0};
    ASSERT_EQ(WriteRegistryStringA(&text, "xyz"), RESULT_OK);
    DWORD type = 0;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, base_.Path(), L"AnsiText", ViewOf(0), &type, &bytes));
    EXPECT_EQ(bytes, kt_test::Bytes(L"xyz", 8));
    ASSERT_EQ(DeleteRegistryValueA(&text), RESULT_OK);
    EXPECT_EQ(DeleteRegistryValueA(&text), static_cast<ResultCode>(ERROR_FILE_NOT_FOUND));
}

// ---------------------------------------------------------------------------
// Deletion and enumeration

TEST(RegistryDelete, ValueAndTreeInOneViewOnly) {
    TestKey base(L"delete");
    const std::wstring sub = base.Path() + L"\\tree";
    const std::wstring leaf = sub + L"\\x\\y\\z";
    const std::wstring sibling = sub + L"\\x2";
    for (int key64 : {0, 1}) {
        const RegistryRequest a = {HKEY_LOCAL_MACHINE, leaf.c_str(), L"a", key64};
        const RegistryRequest b = {HKEY_LOCAL_MACHINE, sibling.c_str(), L"b", key64};
        ASSERT_EQ(WriteRegistryDword(&a, 1), RESULT_OK);
        ASSERT_EQ(WriteRegistryDword(&b, 2), RESULT_OK);
    }
    // A value in the 32-bit view goes; the 64-bit view keeps its own.
    const RegistryRequest value = {HKEY_LOCAL_MACHINE, leaf.c_str(), L"a", 0};
    EXPECT_EQ(DeleteRegistryValue(&value), RESULT_OK);
    EXPECT_EQ(DeleteRegistryValue(&value), static_cast<ResultCode>(ERROR_FILE_NOT_FOUND));
    uint32_t read = 0;
    const RegistryRequest value64 = {HKEY_LOCAL_MACHINE, leaf.c_str(), L"a", 1};
    EXPECT_EQ(ReadRegistryDword(&value64, &read),
              IsWow64() ? RESULT_OK : static_cast<ResultCode>(ERROR_FILE_NOT_FOUND));

    // The whole tree in the 64-bit view.
    const RegistryRequest tree = {HKEY_LOCAL_MACHINE, sub.c_str(), nullptr, 1};
    EXPECT_EQ(DeleteRegistryKey(&tree), RESULT_OK);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, sub, ViewOf(1)));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, base.Path(), ViewOf(1)));
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, sibling, kView32), IsWow64());
    // A missing key gives 2.
    EXPECT_EQ(DeleteRegistryKey(&tree), static_cast<ResultCode>(ERROR_FILE_NOT_FOUND));

    struct Case {
        const wchar_t* subKey;
        const wchar_t* name;
    } refused[] = {{L"", L"a"}, {nullptr, L"a"}};
    for (const Case& c : refused) {
        const RegistryRequest r = {HKEY_LOCAL_MACHINE, c.subKey, c.name, 1};
        EXPECT_EQ(DeleteRegistryKey(&r), RESULT_INVALID_ARGUMENT);
    }
    const RegistryRequest noName = {HKEY_LOCAL_MACHINE, leaf.c_str(), L"", 1};
    EXPECT_EQ(DeleteRegistryValue(&noName), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(DeleteRegistryValue(nullptr), RESULT_INVALID_ARGUMENT);
}

TEST(RegistryDelete, LeafKeyInView) {
    TestKey base(L"leaf");
    const std::wstring leaf = base.Path() + L"\\leaf";
    for (int key64 : {0, 1}) {
        const RegistryRequest r = {HKEY_LOCAL_MACHINE, leaf.c_str(), L"v", key64};
        ASSERT_EQ(WriteRegistryDword(&r, 1), RESULT_OK);
    }
    EXPECT_EQ(DeleteRegistryKeyInView(HKEY_LOCAL_MACHINE, leaf.c_str(), 0), RESULT_OK);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, leaf, kView32));
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, leaf, kView64), IsWow64());
    // A key with subkeys is not deleted by the one-key call.
    const std::wstring keep = base.Path() + L"\\keep";
    const RegistryRequest kept = {HKEY_LOCAL_MACHINE, keep.c_str(), L"v", 1};
    ASSERT_EQ(WriteRegistryDword(&kept, 1), RESULT_OK);
    EXPECT_NE(DeleteRegistryKeyInView(HKEY_LOCAL_MACHINE, base.c_str(), 1), RESULT_OK);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, base.Path(), ViewOf(1)));
}

// A tree whose inner path does not fit the walk's buffer is left as it is,
// so that no cut path (which could name a parent) is ever deleted.
TEST(RegistryDelete, TreeTooDeepForThePathBuffer) {
    TestKey base(L"deep");
    std::wstring deep = base.Path();
    while (deep.size() < REGISTRY_TREE_PATH_UNITS + 100)
        deep += L"\\" + std::wstring(200, L'd');
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, deep.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | ViewOf(1),
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        GTEST_SKIP() << "the registry here takes no key path that long";
    RegCloseKey(key);
    EXPECT_EQ(DeleteRegistryTree(HKEY_LOCAL_MACHINE, base.c_str(), 1),
              static_cast<ResultCode>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, deep, ViewOf(1)));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, base.Path(), ViewOf(1)));
    EXPECT_EQ(DeleteRegistryTree(HKEY_LOCAL_MACHINE, deep.c_str(), 1),
              static_cast<ResultCode>(ERROR_FILENAME_EXCED_RANGE));
}

TEST(RegistryEnum, KeysAndValues) {
    TestKey base(L"enum");
    const std::wstring child = base.Path() + L"\\child";
    const RegistryRequest value = {HKEY_LOCAL_MACHINE, base.c_str(), L"Number", 1};
    ASSERT_EQ(WriteRegistryDword(&value, 5), RESULT_OK);
    const RegistryRequest inChild = {HKEY_LOCAL_MACHINE, child.c_str(), L"v", 1};
    ASSERT_EQ(WriteRegistryDword(&inChild, 1), RESULT_OK);

    const RegistryRequest request = {HKEY_LOCAL_MACHINE, base.c_str(), nullptr, 1};
    wchar_t name[64];
    uint32_t nameSize = 64;
    ASSERT_EQ(EnumRegistryKeys(&request, 0, name, &nameSize), RESULT_OK);
    EXPECT_EQ(std::wstring(name), L"child");
    EXPECT_EQ(nameSize, 5u);
    nameSize = 64;
    EXPECT_EQ(EnumRegistryKeys(&request, 1, name, &nameSize),
              static_cast<ResultCode>(ERROR_NO_MORE_ITEMS));

    nameSize = 64;
    uint32_t type = 0;
    uint32_t data = 0;
    uint32_t dataSize = sizeof(data);
    ASSERT_EQ(EnumRegistryValues(&request, 0, name, &nameSize, &type, &data, &dataSize), RESULT_OK);
    EXPECT_EQ(std::wstring(name), L"Number");
    EXPECT_EQ(type, static_cast<uint32_t>(REG_DWORD));
    EXPECT_EQ(data, 5u);
    EXPECT_EQ(dataSize, 4u);

    const std::string key(base.Path().begin(), base.Path().end());
    const RegistryRequestA requestA = {HKEY_LOCAL_MACHINE, key.c_str(), nullptr, 1};
    char nameA[64];
    nameSize = 64;
    ASSERT_EQ(EnumRegistryKeysA(&requestA, 0, nameA, &nameSize), RESULT_OK);
    EXPECT_STREQ(nameA, "child");
    nameSize = 64;
    ASSERT_EQ(EnumRegistryValuesA(&requestA, 0, nameA, &nameSize, &type, nullptr, nullptr),
              RESULT_OK);
    EXPECT_STREQ(nameA, "Number");

    const RegistryRequest empty = {HKEY_LOCAL_MACHINE, L"", nullptr, 1};
    nameSize = 64;
    EXPECT_EQ(EnumRegistryKeys(&empty, 0, name, &nameSize), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(EnumRegistryValues(&empty, 0, name, &nameSize, nullptr, nullptr, nullptr),
              RESULT_INVALID_ARGUMENT);
    // A key that is not in the asked view.
    if (IsWow64()) {
        const RegistryRequest in32 = {HKEY_LOCAL_MACHINE, base.c_str(), nullptr, 0};
        nameSize = 64;
        EXPECT_EQ(EnumRegistryKeys(&in32, 0, name, &nameSize),
                  static_cast<ResultCode>(ERROR_FILE_NOT_FOUND));
    }
}

// ---------------------------------------------------------------------------
// .reg import

class ImportReg : public ::testing::Test {
protected:
    // A .reg file, in a folder whose name has blanks, that sets two values
    // under the test key.
    std::wstring WriteRegFile(const wchar_t* name, const std::string& marker) {
        const std::string key(base_.Path().begin(), base_.Path().end());
        const std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" + key +
                                 "\\Imported]\r\n\"Marker\"=\"" + marker +
                                 "\"\r\n\"Count\"=dword:0000002a\r\n\r\n";
        const std::wstring path = folder_.Path() + L"\\" + name;
        EXPECT_EQ(FileWriteAllW(path.c_str(), text.data(), static_cast<uint32_t>(text.size()), 0),
                  RESULT_OK);
        return path;
    }

    TestKey base_{L"import"};
    kt_test::ScratchFolder folder_{L"reg import"};
};

TEST_F(ImportReg, EachEditorWritesItsView) {
    const std::wstring imported = base_.Path() + L"\\Imported";
    for (int key64 : {0, 1}) {
        const std::string marker = key64 ? "view64" : "view32";
        const std::wstring path = WriteRegFile(L"settings file.reg", marker);
        ASSERT_EQ(ImportRegFile(path.c_str(), key64), RESULT_OK);
        DWORD type = 0;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, imported, L"Count", ViewOf(key64), &type, &bytes))
            << "key64 " << key64;
        const uint32_t count = 42;
        EXPECT_EQ(bytes, kt_test::Bytes(&count, 4));
    }
    const std::wstring key = L"HKLM\\" + imported;
    if (IsWow64()) {
        // The 32-bit editor wrote the 32-bit view, the 64-bit editor the 64-bit view.
        EXPECT_NE(kt_test::RegQuery(key, L"Marker", 32).find("view32"), std::string::npos);
        EXPECT_NE(kt_test::RegQuery(key, L"Marker", 64).find("view64"), std::string::npos);
    } else {
        EXPECT_NE(kt_test::RegQuery(key, L"Marker", 32).find("view64"), std::string::npos);
    }
}

TEST_F(ImportReg, Failures) {
    const std::wstring missing = folder_.Path() + L"\\missing.reg";
    // A file that does not exist is not "imported".
    EXPECT_EQ(ImportRegFile(missing.c_str(), 1), static_cast<ResultCode>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ImportRegFile(folder_.Path().c_str(), 1),
              static_cast<ResultCode>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ImportRegFile(nullptr, 1), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(ImportRegFile(L"", 1), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(ImportRegFileA("", 1), RESULT_INVALID_ARGUMENT);

    // A path whose parameters (" /s " and the quoted path) do not fit 260
    // units is refused, never cut.
    const size_t room = MAX_PATH - 1 - 6; // the longest path that fits
    std::wstring name = L"x";
    const size_t folderLength = folder_.Path().size() + 1;
    name += std::wstring(room + 1 - folderLength - 5, L'n') + L".reg";
    const std::wstring longPath = folder_.Path() + L"\\" + name;
    ASSERT_EQ(longPath.size(), room + 1);
    const std::string text = "REGEDIT4\r\n\r\n";
    ASSERT_EQ(FileWriteAllW(longPath.c_str(), text.data(), static_cast<uint32_t>(text.size()), 0),
              RESULT_OK);
    EXPECT_EQ(ImportRegFile(longPath.c_str(), 1),
              static_cast<ResultCode>(ERROR_FILENAME_EXCED_RANGE));
    const std::wstring fits = longPath.substr(0, longPath.size() - 5) + L".reg";
    ASSERT_EQ(FileWriteAllW(fits.c_str(), text.data(), static_cast<uint32_t>(text.size()), 0),
              RESULT_OK);
    EXPECT_EQ(ImportRegFile(fits.c_str(), 1), RESULT_OK);
}

TEST_F(ImportReg, AnsiTwin) {
    const std::wstring path = WriteRegFile(L"ansi.reg", "ansi");
    const std::string narrow(path.begin(), path.end());
    ASSERT_EQ(ImportRegFileA(narrow.c_str(), 0), RESULT_OK);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, base_.Path() + L"\\Imported", ViewOf(0)));
}

} // namespace
