// Registry: views, value reads and writes, tree deletion, enumeration and the
// .reg import.
//
// The UTF-16 and ANSI forms share one implementation over the registry calls
// of their kind (RegistryCalls<wchar_t> and RegistryCalls<char>).
#include "installer/actions/registry.h"

#include <windows.h>

#include <cstring>

#include "common/base/core.h"
#include "common/base/files.h"
#include "common/base/strings.h"
#include "common/base/sysinfo.h"
#include "common/base/win_handles.h"
#include "installer/actions/process.h"
#include "installer/actions/win_util_internal.h"

namespace {

template <class Char> struct RegistryCalls;

template <> struct RegistryCalls<wchar_t> {
    static uint32_t Length(const wchar_t* text) { return StrLengthW(text); }
    static uint32_t LengthBounded(const wchar_t* text, uint32_t max) {
        return StrLengthBoundedW(text, max);
    }
    static LONG Open(HKEY root, const wchar_t* subKey, REGSAM access, HKEY* key) {
        return RegOpenKeyExW(root, subKey, 0, access, key);
    }
    static LONG Create(HKEY root, const wchar_t* subKey, REGSAM access, HKEY* key) {
        return RegCreateKeyExW(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                               key, nullptr);
    }
    static LONG SetValue(HKEY key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
        return RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    }
    static LONG QueryValue(HKEY key, const wchar_t* name, DWORD* type, void* data, DWORD* size) {
        return RegQueryValueExW(key, name, nullptr, type, static_cast<BYTE*>(data), size);
    }
    static LONG EnumKey(HKEY key, DWORD index, wchar_t* name, DWORD* nameSize) {
        return RegEnumKeyExW(key, index, name, nameSize, nullptr, nullptr, nullptr, nullptr);
    }
    static LONG EnumValue(HKEY key, DWORD index, wchar_t* name, DWORD* nameSize, DWORD* type,
                          void* data, DWORD* dataSize) {
        return RegEnumValueW(key, index, name, nameSize, nullptr, type, static_cast<BYTE*>(data),
                             dataSize);
    }
};

template <> struct RegistryCalls<char> {
    static uint32_t Length(const char* text) { return StrLengthA(text); }
    static uint32_t LengthBounded(const char* text, uint32_t max) {
        return StrLengthBoundedA(text, max);
    }
    static LONG Open(HKEY root, const char* subKey, REGSAM access, HKEY* key) {
        return RegOpenKeyExA(root, subKey, 0, access, key);
    }
    static LONG Create(HKEY root, const char* subKey, REGSAM access, HKEY* key) {
        return RegCreateKeyExA(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                               key, nullptr);
    }
    static LONG SetValue(HKEY key, const char* name, DWORD type, const void* data, DWORD size) {
        return RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    }
    static LONG QueryValue(HKEY key, const char* name, DWORD* type, void* data, DWORD* size) {
        return RegQueryValueExA(key, name, nullptr, type, static_cast<BYTE*>(data), size);
    }
    static LONG EnumKey(HKEY key, DWORD index, char* name, DWORD* nameSize) {
        return RegEnumKeyExA(key, index, name, nameSize, nullptr, nullptr, nullptr, nullptr);
    }
    static LONG EnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* type,
                          void* data, DWORD* dataSize) {
        return RegEnumValueA(key, index, name, nameSize, nullptr, type, static_cast<BYTE*>(data),
                             dataSize);
    }
};

// The registry's sizes and types are DWORDs; the interface's are uint32_t.
static_assert(sizeof(DWORD) == sizeof(uint32_t), "a DWORD is 32 bits");
DWORD* AsDword(uint32_t* value) { return reinterpret_cast<DWORD*>(value); }

