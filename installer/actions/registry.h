// Registry of the installer: values read, written and deleted in an explicit
// view, key trees deleted with their subkeys, enumeration, and .reg files
// imported with the system's registry editor.
//
// Every call names its view: on 64-bit Windows the 32-bit program says for
// each call whether it means the 64-bit view (key64 non-zero) or the 32-bit
// view (0); on 32-bit Windows there is one view and the flag is ignored.
// Functions return 0, a Windows error number unchanged (2 for a missing key or
// value, 5 for access denied), or a code of common/base/result.h. They keep no
// state and close every key they open. Windows only; texts are UTF-16 unless a
// name ends in A (system ANSI code page).
#pragma once

#include <cstdint>

#include <windows.h>

#include "common/base/result.h"

// Longest subkey path written level by level (each level is handled in a
// 520-unit buffer); a longer one is refused, never cut.
constexpr uint32_t REGISTRY_SUBKEY_MAX = 519;
// Room of a key-tree path while a tree is deleted, with its NUL.
constexpr uint32_t REGISTRY_TREE_PATH_UNITS = 1024;
// Bytes a string or binary value may have when read through the request
// functions.
constexpr uint32_t REGISTRY_VALUE_BUFFER = 8192;

// A value of the registry: root (a predefined key such as
// HKEY_LOCAL_MACHINE), subkey below it, value name (null or empty: the key's
// default value) and view (non-zero: the 64-bit view).
struct RegistryRequest {
    HKEY root;
    const wchar_t* subKey;
    const wchar_t* valueName;
    int32_t key64;
};

// The same with ANSI texts.
struct RegistryRequestA {
    HKEY root;
    const char* subKey;
    const char* valueName;
    int32_t key64;
};

// KEY_ALL_ACCESS (write non-zero: writing and deleting) or KEY_READ, with
// KEY_WOW64_64KEY (key64 non-zero) or KEY_WOW64_32KEY added on 64-bit Windows.
uint32_t RegistryAccessMask(int write, int key64);

// ---------------------------------------------------------------------------
// Core functions. The ANSI forms do the same through the ANSI registry calls.

// Writes one value, creating each missing key level of subKey first (every
// prefix before a "\", then the whole subkey). 0; RESULT_INVALID_ARGUMENT for
// a null subkey, a subkey longer than REGISTRY_SUBKEY_MAX, or null data with a
// size; RESULT_FAILED for an empty level (a subkey that starts with "\", or an
// empty subkey); the registry's error of a level that can be neither opened
// nor created, of the open or of the write.
ResultCode SetRegistryValue(HKEY root, const wchar_t* subKey, const wchar_t* valueName,
                            uint32_t type, const void* data, uint32_t size, int key64);
ResultCode SetRegistryValueA(HKEY root, const char* subKey, const char* valueName, uint32_t type,
                             const void* data, uint32_t size, int key64);

// Opens the key for reading and queries the value as RegQueryValueExW does:
// *type (may be null) := the stored type; *size (may be null when data is)
// is the room of data in bytes and becomes the value's size; null data asks
// for the size only. 0; RESULT_INVALID_ARGUMENT for a null subkey; the
// registry's error (2 missing, 234 when data is too small).
ResultCode QueryRegistryValue(HKEY root, const wchar_t* subKey, const wchar_t* valueName,
                              uint32_t* type, void* data, uint32_t* size, int key64);
ResultCode QueryRegistryValueA(HKEY root, const char* subKey, const char* valueName, uint32_t* type,
                               void* data, uint32_t* size, int key64);

// The index-th subkey name of the key: *nameSize is the room of name in units
// with the NUL and becomes the name's length without it (RegEnumKeyExW's
// rule). 0; RESULT_INVALID_ARGUMENT for a null subkey, name or nameSize; the
// registry's error (259 when there is no such index, 234 when name is too
// small).
ResultCode EnumRegistryKeyNames(HKEY root, const wchar_t* subKey, uint32_t index, wchar_t* name,
                                uint32_t* nameSize, int key64);
ResultCode EnumRegistryKeyNamesA(HKEY root, const char* subKey, uint32_t index, char* name,
                                 uint32_t* nameSize, int key64);

// The index-th value of the key: name as EnumRegistryKeyNames, *type (may be
// null) its type, data and *dataSize (both may be null) as
// QueryRegistryValue. Codes as EnumRegistryKeyNames.
ResultCode EnumRegistryValueNames(HKEY root, const wchar_t* subKey, uint32_t index, wchar_t* name,
                                  uint32_t* nameSize, uint32_t* type, void* data,
                                  uint32_t* dataSize, int key64);
ResultCode EnumRegistryValueNamesA(HKEY root, const char* subKey, uint32_t index, char* name,
                                   uint32_t* nameSize, uint32_t* type, void* data,
                                   uint32_t* dataSize, int key64);

// Deletes the key and all its subkeys in the view. 0; RESULT_INVALID_ARGUMENT
// for a null or empty subkey; the registry's error (2 for a missing key);
// ERROR_FILENAME_EXCED_RANGE (206) for a subkey, or a path inside its tree,
// that does not fit REGISTRY_TREE_PATH_UNITS (that part of the tree is then
// left, and the key with it). A failure inside the tree stops the deletion
// and the key's own deletion then reports why it cannot go.
ResultCode DeleteRegistryTree(HKEY root, const wchar_t* subKey, int key64);

// Deletes one key that has no subkeys, in the view: RegDeleteKeyW on 32-bit
// Windows, RegDeleteKeyExW (looked up in Advapi32.dll at each call) on 64-bit
// Windows. 0; RESULT_INVALID_ARGUMENT for a null or empty subkey; the
// registry's error; the look-up's error when RegDeleteKeyExW is missing.
ResultCode DeleteRegistryKeyInView(HKEY root, const wchar_t* subKey, int key64);

