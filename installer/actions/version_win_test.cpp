// Version texts, packed forms and comparisons; file versions from the test
// libraries' version resources; the installed product's uninstall entry.
#include "installer/actions/version.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "installer/actions/file_ops_test_support.h"
#include "tests/support/test_support.h"

using namespace fileact_test;

namespace {

constexpr uint64_t Packed(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    return a << 48 | b << 32 | c << 16 | d;
}

struct TextCase {
    const char* fault;
    const wchar_t* text;
    int valid;
    uint64_t packed;
};

TEST(ParseVersionString, Table) {
    const TextCase cases[] = {
        {"a plain version refused", L"2.3.2.9", 1, Packed(2, 3, 2, 9)},
        {"commas with blanks not read as dots", L"1, 0, 0, 1", 1, Packed(1, 0, 0, 1)},
        {"commas without blanks not read as dots", L"1,0,0,1", 1, Packed(1, 0, 0, 1)},
        {"blanks anywhere not removed", L" 5 . 2 .10. 3 ", 1, Packed(5, 2, 10, 3)},
        {"a part of 65536 not kept modulo 65536", L"1.65536.0.0", 1, Packed(1, 0, 0, 0)},
        {"a part of 70000 not kept modulo 65536", L"1.70000.0.0", 1, Packed(1, 4464, 0, 0)},
        {"eleven nines not counted as 65535", L"1.99999999999.0.0", 1, Packed(1, 65535, 0, 0)},
        {"2147483648 not counted as 65535", L"0.0.0.2147483648", 1, Packed(0, 0, 0, 65535)},
        {"leading zeros refused", L"0001.0002.0003.0004", 1, Packed(1, 2, 3, 4)},
        {"three parts accepted", L"1.0.0", 0, 0},
        {"five parts accepted", L"1.0.0.1.5", 0, 0},
        {"a letter in front accepted", L"v1.0.0.1", 0, 0},
        {"an empty part accepted", L"1..0.1", 0, 0},
        {"a comma beside a dot accepted as one dot", L"1.,0.1", 0, 0},
        {"a leading dot accepted", L".1.0.0", 0, 0},
        {"a trailing dot accepted", L"1.0.0.", 0, 0},
        {"a trailing dot before blanks accepted", L"1.0.0.1. ", 0, 0},
        {"a build tag accepted", L"1.0.0.1 (tag)", 0, 0},
        {"a tab taken for a blank", L"1.0.0.\t1", 0, 0},
        {"a sign accepted", L"1.0.0.-1", 0, 0},
        {"an empty text accepted", L"", 0, 0},
        {"blanks only accepted", L"   ", 0, 0},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.fault);
        uint64_t packed = 0xCDCDCDCDCDCDCDCDull;
        EXPECT_EQ(ParseVersionString(c.text, &packed), c.valid);
        EXPECT_EQ(packed, c.valid ? c.packed : 0xCDCDCDCDCDCDCDCDull);
    }
    uint64_t packed = 7;
    EXPECT_EQ(ParseVersionString(nullptr, &packed), 0);
    EXPECT_EQ(packed, 7u);
    EXPECT_EQ(ParseVersionString(L"1.2.3.4", nullptr), 0);
}

TEST(ParseVersionQuad, FillsOrZeroes) {
    VersionQuad quad;
    std::memset(&quad, kSentinel, sizeof(quad));
    EXPECT_EQ(ParseVersionQuad(L"6,4,0,6", &quad), 0);
    EXPECT_EQ(quad.major, 6u);
    EXPECT_EQ(quad.minor, 4u);
    EXPECT_EQ(quad.build, 0u);
    EXPECT_EQ(quad.revision, 6u);

    // An invalid text sets every part to 0 (the opposite convention to
    // ParseVersionString's 1/0).
    std::memset(&quad, kSentinel, sizeof(quad));
    EXPECT_EQ(ParseVersionQuad(L"2.3", &quad), -1);
    EXPECT_EQ(quad.major | quad.minor | quad.build | quad.revision, 0u);
    std::memset(&quad, kSentinel, sizeof(quad));
    EXPECT_EQ(ParseVersionQuad(nullptr, &quad), -1);
    EXPECT_EQ(quad.major | quad.minor | quad.build | quad.revision, 0u);
    EXPECT_EQ(ParseVersionQuad(L"1.2.3.4", nullptr), -1);
}

