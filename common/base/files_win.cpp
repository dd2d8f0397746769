// File and folder helpers that need the Windows API or UTF-16 paths: the W
// stream forms, the patch, folder tests and chains, and enumeration.
#include "common/base/files.h"
#include "common/base/core.h"
#include "common/base/files_internal.h"
#include "common/base/strings.h"
#include "common/base/strings_internal.h"
#include "common/base/win_handles.h"

#include <windows.h>

#include <io.h>

#include <cwchar>

namespace {

// ---------------------------------------------------------------------------
// Text pieces shared by the 8-bit and UTF-16 forms

// dst := a followed by b, when that fits capacity units; false when it does
// not (dst then holds a cut text that must not be used).
bool Join(char* dst, uint32_t capacity, const char* a, const char* b) {
    return StrFormatA(dst, capacity, "%s%s", a, b) == 1;
}
bool Join(wchar_t* dst, uint32_t capacity, const wchar_t* a, const wchar_t* b) {
    return StrFormatW(dst, capacity, L"%s%s", a, b) == 1;
}

// The system calls of each character type.
struct AnsiApi {
    using Char = char;
    using FindData = WIN32_FIND_DATAA;
    using Record = DirEnumA;
    static constexpr const char* kAllEntries = "*";
    static HANDLE FindFirst(const char* search, FindData* data) {
        return FindFirstFileA(search, data);
    }
    static BOOL FindNext(HANDLE handle, FindData* data) { return FindNextFileA(handle, data); }
    static DWORD Attributes(const char* path) { return GetFileAttributesA(path); }
    static HANDLE CreateNew(const char* path) {
        return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
};

struct WideApi {
    using Char = wchar_t;
    using FindData = WIN32_FIND_DATAW;
    using Record = DirEnumW;
    static constexpr const wchar_t* kAllEntries = L"*";
    static HANDLE FindFirst(const wchar_t* search, FindData* data) {
        return FindFirstFileW(search, data);
    }
    static BOOL FindNext(HANDLE handle, FindData* data) { return FindNextFileW(handle, data); }
    static DWORD Attributes(const wchar_t* path) { return GetFileAttributesW(path); }
    static HANDLE CreateNew(const wchar_t* path) {
        return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
};

// ---------------------------------------------------------------------------
// Folder tests

template <class Api> ResultCode IsDirectoryT(const typename Api::Char* path, int* isFolder) {
    if (isFolder) *isFolder = 0;
    if (!path || !path[0] || !isFolder) return RESULT_INVALID_ARGUMENT;
    const DWORD attributes = Api::Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return RESULT_INVALID_ARGUMENT;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) *isFolder = 1;
    return RESULT_OK;
}

template <class Api> ResultCode CreateEmptyT(const typename Api::Char* path) {
    if (!path) return RESULT_INVALID_ARGUMENT;
    const UniqueFileHandle file(Api::CreateNew(path));
    if (!file) return ResultFromError(GetLastError());
    return RESULT_OK;
}

// ---------------------------------------------------------------------------
// Enumeration

template <class Api> bool SearchIsOpen(const typename Api::Record* record) {
    return record->handle != nullptr && record->handle != INVALID_HANDLE_VALUE;
}

// Makes the entry the current one unless it is "." or "..", or its full path
// would not fit (a cut path names another file or none).
template <class Api>
bool TakeEntry(typename Api::Record* record, const typename Api::FindData& data) {
    if (PathIsDotEntry(data.cFileName)) return false;
    return Join(record->current, DIR_ENUM_TEXT_UNITS, record->folder, data.cFileName);
}

template <class Api>
ResultCode DirOpenT(const typename Api::Char* folder, const typename Api::Char* pattern,
                    typename Api::Record** enumeration) {
    using Record = typename Api::Record;
    if (!folder || !folder[0] || !enumeration) return RESULT_INVALID_ARGUMENT;
    if (!pattern || !pattern[0]) pattern = Api::kAllEntries;
    void* block = nullptr;
    ResultCode rc = MemAlloc(&block, nullptr, sizeof(Record));
    if (rc != RESULT_OK) return rc;
    Record* record = static_cast<Record*>(block); // zeroed: no search yet
    rc = DirNormalizeT(folder, record->folder, DIR_ENUM_TEXT_UNITS);
    if (rc == RESULT_OK && !Join(record->search, DIR_ENUM_TEXT_UNITS, record->folder, pattern)) {
        rc = RESULT_INVALID_ARGUMENT;
    }
    if (rc != RESULT_OK) {
        MemFree(&block);
        return rc;
    }
    *enumeration = record;
    return RESULT_OK;
}

template <class Api> const typename Api::Char* DirNextT(typename Api::Record* record) {
    if (!record || !SearchIsOpen<Api>(record)) return nullptr;
    typename Api::FindData data;
    while (Api::FindNext(static_cast<HANDLE>(record->handle), &data)) {
        if (TakeEntry<Api>(record, data)) return record->current;
    }
    return nullptr;
}

template <class Api> const typename Api::Char* DirFirstT(typename Api::Record* record) {
    if (!record) return nullptr;
    // A search already running is started anew rather than leaked.
    if (SearchIsOpen<Api>(record)) FindClose(static_cast<HANDLE>(record->handle));
    typename Api::FindData data;
    HANDLE handle = Api::FindFirst(record->search, &data);
    record->handle = handle;
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    if (TakeEntry<Api>(record, data)) return record->current;
    return DirNextT<Api>(record);
}

template <class Api> ResultCode DirCloseT(typename Api::Record** enumeration) {
    if (!enumeration || !*enumeration) return RESULT_OK;
    // A record whose search never started holds no handle to close.
    if (SearchIsOpen<Api>(*enumeration)) FindClose(static_cast<HANDLE>((*enumeration)->handle));
    MemFree(enumeration);
    return RESULT_OK;
}

// ---------------------------------------------------------------------------
// Patch

// A copy of an 8-bit (ANSI) path as UTF-16, for the forms that do their work
// in UTF-16. The caller frees *wide with MemFree.
ResultCode AnsiToWidePath(const char* path, wchar_t** wide) {
    return StrAllocWide(path, CP_ACP, wide, nullptr);
}

// folder := the folder part of path (without its last separator), "X:" for a
// drive-relative name, "." for a bare name. False when it does not fit.
bool FolderOf(const wchar_t* path, wchar_t* folder, size_t capacity) {
    size_t cut = 0;
    bool found = false;
    for (size_t i = 0; path[i] != 0; ++i) {
        if (PathIsSeparator(path[i])) {
            cut = i;
            found = true;
        }
    }
    if (!found) {
        if (path[0] != 0 && path[1] == L':') {
            cut = 2;
        } else {
            if (capacity < 2) return false;
            folder[0] = L'.';
            folder[1] = 0;
            return true;
        }
    } else if (cut == 0 || (cut == 2 && path[1] == L':')) {
        // The root itself: keep its separator ("\" or "C:\").
        ++cut;
    }
    if (cut + 1 > capacity) return false;
    std::wmemcpy(folder, path, cut);
    folder[cut] = 0;
    return true;
}

// Replaces the file at path with size bytes of contents: they go to a new
// temporary file in the same folder first, which then takes the file's place,
// so the file never holds anything but its old or its new bytes.
ResultCode ReplaceContents(const wchar_t* path, const void* contents, uint32_t size) {
    wchar_t folder[MAX_PATH];
    if (!FolderOf(path, folder, MAX_PATH)) return RESULT_INVALID_ARGUMENT;
    wchar_t temporary[MAX_PATH];
    if (!GetTempFileNameW(folder, L"ktp", 0, temporary)) return ResultFromError(GetLastError());
    FILE* file = nullptr;
    ResultCode rc = FileOpenW(&file, temporary, L"wb");
    if (rc == RESULT_OK) {
        rc = FileWriteStream(file, contents, size, 0);
        if (std::fclose(file) != 0 && rc == RESULT_OK) rc = RESULT_SHORT_WRITE;
    }
    if (rc == RESULT_OK && !MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING)) {
        rc = ResultFromError(GetLastError());
    }
    if (rc != RESULT_OK) DeleteFileW(temporary);
    return rc;
}

} // namespace