// ---------------------------------------------------------------------------
// Request functions. A null request, or a null count or size where one is
// needed, gives RESULT_INVALID_ARGUMENT; so does a request whose subkey is
// null. The ANSI twins convert their texts to UTF-16 copies and call the
// UTF-16 function (RESULT_OUT_OF_MEMORY when a conversion fails), except
// ReadRegistryStringA and the ANSI enumerations, which use the ANSI registry
// calls.

// A REG_SZ value under the size-query rule, in UTF-16 units: the value (at
// most REGISTRY_VALUE_BUFFER bytes; its stored type is not examined) needs
// bytes / 2 + 1 units (0 for a value of no bytes). No buffer: *count := the
// count needed, 0. *count below it: *count := the count needed,
// RESULT_BUFFER_TOO_SMALL, buffer untouched. Otherwise all *count units of
// buffer are zero-filled, the value's bytes copied in (so a value stored
// without a NUL still comes back terminated) and *count := the count needed.
// The registry's error (2 missing, 234 larger than the read buffer).
ResultCode ReadRegistryString(const RegistryRequest* request, wchar_t* buffer, uint32_t* count);
// ANSI: read with the ANSI registry call and counted in bytes (value bytes +
// 1); an empty value name is refused with RESULT_INVALID_ARGUMENT.
ResultCode ReadRegistryStringA(const RegistryRequestA* request, char* buffer, uint32_t* count);

// *value := the value's first 4 bytes (a REG_DWORD). 0; the registry's error
// (234 for a longer value) with *value untouched.
ResultCode ReadRegistryDword(const RegistryRequest* request, uint32_t* value);
ResultCode ReadRegistryDwordA(const RegistryRequestA* request, uint32_t* value);

// The value's bytes (at most REGISTRY_VALUE_BUFFER) under the size-query rule
// in bytes: no buffer or *size below the value's size: *size := the value's
// size (0, or RESULT_BUFFER_TOO_SMALL with a buffer); otherwise copied and
// *size := the value's size. The registry's error.
ResultCode ReadRegistryBinary(const RegistryRequest* request, void* buffer, uint32_t* size);
ResultCode ReadRegistryBinaryA(const RegistryRequestA* request, void* buffer, uint32_t* size);

// REG_SZ write of text with its NUL (2 x (length + 1) bytes). A null text:
// RESULT_INVALID_ARGUMENT. Codes as SetRegistryValue.
ResultCode WriteRegistryString(const RegistryRequest* request, const wchar_t* text);
ResultCode WriteRegistryStringA(const RegistryRequestA* request, const char* text);

// REG_DWORD write of 4 bytes.
ResultCode WriteRegistryDword(const RegistryRequest* request, uint32_t value);
ResultCode WriteRegistryDwordA(const RegistryRequestA* request, uint32_t value);

// REG_BINARY write of size bytes (size 0 with null data writes an empty
// value; null data with a size is RESULT_INVALID_ARGUMENT).
ResultCode WriteRegistryBinary(const RegistryRequest* request, const void* data, uint32_t size);
ResultCode WriteRegistryBinaryA(const RegistryRequestA* request, const void* data, uint32_t size);

// DeleteRegistryTree on the request's subkey (the value name is not used); an
// empty subkey gives RESULT_INVALID_ARGUMENT.
ResultCode DeleteRegistryKey(const RegistryRequest* request);
ResultCode DeleteRegistryKeyA(const RegistryRequestA* request);

// Deletes the named value (the key is opened for writing); an empty value
// name gives RESULT_INVALID_ARGUMENT; 2 for a missing key or value.
ResultCode DeleteRegistryValue(const RegistryRequest* request);
ResultCode DeleteRegistryValueA(const RegistryRequestA* request);

// EnumRegistryKeyNames and EnumRegistryValueNames on the request's subkey; an
// empty subkey gives RESULT_INVALID_ARGUMENT (the ANSI forms pass it on to
// the ANSI registry calls as it is).
ResultCode EnumRegistryKeys(const RegistryRequest* request, uint32_t index, wchar_t* name,
                            uint32_t* nameSize);
ResultCode EnumRegistryKeysA(const RegistryRequestA* request, uint32_t index, char* name,
                             uint32_t* nameSize);
ResultCode EnumRegistryValues(const RegistryRequest* request, uint32_t index, wchar_t* name,
                              uint32_t* nameSize, uint32_t* type, void* data, uint32_t* dataSize);
ResultCode EnumRegistryValuesA(const RegistryRequestA* request, uint32_t index, char* name,
                               uint32_t* nameSize, uint32_t* type, void* data, uint32_t* dataSize);

// ---------------------------------------------------------------------------
// .reg import

// Imports the file with the system's registry editor, silently (" /s " and
// the path in double quotation marks), hidden, and waits until it ends: the
// Windows folder's regedit.exe, except on 64-bit Windows with key64 0, where
// it is SysWOW64\regedit.exe (the 32-bit editor, which writes the 32-bit
// view). The editor's own outcome is not examined.
// 0 once the editor ended; RESULT_INVALID_ARGUMENT for a null or empty path;
// ERROR_FILE_NOT_FOUND (2) when path is not an existing file;
// ERROR_FILENAME_EXCED_RANGE (206) when the parameters do not fit 260 units;
// the Windows error of a failed start.
ResultCode ImportRegFile(const wchar_t* path, int key64);
// ANSI; RESULT_OUT_OF_MEMORY when the path cannot be converted.
ResultCode ImportRegFileA(const char* path, int key64);