TEST(VersionValues, PackUnpackCompare) {
    EXPECT_EQ(PackVersion(2, 3, 2, 9), Packed(2, 3, 2, 9));
    // Parts of 65536 and above carry into the next part, as the arithmetic says.
    EXPECT_EQ(PackVersion(0, 65536, 0, 0), PackVersion(1, 0, 0, 0));
    EXPECT_EQ(PackVersion(0, 0, 0, 65536), PackVersion(0, 0, 1, 0));

    VersionQuad quad = {};
    UnpackVersion(Packed(65535, 1, 2, 65534), &quad);
    EXPECT_EQ(quad.major, 65535u);
    EXPECT_EQ(quad.minor, 1u);
    EXPECT_EQ(quad.build, 2u);
    EXPECT_EQ(quad.revision, 65534u);
    UnpackVersion(1, nullptr); // nothing to fill

    struct CompareCase {
        const char* fault;
        VersionQuad a;
        VersionQuad b;
        int32_t result;
    };
    const CompareCase cases[] = {
        {"a later revision not above", {2, 3, 2, 10}, {2, 3, 2, 9}, 1},
        {"equal versions not equal", {2, 3, 2, 9}, {2, 3, 2, 9}, 0},
        {"an earlier build not below", {2, 3, 1, 99}, {2, 3, 2, 9}, -1},
        {"the major part not the most significant", {1, 0, 0, 0}, {0, 65535, 65535, 65535}, 1},
        {"the comparison signed", {65535, 0, 0, 0}, {32767, 65535, 65535, 65535}, 1},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(CompareVersions(c.a, c.b), c.result);
        EXPECT_EQ(CompareVersions(c.b, c.a), -c.result);
    }
}

// ---------------------------------------------------------------------------
// File versions

struct FileCase {
    const char* fault;
    const wchar_t* fixture;
    ResultCode rc;
    VersionQuad quad;
};

TEST(GetFileVersion, TestLibraries) {
    const FileCase cases[] = {
        {"a plain FileVersion misread", L"fileact_v2000.dll", RESULT_OK, {2, 0, 0, 0}},
        {"the fixed numeric version used instead of the text",
         L"fileact_v2001.dll",
         RESULT_OK,
         {2, 0, 0, 1}},
        {"commas and blanks misread", L"fileact_vcomma.dll", RESULT_OK, {5, 2, 10, 3}},
        {"a build tag after the parts accepted", L"fileact_vtag.dll", RESULT_BAD_DATA, {}},
        {"no translation table: not read through 0409/04B0",
         L"fileact_vnotrans.dll",
         RESULT_OK,
         {3, 1, 4, 1}},
        {"not the first translation pair's table", L"fileact_vfirst.dll", RESULT_OK, {7, 0, 0, 7}},
        {"an empty FileVersion taken for success", L"fileact_vempty.dll", RESULT_BAD_DATA, {}},
        {"a missing file not reported as 2", L"fileact_missing.dll", ERROR_FILE_NOT_FOUND, {}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.fault);
        VersionQuad quad;
        std::memset(&quad, kSentinel, sizeof(quad));
        EXPECT_EQ(GetFileVersion(HelperPath(c.fixture).c_str(), &quad), c.rc);
        if (c.rc == RESULT_OK) {
            EXPECT_EQ(CompareVersions(quad, c.quad), 0)
                << quad.major << "." << quad.minor << "." << quad.build << "." << quad.revision;
        } else {
            EXPECT_EQ(quad.major, 0xCDCDCDCDu); // untouched on failure
        }
    }

    // A program without a version resource: the system's error, never success.
    VersionQuad quad = {};
    const ResultCode rc = GetFileVersion(HelperPath(L"fileact_helper.exe").c_str(), &quad);
    EXPECT_NE(rc, RESULT_OK);
    EXPECT_NE(rc, RESULT_BAD_DATA);
    EXPECT_LT(rc, 0x10000u) << std::hex << rc; // a Windows error number

    EXPECT_EQ(GetFileVersion(nullptr, &quad), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(GetFileVersion(L"", &quad), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(GetFileVersion(HelperPath(L"fileact_v2000.dll").c_str(), nullptr),
              RESULT_INVALID_ARGUMENT);
}

TEST(GetFileVersion, AnsiTwin) {
    const std::wstring wide = HelperPath(L"fileact_vcomma.dll");
    const std::string path(wide.begin(), wide.end()); // the build folder is ASCII
    VersionQuad quad = {};
    EXPECT_EQ(GetFileVersionA(path.c_str(), &quad), RESULT_OK);
    EXPECT_EQ(CompareVersions(quad, VersionQuad{5, 2, 10, 3}), 0);
    EXPECT_EQ(GetFileVersionA(nullptr, &quad), RESULT_INVALID_ARGUMENT);
}

// ---------------------------------------------------------------------------
// Installed product

constexpr wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr wchar_t kCode[] = L"{6B1F7A52-0E7D-4C57-9A43-KtFileActTest}";

// Uninstall entries of the test, written in one view and removed afterwards.
class InstalledProductTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kUninstall) + kCode).c_str(), view,
                            0);
        }
    }
    // Writes the entry in the 32-bit view (view64: the 64-bit view).
    static void Write(const wchar_t* name, const std::wstring* text, const DWORD* number,
                      bool view64 = false) {
        HKEY key = nullptr;
        const REGSAM view = view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kUninstall) + kCode).c_str(), 0,
                                  nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        if (text) {
            RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text->c_str()),
                           static_cast<DWORD>((text->size() + 1) * sizeof(wchar_t)));
        } else if (number) {
            RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(number),
                           sizeof(*number));
        }
        RegCloseKey(key);
    }
};