template <class Char>
ResultCode SetValueT(HKEY root, const Char* subKey, const Char* valueName, uint32_t type,
                     const void* data, uint32_t size, int key64) {
    typedef RegistryCalls<Char> Calls;
    if (!subKey || (!data && size != 0)) return RESULT_INVALID_ARGUMENT;
    const uint32_t length = Calls::LengthBounded(subKey, REGISTRY_SUBKEY_MAX + 1);
    if (length > REGISTRY_SUBKEY_MAX) return RESULT_INVALID_ARGUMENT;
    const REGSAM access = RegistryAccessMask(1, key64);
    // Each level: every prefix before a "\", then the whole subkey.
    Char level[REGISTRY_SUBKEY_MAX + 1];
    for (uint32_t i = 0; i <= length; ++i) {
        if (i < length && subKey[i] != '\\') continue;
        if (i == 0) return RESULT_FAILED;
        std::memcpy(level, subKey, i * sizeof(Char));
        level[i] = 0;
        UniqueRegKey key;
        if (Calls::Open(root, level, access, key.Receive()) == ERROR_SUCCESS) continue;
        const LONG created = Calls::Create(root, level, access, key.Receive());
        if (created != ERROR_SUCCESS) return static_cast<ResultCode>(created);
    }
    UniqueRegKey key;
    LONG rc = Calls::Open(root, subKey, access, key.Receive());
    if (rc != ERROR_SUCCESS) return static_cast<ResultCode>(rc);
    rc = Calls::SetValue(key.Get(), valueName, type, data, size);
    return static_cast<ResultCode>(rc);
}

template <class Char>
ResultCode QueryValueT(HKEY root, const Char* subKey, const Char* valueName, uint32_t* type,
                       void* data, uint32_t* size, int key64) {
    if (!subKey) return RESULT_INVALID_ARGUMENT;
    UniqueRegKey key;
    LONG rc = RegistryCalls<Char>::Open(root, subKey, RegistryAccessMask(0, key64), key.Receive());
    if (rc != ERROR_SUCCESS) return static_cast<ResultCode>(rc);
    rc = RegistryCalls<Char>::QueryValue(key.Get(), valueName, AsDword(type), data, AsDword(size));
    return static_cast<ResultCode>(rc);
}

template <class Char>
ResultCode EnumKeyNamesT(HKEY root, const Char* subKey, uint32_t index, Char* name,
                         uint32_t* nameSize, int key64) {
    if (!subKey || !name || !nameSize) return RESULT_INVALID_ARGUMENT;
    UniqueRegKey key;
    LONG rc = RegistryCalls<Char>::Open(root, subKey, RegistryAccessMask(0, key64), key.Receive());
    if (rc != ERROR_SUCCESS) return static_cast<ResultCode>(rc);
    rc = RegistryCalls<Char>::EnumKey(key.Get(), index, name, AsDword(nameSize));
    return static_cast<ResultCode>(rc);
}

template <class Char>
ResultCode EnumValueNamesT(HKEY root, const Char* subKey, uint32_t index, Char* name,
                           uint32_t* nameSize, uint32_t* type, void* data, uint32_t* dataSize,
                           int key64) {
    if (!subKey || !name || !nameSize) return RESULT_INVALID_ARGUMENT;
    UniqueRegKey key;
    LONG rc = RegistryCalls<Char>::Open(root, subKey, RegistryAccessMask(0, key64), key.Receive());
    if (rc != ERROR_SUCCESS) return static_cast<ResultCode>(rc);
    rc = RegistryCalls<Char>::EnumValue(key.Get(), index, name, AsDword(nameSize), AsDword(type),
                                        data, AsDword(dataSize));
    return static_cast<ResultCode>(rc);
}

template <class Request> bool RequestUsable(const Request* request) {
    return request && request->subKey;
}

template <class Char> bool IsEmpty(const Char* text) { return !text || !*text; }

// The UTF-16 form of an ANSI request, for the twins that call the UTF-16
// functions.
class WideRequest {
public:
    // 0, or RESULT_OUT_OF_MEMORY when a text cannot be converted.
    ResultCode From(const RegistryRequestA& request) {
        if (subKey_.From(request.subKey) != RESULT_OK ||
            valueName_.From(request.valueName) != RESULT_OK)
            return RESULT_OUT_OF_MEMORY;
        request_ = {request.root, subKey_.Get(), valueName_.Get(), request.key64};
        return RESULT_OK;
    }
    const RegistryRequest* Get() const { return &request_; }

private:
    WideCopy subKey_;
    WideCopy valueName_;
    RegistryRequest request_ = {};
};

// ReadRegistryBinary: the value read whole, then the size-query rule.
template <class Char>
ResultCode ReadBinaryT(HKEY root, const Char* subKey, const Char* valueName, int key64,
                       void* buffer, uint32_t* size) {
    if (!size) return RESULT_INVALID_ARGUMENT;
    uint8_t value[REGISTRY_VALUE_BUFFER];
    uint32_t type = REG_BINARY;
    uint32_t length = sizeof(value);
    const ResultCode rc = QueryValueT(root, subKey, valueName, &type, value, &length, key64);
    if (rc != RESULT_OK) return rc;
    return BufCopyOut(value, length, buffer, size);
}