// ---------------------------------------------------------------------------
// UTF-16 stream forms

ResultCode FileOpenW(FILE** file, const wchar_t* path, const wchar_t* mode) {
    if (!file) return RESULT_INVALID_ARGUMENT;
    *file = nullptr;
    if (!path || !mode) return RESULT_INVALID_ARGUMENT;
    FILE* opened = _wfopen(path, mode);
    if (!opened) return RESULT_OPEN_FAILED;
    *file = opened;
    return RESULT_OK;
}

ResultCode FileReadAllW(const wchar_t* path, void** block, uint32_t* size) {
    if (!block) return RESULT_INVALID_ARGUMENT;
    *block = nullptr;
    if (!path || !size) return RESULT_INVALID_ARGUMENT;
    FILE* file = nullptr;
    if (FileOpenW(&file, path, L"rb") != RESULT_OK) return RESULT_OPEN_FAILED;
    const ResultCode rc = FileReadStream(file, block, size);
    FileClose(&file);
    return rc;
}

ResultCode FileWriteAllW(const wchar_t* path, const void* data, uint32_t size, int mode) {
    if (!path || !data || size == 0) return RESULT_INVALID_ARGUMENT;
    FILE* file = nullptr;
    ResultCode rc = FileOpenW(&file, path, mode == 1 ? L"a+b" : L"wb");
    if (rc != RESULT_OK) return rc;
    rc = FileWriteStream(file, data, size, mode);
    FileClose(&file);
    return rc;
}