TEST_F(InstalledProductTest, DisplayVersion) {
    VersionQuad quad;
    std::memset(&quad, kSentinel, sizeof(quad));
    EXPECT_EQ(GetInstalledVersion(kCode, &quad), ERROR_FILE_NOT_FOUND); // no entry
    EXPECT_EQ(quad.major, 0xCDCDCDCDu);

    const std::wstring version = L"2.3.2.9";
    Write(L"DisplayVersion", &version, nullptr);
    EXPECT_EQ(GetInstalledVersion(kCode, &quad), RESULT_OK);
    EXPECT_EQ(CompareVersions(quad, VersionQuad{2, 3, 2, 9}), 0);

    // A malformed version is no error: it reads as 0.0.0.0.
    const std::wstring shortVersion = L"2.3";
    Write(L"DisplayVersion", &shortVersion, nullptr);
    std::memset(&quad, kSentinel, sizeof(quad));
    EXPECT_EQ(GetInstalledVersion(kCode, &quad), RESULT_OK);
    EXPECT_EQ(quad.major | quad.minor | quad.build | quad.revision, 0u);

    // 126 characters and the NUL fit the 128-unit buffer, 127 do not.
    const std::wstring fits = L"1.2.3.4" + std::wstring(119, L' ');
    Write(L"DisplayVersion", &fits, nullptr);
    EXPECT_EQ(GetInstalledVersion(kCode, &quad), RESULT_OK);
    EXPECT_EQ(CompareVersions(quad, VersionQuad{1, 2, 3, 4}), 0);
    const std::wstring tooLong = fits + L" ";
    Write(L"DisplayVersion", &tooLong, nullptr);
    EXPECT_EQ(GetInstalledVersion(kCode, &quad), RESULT_BUFFER_TOO_SMALL);

    EXPECT_EQ(GetInstalledVersionA("{6B1F7A52-0E7D-4C57-9A43-KtFileActTest}", &quad),
              RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(GetInstalledVersion(nullptr, &quad), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(GetInstalledVersion(L"", &quad), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(GetInstalledVersion(kCode, nullptr), RESULT_INVALID_ARGUMENT);
    // A code whose key path would not fit is refused, never read cut short.
    EXPECT_EQ(GetInstalledVersion(std::wstring(220, L'A').c_str(), &quad), RESULT_INVALID_ARGUMENT);
}

TEST_F(InstalledProductTest, ReadFromThe32BitViewOnly) {
    if (!kt_test::IsWow64()) GTEST_SKIP() << "one registry view on 32-bit Windows";
    const std::wstring version = L"4.0.0.0";
    Write(L"DisplayVersion", &version, nullptr, true);
    VersionQuad quad = {};
    EXPECT_EQ(GetInstalledVersion(kCode, &quad), ERROR_FILE_NOT_FOUND);
}

TEST_F(InstalledProductTest, ProductInfo) {
    const std::wstring uninstall = L"\"C:\\Program Files\\Kt\\uninstall.exe\" /UNINSTALL";
    const std::wstring version = L"6, 4, 0, 6";
    const DWORD language = 0x0804;
    Write(L"UninstallString", &uninstall, nullptr);
    Write(L"DisplayVersion", &version, nullptr);

    InstalledProductInfo info;
    std::memset(&info, kSentinel, sizeof(info));
    ASSERT_EQ(GetInstalledProductInfo(kCode, &info), RESULT_OK);
    EXPECT_STREQ(info.productCode, kCode);
    EXPECT_EQ(info.uninstallString, uninstall);
    EXPECT_EQ(CompareVersions(info.displayVersion, VersionQuad{6, 4, 0, 6}), 0);
    EXPECT_EQ(info.language, 0u); // absent

    Write(L"Language", nullptr, &language);
    ASSERT_EQ(GetInstalledProductInfo(kCode, &info), RESULT_OK);
    EXPECT_EQ(info.language, 0x0804u);

    // The ANSI record carries only the code and the uninstall string.
    InstalledProductInfoA narrow;
    std::memset(&narrow, kSentinel, sizeof(narrow));
    ASSERT_EQ(GetInstalledProductInfoA("{6B1F7A52-0E7D-4C57-9A43-KtFileActTest}", &narrow),
              RESULT_OK);
    EXPECT_STREQ(narrow.productCode, "{6B1F7A52-0E7D-4C57-9A43-KtFileActTest}");
    EXPECT_STREQ(narrow.uninstallString, "\"C:\\Program Files\\Kt\\uninstall.exe\" /UNINSTALL");
    EXPECT_EQ(narrow.language, 0u);
    EXPECT_EQ(narrow.displayVersion.major, 0u);

    // Without DisplayVersion the record is not filled.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kUninstall) + kCode).c_str(), KEY_WOW64_32KEY,
                    0);
    Write(L"UninstallString", &uninstall, nullptr);
    std::memset(&info, kSentinel, sizeof(info));
    EXPECT_EQ(GetInstalledProductInfo(kCode, &info), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(info.language, 0xCDCDCDCDu);
    EXPECT_EQ(GetInstalledProductInfo(kCode, nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(GetInstalledProductInfoA(nullptr, &narrow), RESULT_INVALID_ARGUMENT);
}

} // namespace