template <class Char>
ResultCode ReadDwordT(HKEY root, const Char* subKey, const Char* valueName, int key64,
                      uint32_t* value) {
    if (!value) return RESULT_INVALID_ARGUMENT;
    uint32_t read = 0;
    uint32_t type = REG_DWORD;
    uint32_t size = sizeof(read);
    const ResultCode rc = QueryValueT(root, subKey, valueName, &type, &read, &size, key64);
    if (rc != RESULT_OK) return rc;
    *value = read;
    return RESULT_OK;
}

// The key of path (length units, NUL-terminated, in a buffer of
// REGISTRY_TREE_PATH_UNITS) and everything below it. Each subkey's name is
// read straight behind the key's path, so one buffer serves the whole walk.
ResultCode DeleteTreeAt(HKEY root, wchar_t* path, uint32_t length, int key64) {
    if (DeleteRegistryKeyInView(root, path, key64) == RESULT_OK) return RESULT_OK;
    UniqueRegKey key;
    const REGSAM access = RegistryAccessMask(1, key64);
    LONG rc = RegOpenKeyExW(root, path, 0, access, key.Receive());
    if (rc != ERROR_SUCCESS) return static_cast<ResultCode>(rc);
    const bool addSlash = path[length - 1] != L'\\';
    const uint32_t base = length + (addSlash ? 1 : 0);
    if (base >= REGISTRY_TREE_PATH_UNITS) return ERROR_FILENAME_EXCED_RANGE;
    ResultCode tooLong = RESULT_OK;
    for (;;) {
        if (addSlash) path[length] = L'\\';
        path[base] = L'\0';
        DWORD nameUnits = REGISTRY_TREE_PATH_UNITS - base;
        rc = RegEnumKeyExW(key.Get(), 0, path + base, &nameUnits, nullptr, nullptr, nullptr,
                           nullptr);
        if (rc == ERROR_MORE_DATA) {
            // The child's path would not fit: leave it, and so the key.
            tooLong = ERROR_FILENAME_EXCED_RANGE;
            break;
        }
        if (rc != ERROR_SUCCESS) break;
        const ResultCode child = DeleteTreeAt(root, path, base + nameUnits, key64);
        if (child == ERROR_FILENAME_EXCED_RANGE) tooLong = child;
        if (child != RESULT_OK) break;
        path[length] = L'\0';
        if (RegOpenKeyExW(root, path, 0, access, key.Receive()) != ERROR_SUCCESS) break;
    }
    path[length] = L'\0';
    key.Reset();
    if (tooLong != RESULT_OK) return tooLong;
    return DeleteRegistryKeyInView(root, path, key64);
}

typedef LONG(WINAPI* RegDeleteKeyExProc)(HKEY, LPCWSTR, REGSAM, DWORD);

} // namespace

uint32_t RegistryAccessMask(int write, int key64) {
    uint32_t mask = write ? KEY_ALL_ACCESS : KEY_READ;
    if (SysIs64BitOs()) mask |= key64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    return mask;
}

// ---------------------------------------------------------------------------
// Core functions

ResultCode SetRegistryValue(HKEY root, const wchar_t* subKey, const wchar_t* valueName,
                            uint32_t type, const void* data, uint32_t size, int key64) {
    return SetValueT(root, subKey, valueName, type, data, size, key64);
}

ResultCode SetRegistryValueA(HKEY root, const char* subKey, const char* valueName, uint32_t type,
                             const void* data, uint32_t size, int key64) {
    return SetValueT(root, subKey, valueName, type, data, size, key64);
}

ResultCode QueryRegistryValue(HKEY root, const wchar_t* subKey, const wchar_t* valueName,
                              uint32_t* type, void* data, uint32_t* size, int key64) {
    return QueryValueT(root, subKey, valueName, type, data, size, key64);
}

ResultCode QueryRegistryValueA(HKEY root, const char* subKey, const char* valueName, uint32_t* type,
                               void* data, uint32_t* size, int key64) {
    return QueryValueT(root, subKey, valueName, type, data, size, key64);
}

ResultCode EnumRegistryKeyNames(HKEY root, const wchar_t* subKey, uint32_t index, wchar_t* name,
                                uint32_t* nameSize, int key64) {
    return EnumKeyNamesT(root, subKey, index, name, nameSize, key64);
}

