// Four-part versions: text, packed form, comparison, and the readers of file
// versions and of the installed product's uninstall entry.
#include "installer/actions/version.h"

#include <windows.h>

#include "common/base/core.h"
#include "common/base/strings.h"
#include "installer/actions/registry.h"
#include "common/base/win_handles.h"
#include "installer/actions/win_util_internal.h"

namespace {

constexpr uint32_t kPartMax = 2147483647u; // a longer run of digits counts as this

// The key of a product's uninstall entry, as one text of at most 259
// characters; a code that does not fit is refused rather than cut, so that a
// neighbouring key is never read.
constexpr uint32_t kUninstallKeyUnits = 260;
constexpr wchar_t kUninstallRoot[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

ResultCode UninstallKey(const wchar_t* productCode, wchar_t* key) {
    if (!StrCopyW(key, kUninstallKeyUnits, kUninstallRoot)) return RESULT_INVALID_ARGUMENT;
    if (!StrAppendW(key, kUninstallKeyUnits, productCode)) return RESULT_INVALID_ARGUMENT;
    return RESULT_OK;
}

// The installed-product values are read from the local machine's 32-bit
// view, where this 32-bit program's own installs write them.
ResultCode ReadUninstallString(const wchar_t* key, const wchar_t* name, wchar_t* out,
                               uint32_t count) {
    const RegistryRequest request = {HKEY_LOCAL_MACHINE, key, name, 0};
    return ReadRegistryString(&request, out, &count);
}

ResultCode ReadUninstallDword(const wchar_t* key, const wchar_t* name, uint32_t* value) {
    const RegistryRequest request = {HKEY_LOCAL_MACHINE, key, name, 0};
    return ReadRegistryDword(&request, value);
}

} // namespace

// ---------------------------------------------------------------------------
// Values

uint64_t PackVersion(uint32_t major, uint32_t minor, uint32_t build, uint32_t revision) {
    return ((static_cast<uint64_t>(major) * 65536u + minor) * 65536u + build) * 65536u + revision;
}

void UnpackVersion(uint64_t packed, VersionQuad* quad) {
    if (!quad) return;
    quad->major = static_cast<uint32_t>(packed >> 48) & 0xFFFFu;
    quad->minor = static_cast<uint32_t>(packed >> 32) & 0xFFFFu;
    quad->build = static_cast<uint32_t>(packed >> 16) & 0xFFFFu;
    quad->revision = static_cast<uint32_t>(packed) & 0xFFFFu;
}

int32_t CompareVersions(VersionQuad a, VersionQuad b) {
    const uint64_t x = PackVersion(a.major, a.minor, a.build, a.revision);
    const uint64_t y = PackVersion(b.major, b.minor, b.build, b.revision);
    return x < y ? -1 : (x == y ? 0 : 1);
}

int ParseVersionString(const wchar_t* text, uint64_t* packed) {
    if (!text || !packed) return 0;
    // Blanks go first, then commas become dots; what is left is walked once.
    // The cleaned text is never longer than the original, and only a valid
    // one is of use, so the walk reads the original and skips the blanks.
    uint32_t parts[4] = {};
    uint32_t dots = 0;
    uint32_t value = 0;
    bool previousWasDot = false;
    bool first = true;
    for (const wchar_t* p = text; *p; ++p) {
        wchar_t c = *p;
        if (c == L' ') continue;
        if (c == L',') c = L'.';
        // The last character of the cleaned text: nothing but blanks follows.
        const wchar_t* rest = p + 1;
        while (*rest == L' ')
            ++rest;
        const bool last = *rest == 0;
        if (c >= L'0' && c <= L'9') {
            const uint32_t digit = static_cast<uint32_t>(c - L'0');
            value = value > (kPartMax - digit) / 10 ? kPartMax : value * 10 + digit;
            previousWasDot = false;
        } else if (c == L'.') {
            if (first || last || previousWasDot) return 0;
            if (++dots > 3) return 0;
            parts[dots - 1] = value & 0xFFFFu;
            value = 0;
            previousWasDot = true;
        } else {
            return 0;
        }
        first = false;
    }
    if (dots != 3) return 0;
    parts[3] = value & 0xFFFFu;
    *packed = PackVersion(parts[0], parts[1], parts[2], parts[3]);
    return 1;
}

int32_t ParseVersionQuad(const wchar_t* text, VersionQuad* quad) {
    if (!quad) return -1;
    uint64_t packed = 0;
    if (!ParseVersionString(text, &packed)) {
        *quad = VersionQuad{};
        return -1;
    }
    UnpackVersion(packed, quad);
    return 0;
}

// ---------------------------------------------------------------------------
// Readers

ResultCode GetFileVersion(const wchar_t* path, VersionQuad* quad) {
    if (!path || !path[0] || !quad) return RESULT_INVALID_ARGUMENT;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) return ResultFromError(GetLastError());
    HeapPtr<void> info;
    ResultCode rc = MemAlloc(info.Receive(), nullptr, size);
    if (rc != RESULT_OK) return rc;
    if (!GetFileVersionInfoW(path, 0, size, info.Get())) return ResultFromError(GetLastError());

