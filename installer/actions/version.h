// Four-part versions: the value, its text and packed forms, the comparison,
// and the readers of a file's version resource and of the installed product's
// entry under the uninstall key.
//
// A version text is, after every blank (' ') is removed and every ',' turned
// into '.', exactly four runs of decimal digits separated by single dots, such
// as "2.3.2.9" or "1, 0, 0, 1". Each part is kept modulo 65536, a part above
// 2,147,483,647 counting as 65535.
//
// Windows only (UTF-16 text and the system's version and registry calls).
#pragma once

#include <cstdint>

#include "common/base/result.h"

// Major, minor, build and revision; each part carries a 16-bit value.
struct VersionQuad {
    uint32_t major;
    uint32_t minor;
    uint32_t build;
    uint32_t revision;
};
static_assert(sizeof(VersionQuad) == 16, "a version is four 32-bit parts");

// The uninstall entry of an installed product.
struct InstalledProductInfo {
    wchar_t productCode[260];
    wchar_t uninstallString[520];
    VersionQuad displayVersion;
    uint32_t language; // 0 when the value is absent
};
// The ANSI record of GetInstalledProductInfoA: only the product code and the
// uninstall string are filled; the version and the language stay zero.
struct InstalledProductInfoA {
    char productCode[260];
    char uninstallString[520];
    VersionQuad displayVersion;
    uint32_t language;
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(InstalledProductInfo) == 1580, "the product record is 1580 bytes");
static_assert(sizeof(InstalledProductInfoA) == 800, "the ANSI product record is 800 bytes");
#endif

// ---------------------------------------------------------------------------
// Values

// ((major * 65536 + minor) * 65536 + build) * 65536 + revision, in 64 bits:
// major << 48 | minor << 32 | build << 16 | revision for parts below 65536.
uint64_t PackVersion(uint32_t major, uint32_t minor, uint32_t build, uint32_t revision);
// *quad := bits 63-48, 47-32, 31-16 and 15-0 of packed. A null quad: nothing.
void UnpackVersion(uint64_t packed, VersionQuad* quad);
// -1 when a's packed form is below b's (unsigned), 0 when equal, 1 when above.
int32_t CompareVersions(VersionQuad a, VersionQuad b);

// 1 with *packed := the packed form when text is a valid version text; 0
// (nothing stored) for any other text, a null text or a null packed.
int ParseVersionString(const wchar_t* text, uint64_t* packed);
// 0 with *quad filled for a valid version text; -1 with all four parts 0
// otherwise (and -1 for a null quad).
int32_t ParseVersionQuad(const wchar_t* text, VersionQuad* quad);

// ---------------------------------------------------------------------------
// Readers. Each writes its output only on success.

// The FileVersion text of the file's version resource, in the string table
// of the first language and code-page pair of its translation table (0409 /
// 04B0 when the file has none). The resource's fixed numeric version is not
// used. 0 with *quad filled; RESULT_INVALID_ARGUMENT for a null or empty path
// or a null quad; the system's error when the file has no version
// information, it cannot be read, or the string is missing; RESULT_BAD_DATA
// for an empty or malformed FileVersion text or a translation table shorter
// than one pair; RESULT_OUT_OF_MEMORY. A failure that records no error
// returns RESULT_FAILED.
ResultCode GetFileVersion(const wchar_t* path, VersionQuad* quad);

// The DisplayVersion value of the product's uninstall entry, the key
// SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\<productCode> of
// HKEY_LOCAL_MACHINE in the 32-bit view. 0 with *quad
// filled: from a valid version text, or 0.0.0.0 for a malformed one;
// RESULT_INVALID_ARGUMENT for a null or empty code, a null quad, or a key path
// longer than 259 characters; the registry's error (2 when the key or value
// is missing); RESULT_BUFFER_TOO_SMALL for a value of more than 127
// characters.
ResultCode GetInstalledVersion(const wchar_t* productCode, VersionQuad* quad);

// *info := the product code, UninstallString, DisplayVersion (as
// GetInstalledVersion) and Language (0 when it cannot be read) of the same
// key. 0; RESULT_INVALID_ARGUMENT for a null or empty code, a code of more
// than 259 characters or a null info; the registry's error when
// UninstallString is missing; RESULT_BUFFER_TOO_SMALL when it is stored in more
// than 1,038 bytes; the codes of GetInstalledVersion.
ResultCode GetInstalledProductInfo(const wchar_t* productCode, InstalledProductInfo* info);

// ANSI twins: the text is converted to UTF-16 (RESULT_OUT_OF_MEMORY when that
// fails) and the UTF-16 function called. The record of
// GetInstalledProductInfoA gets the caller's code (up to 259 bytes) and the
// UninstallString in the ANSI code page (empty when it cannot be converted);
// its other fields are zero.
ResultCode GetFileVersionA(const char* path, VersionQuad* quad);
ResultCode GetInstalledVersionA(const char* productCode, VersionQuad* quad);
ResultCode GetInstalledProductInfoA(const char* productCode, InstalledProductInfoA* info);