ResultCode EnumRegistryKeyNamesA(HKEY root, const char* subKey, uint32_t index, char* name,
                                 uint32_t* nameSize, int key64) {
    return EnumKeyNamesT(root, subKey, index, name, nameSize, key64);
}

ResultCode EnumRegistryValueNames(HKEY root, const wchar_t* subKey, uint32_t index, wchar_t* name,
                                  uint32_t* nameSize, uint32_t* type, void* data,
                                  uint32_t* dataSize, int key64) {
    return EnumValueNamesT(root, subKey, index, name, nameSize, type, data, dataSize, key64);
}

ResultCode EnumRegistryValueNamesA(HKEY root, const char* subKey, uint32_t index, char* name,
                                   uint32_t* nameSize, uint32_t* type, void* data,
                                   uint32_t* dataSize, int key64) {
    return EnumValueNamesT(root, subKey, index, name, nameSize, type, data, dataSize, key64);
}

ResultCode DeleteRegistryKeyInView(HKEY root, const wchar_t* subKey, int key64) {
    if (IsEmpty(subKey)) return RESULT_INVALID_ARGUMENT;
    if (!SysIs64BitOs()) return static_cast<ResultCode>(RegDeleteKeyW(root, subKey));
    const auto deleteKey = WinLookup<RegDeleteKeyExProc>(L"advapi32.dll", "RegDeleteKeyExW");
    if (!deleteKey) return ResultFromError(GetLastError());
    const REGSAM access = KEY_ALL_ACCESS | (key64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
    return static_cast<ResultCode>(deleteKey(root, subKey, access, 0));
}

ResultCode DeleteRegistryTree(HKEY root, const wchar_t* subKey, int key64) {
    if (IsEmpty(subKey)) return RESULT_INVALID_ARGUMENT;
    const uint32_t length = StrLengthBoundedW(subKey, REGISTRY_TREE_PATH_UNITS);
    if (length >= REGISTRY_TREE_PATH_UNITS) return ERROR_FILENAME_EXCED_RANGE;
    wchar_t path[REGISTRY_TREE_PATH_UNITS];
    std::memcpy(path, subKey, (length + 1) * sizeof(wchar_t));
    return DeleteTreeAt(root, path, length, key64);
}

// ---------------------------------------------------------------------------
// Request functions

ResultCode ReadRegistryString(const RegistryRequest* request, wchar_t* buffer, uint32_t* count) {
    if (!RequestUsable(request) || !count) return RESULT_INVALID_ARGUMENT;
    alignas(wchar_t) uint8_t value[REGISTRY_VALUE_BUFFER];
    uint32_t type = REG_SZ;
    uint32_t size = sizeof(value);
    const ResultCode rc = QueryRegistryValue(request->root, request->subKey, request->valueName,
                                             &type, value, &size, request->key64);
    if (rc != RESULT_OK) return rc;
    const uint32_t needed = size == 0 ? 0 : size / 2 + 1;
    if (!buffer) {
        *count = needed;
        return RESULT_OK;
    }
    if (*count < needed) {
        *count = needed;
        return RESULT_BUFFER_TOO_SMALL;
    }
    std::memset(buffer, 0, static_cast<size_t>(*count) * sizeof(wchar_t));
    std::memcpy(buffer, value, size);
    *count = needed;
    return RESULT_OK;
}

ResultCode ReadRegistryStringA(const RegistryRequestA* request, char* buffer, uint32_t* count) {
    if (!RequestUsable(request) || !count || IsEmpty(request->valueName))
        return RESULT_INVALID_ARGUMENT;
    uint8_t value[REGISTRY_VALUE_BUFFER];
    uint32_t type = REG_SZ;
    uint32_t size = sizeof(value);
    const ResultCode rc = QueryRegistryValueA(request->root, request->subKey, request->valueName,
                                              &type, value, &size, request->key64);
    if (rc != RESULT_OK) return rc;
    const uint32_t needed = size + 1;
    if (!buffer) {
        *count = needed;
        return RESULT_OK;
    }
    if (*count < needed) {
        *count = needed;
        return RESULT_BUFFER_TOO_SMALL;
    }
    std::memset(buffer, 0, *count);
    std::memcpy(buffer, value, size);
    *count = needed;
    return RESULT_OK;
}

ResultCode ReadRegistryDword(const RegistryRequest* request, uint32_t* value) {
    if (!RequestUsable(request)) return RESULT_INVALID_ARGUMENT;
    return ReadDwordT(request->root, request->subKey, request->valueName, request->key64, value);
}

ResultCode ReadRegistryDwordA(const RegistryRequestA* request, uint32_t* value) {
    if (!RequestUsable(request)) return RESULT_INVALID_ARGUMENT;
    WideRequest wide;
    if (wide.From(*request) != RESULT_OK) return RESULT_OUT_OF_MEMORY;
    return ReadRegistryDword(wide.Get(), value);
}

ResultCode ReadRegistryBinary(const RegistryRequest* request, void* buffer, uint32_t* size) {
    if (!RequestUsable(request)) return RESULT_INVALID_ARGUMENT;
    return ReadBinaryT(request->root, request->subKey, request->valueName, request->key64, buffer,
                       size);
}

ResultCode ReadRegistryBinaryA(const RegistryRequestA* request, void* buffer, uint32_t* size) {
    if (!RequestUsable(request)) return RESULT_INVALID_ARGUMENT;
    WideRequest wide;
    if (wide.From(*request) != RESULT_OK) return RESULT_OUT_OF_MEMORY;
    return ReadRegistryBinary(wide.Get(), buffer, size);
}

ResultCode WriteRegistryString(const RegistryRequest* request, const wchar_t* text) {
    if (!RequestUsable(request) || !text) return RESULT_INVALID_ARGUMENT;
    const uint32_t length = StrLengthW(text);
    if (length >= 0x7FFFFFFF / sizeof(wchar_t)) return RESULT_INVALID_ARGUMENT;
    return SetRegistryValue(request->root, request->subKey, request->valueName, REG_SZ, text,
                            (length + 1) * static_cast<uint32_t>(sizeof(wchar_t)), request->key64);
}

ResultCode WriteRegistryStringA(const RegistryRequestA* request, const char* text) {
    if (!RequestUsable(request) || !text) return RESULT_INVALID_ARGUMENT;
    WideRequest wide;
    WideCopy wideText;
    if (wide.From(*request) != RESULT_OK || wideText.From(text) != RESULT_OK)
        return RESULT_OUT_OF_MEMORY;
    return WriteRegistryString(wide.Get(), wideText.Get());
}

ResultCode WriteRegistryDword(const RegistryRequest* request, uint32_t value) {
    if (!RequestUsable(request)) return RESULT_INVALID_ARGUMENT;
    return SetRegistryValue(request->root, request->subKey, request->valueName, REG_DWORD, &value,
                            sizeof(value), request->key64);
}

ResultCode WriteRegistryDwordA(const RegistryRequestA* request, uint32_t value) {
    if (!RequestUsable(request)) return RESULT_INVALID_ARGUMENT;
    WideRequest wide;
    if (wide.From(*request) != RESULT_OK) return RESULT_OUT_OF_MEMORY;
    return WriteRegistryDword(wide.Get(), value);
}

ResultCode WriteRegistryBinary(const RegistryRequest* request, const void* data, uint32_t size) {
    if (!RequestUsable(request) || (!data && size != 0)) return RESULT_INVALID_ARGUMENT;
    return SetRegistryValue(request->root, request->subKey, request->valueName, REG_BINARY, data,
                            size, request->key64);
}

ResultCode WriteRegistryBinaryA(const RegistryRequestA* request, const void* data, uint32_t size) {
    if (!RequestUsable(request) || (!data && size != 0)) return RESULT_INVALID_ARGUMENT;
    WideRequest wide;
    if (wide.From(*request) != RESULT_OK) return RESULT_OUT_OF_MEMORY;
    return WriteRegistryBinary(wide.Get(), data, size);
}

ResultCode DeleteRegistryKey(const RegistryRequest* request) {
    if (!RequestUsable(request) || IsEmpty(request->subKey)) return RESULT_INVALID_ARGUMENT;
    return DeleteRegistryTree(request->root, request->subKey, request->key64);
}

ResultCode DeleteRegistryKeyA(const RegistryRequestA* request) {
    if (!RequestUsable(request) || IsEmpty(request->subKey)) return RESULT_INVALID_ARGUMENT;
    WideRequest wide;
    if (wide.From(*request) != RESULT_OK) return RESULT_OUT_OF_MEMORY;
    return DeleteRegistryKey(wide.Get());
}

ResultCode DeleteRegistryValue(const RegistryRequest* request) {
    if (!RequestUsable(request) || IsEmpty(request->valueName)) return RESULT_INVALID_ARGUMENT;
    UniqueRegKey key;
    LONG rc = RegOpenKeyExW(request->root, request->subKey, 0,
                            RegistryAccessMask(1, request->key64), key.Receive());
    if (rc != ERROR_SUCCESS) return static_cast<ResultCode>(rc);
    rc = RegDeleteValueW(key.Get(), request->valueName);
    return static_cast<ResultCode>(rc);
}

ResultCode DeleteRegistryValueA(const RegistryRequestA* request) {
    if (!RequestUsable(request) || IsEmpty(request->valueName)) return RESULT_INVALID_ARGUMENT;
    WideRequest wide;
    if (wide.From(*request) != RESULT_OK) return RESULT_OUT_OF_MEMORY;
    return DeleteRegistryValue(wide.Get());
}

ResultCode EnumRegistryKeys(const RegistryRequest* request, uint32_t index, wchar_t* name,
                            uint32_t* nameSize) {
    if (!RequestUsable(request) || IsEmpty(request->subKey)) return RESULT_INVALID_ARGUMENT;
    return EnumRegistryKeyNames(request->root, request->subKey, index, name, nameSize,
                                request->key64);
}

ResultCode EnumRegistryKeysA(const RegistryRequestA* request, uint32_t index, char* name,
                             uint32_t* nameSize) {
    if (!RequestUsable(request)) return RESULT_INVALID_ARGUMENT;
    return EnumRegistryKeyNamesA(request->root, request->subKey, index, name, nameSize,
                                 request->key64);
}

ResultCode EnumRegistryValues(const RegistryRequest* request, uint32_t index, wchar_t* name,
                              uint32_t* nameSize, uint32_t* type, void* data, uint32_t* dataSize) {
    if (!RequestUsable(request) || IsEmpty(request->subKey)) return RESULT_INVALID_ARGUMENT;
    return EnumRegistryValueNames(request->root, request->subKey, index, name, nameSize, type, data,
                                  dataSize, request->key64);
}

ResultCode EnumRegistryValuesA(const RegistryRequestA* request, uint32_t index, char* name,
                               uint32_t* nameSize, uint32_t* type, void* data, uint32_t* dataSize) {
    if (!RequestUsable(request)) return RESULT_INVALID_ARGUMENT;
    return EnumRegistryValueNamesA(request->root, request->subKey, index, name, nameSize, type,
                                   data, dataSize, request->key64);
}

// ---------------------------------------------------------------------------
// .reg import

ResultCode ImportRegFile(const wchar_t* path, int key64) {
    if (IsEmpty(path)) return RESULT_INVALID_ARGUMENT;
    // The editor reports nothing back, so a file it cannot find would pass
    // for imported: refuse it here.
    int isFolder = 0;
    if (FileIsDirectoryW(path, &isFolder) != RESULT_OK || isFolder) return ERROR_FILE_NOT_FOUND;
    const int is64BitOs = SysIs64BitOs();
    wchar_t program[MAX_PATH];
    const wchar_t* editor = is64BitOs && !key64 ? L"SysWOW64\\regedit.exe" : L"regedit.exe";
    ResultCode rc = BuildWindowsToolPath(editor, program, MAX_PATH);
    if (rc != RESULT_OK) return rc;
    wchar_t parameters[MAX_PATH] = L" /s ";
    rc = AppendQuotedPath(parameters, MAX_PATH, path);
    if (rc != RESULT_OK) return rc;
    // The 64-bit editor is started with the redirection off: Windows keeps it
    // outside the redirected folder anyway, and a system that picks the
    // bitness of its own programs by the starter's redirection state (Wine)
    // then starts the 64-bit one too.
    if (is64BitOs && key64) {
        FsRedirectionGuard native;
        return RunProgram(program, parameters, 1, RUN_WAIT_FOREVER);
    }
    return RunProgram(program, parameters, 1, RUN_WAIT_FOREVER);
}

ResultCode ImportRegFileA(const char* path, int key64) {
    if (IsEmpty(path)) return RESULT_INVALID_ARGUMENT;
    WideCopy wide;
    if (wide.From(path) != RESULT_OK) return RESULT_OUT_OF_MEMORY;
    return ImportRegFile(wide.Get(), key64);
}