ResultCode FileReadAtW(const wchar_t* path, uint32_t offset, void* buffer, uint32_t size) {
    if (!path || !buffer || size == 0) return RESULT_INVALID_ARGUMENT;
    FILE* file = nullptr;
    ResultCode rc = FileOpenW(&file, path, L"rb");
    if (rc != RESULT_OK) return rc;
    rc = FileReadAtStream(file, offset, buffer, size);
    FileClose(&file);
    return rc;
}

int FileExistsW(const wchar_t* path) {
    if (!path) return 0;
    return _waccess(path, 0) == 0 ? 1 : 0;
}

ResultCode DirNormalizeW(const wchar_t* source, wchar_t* destination, uint32_t capacity) {
    return DirNormalizeT(source, destination, capacity);
}

// ---------------------------------------------------------------------------
// Patch

ResultCode FilePatchW(const wchar_t* path, uint32_t offset, const void* data, uint32_t size) {
    if (!path || !data || size == 0) return RESULT_INVALID_ARGUMENT;
    if (size > 0xFFFFFFFFu - offset) return RESULT_INVALID_ARGUMENT;
    FILE* file = nullptr;
    ResultCode rc = FileOpenW(&file, path, L"rb");
    if (rc != RESULT_OK) return rc;
    void* contents = nullptr;
    uint32_t contentsSize = 0;
    rc = FilePatchStream(file, offset, data, size, &contents, &contentsSize);
    FileClose(&file);
    if (rc != RESULT_OK) return rc;
    rc = ReplaceContents(path, contents, contentsSize);
    MemFree(&contents);
    return rc;
}

ResultCode FilePatchA(const char* path, uint32_t offset, const void* data, uint32_t size) {
    if (!path || !data || size == 0) return RESULT_INVALID_ARGUMENT;
    wchar_t* wide = nullptr;
    ResultCode rc = AnsiToWidePath(path, &wide);
    if (rc != RESULT_OK) return rc;
    rc = FilePatchW(wide, offset, data, size);
    MemFree(&wide);
    return rc;
}