    uint32_t language = 0x0409;
    uint32_t codePage = 0x04B0;
    void* translation = nullptr;
    UINT length = 0;
    if (VerQueryValueW(info.Get(), L"\\VarFileInfo\\Translation", &translation, &length)) {
        if (!translation || length < 4) return RESULT_BAD_DATA;
        const WORD* pair = static_cast<const WORD*>(translation);
        language = pair[0];
        codePage = pair[1];
    } else {
        const DWORD error = GetLastError();
        if (error != ERROR_RESOURCE_TYPE_NOT_FOUND) return ResultFromError(error);
    }

    wchar_t query[256];
    StrFormatW(query, 256, L"\\StringFileInfo\\%04x%04x\\FileVersion", language, codePage);
    void* text = nullptr;
    length = 0;
    if (!VerQueryValueW(info.Get(), query, &text, &length)) return ResultFromError(GetLastError());
    // An empty text is a present but unusable version, not a success.
    if (!text || length == 0 || !static_cast<const wchar_t*>(text)[0]) return RESULT_BAD_DATA;
    uint64_t packed = 0;
    if (!ParseVersionString(static_cast<const wchar_t*>(text), &packed)) return RESULT_BAD_DATA;
    UnpackVersion(packed, quad);
    return RESULT_OK;
}

ResultCode GetInstalledVersion(const wchar_t* productCode, VersionQuad* quad) {
    if (!productCode || !productCode[0] || !quad) return RESULT_INVALID_ARGUMENT;
    wchar_t key[kUninstallKeyUnits];
    ResultCode rc = UninstallKey(productCode, key);
    if (rc != RESULT_OK) return rc;
    wchar_t text[128];
    rc = ReadUninstallString(key, L"DisplayVersion", text, 128);
    if (rc != RESULT_OK) return rc;
    // A malformed version is no reason to fail: it reads as 0.0.0.0.
    ParseVersionQuad(text, quad);
    return RESULT_OK;
}

ResultCode GetInstalledProductInfo(const wchar_t* productCode, InstalledProductInfo* info) {
    if (!productCode || !productCode[0] || !info) return RESULT_INVALID_ARGUMENT;
    InstalledProductInfo record = {};
    if (!StrCopyW(record.productCode, 260, productCode)) return RESULT_INVALID_ARGUMENT;
    wchar_t key[kUninstallKeyUnits];
    ResultCode rc = UninstallKey(productCode, key);
    if (rc != RESULT_OK) return rc;
    rc = ReadUninstallString(key, L"UninstallString", record.uninstallString, 520);
    if (rc != RESULT_OK) return rc;
    rc = GetInstalledVersion(productCode, &record.displayVersion);
    if (rc != RESULT_OK) return rc;
    if (ReadUninstallDword(key, L"Language", &record.language) != RESULT_OK) record.language = 0;
    *info = record;
    return RESULT_OK;
}

// ---------------------------------------------------------------------------
// ANSI twins

ResultCode GetFileVersionA(const char* path, VersionQuad* quad) {
    WideCopy wide;
    if (wide.From(path) != RESULT_OK) return RESULT_OUT_OF_MEMORY;
    return GetFileVersion(wide.Get(), quad);
}

ResultCode GetInstalledVersionA(const char* productCode, VersionQuad* quad) {
    WideCopy wide;
    if (wide.From(productCode) != RESULT_OK) return RESULT_OUT_OF_MEMORY;
    return GetInstalledVersion(wide.Get(), quad);
}

ResultCode GetInstalledProductInfoA(const char* productCode, InstalledProductInfoA* info) {
    if (!productCode || !info) return RESULT_INVALID_ARGUMENT;
    WideCopy wide;
    if (wide.From(productCode) != RESULT_OK) return RESULT_OUT_OF_MEMORY;
    InstalledProductInfo record = {};
    const ResultCode rc = GetInstalledProductInfo(wide.Get(), &record);
    if (rc != RESULT_OK) return rc;
    InstalledProductInfoA narrow = {};
    StrCopyA(narrow.productCode, 260, productCode);
    uint32_t count = 520;
    if (StrWideToAnsi(record.uninstallString, narrow.uninstallString, &count) != RESULT_OK) {
        narrow.uninstallString[0] = 0;
    }
    *info = narrow;
    return RESULT_OK;
}