// ---------------------------------------------------------------------------
// Folder tests and creation

ResultCode FileIsDirectoryA(const char* path, int* isFolder) {
    return IsDirectoryT<AnsiApi>(path, isFolder);
}

ResultCode FileIsDirectoryW(const wchar_t* path, int* isFolder) {
    return IsDirectoryT<WideApi>(path, isFolder);
}

ResultCode FileMakeDirA(const char* path) {
    if (!path) return RESULT_INVALID_ARGUMENT;
    if (!CreateDirectoryA(path, nullptr)) return ResultFromError(GetLastError());
    return RESULT_OK;
}

ResultCode FileCreateEmptyA(const char* path) { return CreateEmptyT<AnsiApi>(path); }
ResultCode FileCreateEmptyW(const wchar_t* path) { return CreateEmptyT<WideApi>(path); }

ResultCode FileMakePathA(const char* path, int lastIsFolder) {
    if (!path || !path[0]) return RESULT_INVALID_ARGUMENT;
    // A path cut to the buffer would create another file or folder.
    char buffer[MAX_PATH + 1];
    if (!StrCopyA(buffer, sizeof(buffer), path)) return RESULT_INVALID_ARGUMENT;
    const uint32_t length = StrLengthA(buffer);
    for (uint32_t i = 0; i < length; ++i) {
        if (buffer[i] == '/') buffer[i] = '\\';
    }
    for (uint32_t i = buffer[0] == '\\' ? 1 : 0; i < length; ++i) {
        if (buffer[i] != '\\') continue;
        buffer[i] = '\0';
        ResultCode rc = RESULT_OK;
        if (!FileExistsA(buffer)) rc = FileMakeDirA(buffer);
        buffer[i] = '\\';
        if (rc != RESULT_OK) return rc;
    }
    if (FileExistsA(buffer)) return RESULT_OK;
    return lastIsFolder != 0 ? FileMakeDirA(buffer) : FileCreateEmptyA(buffer);
}

ResultCode FileMakePathW(wchar_t* path, int lastIsFolder) {
    if (!path || !path[0]) return RESULT_INVALID_ARGUMENT;
    for (size_t i = 0; path[i] != 0; ++i) {
        if (path[i] != L'\\') continue;
        path[i] = 0;
        ResultCode rc = RESULT_OK;
        if (!FileExistsW(path) && !CreateDirectoryW(path, nullptr)) {
            rc = ResultFromError(GetLastError());
        }
        path[i] = L'\\';
        if (rc != RESULT_OK) return rc;
    }
    if (FileExistsW(path)) return RESULT_OK;
    if (lastIsFolder == 1) {
        if (!CreateDirectoryW(path, nullptr)) return ResultFromError(GetLastError());
        return RESULT_OK;
    }
    return FileCreateEmptyW(path);
}

// ---------------------------------------------------------------------------
// Enumeration

ResultCode DirOpenW(const wchar_t* folder, const wchar_t* pattern, DirEnumW** enumeration) {
    return DirOpenT<WideApi>(folder, pattern, enumeration);
}
ResultCode DirOpenA(const char* folder, const char* pattern, DirEnumA** enumeration) {
    return DirOpenT<AnsiApi>(folder, pattern, enumeration);
}
const wchar_t* DirFirstW(DirEnumW* enumeration) { return DirFirstT<WideApi>(enumeration); }
const char* DirFirstA(DirEnumA* enumeration) { return DirFirstT<AnsiApi>(enumeration); }
const wchar_t* DirNextW(DirEnumW* enumeration) { return DirNextT<WideApi>(enumeration); }
const char* DirNextA(DirEnumA* enumeration) { return DirNextT<AnsiApi>(enumeration); }
ResultCode DirCloseW(DirEnumW** enumeration) { return DirCloseT<WideApi>(enumeration); }
ResultCode DirCloseA(DirEnumA** enumeration) { return DirCloseT<AnsiApi>(enumeration); }
