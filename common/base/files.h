// File and folder helpers over the run-time library's streams and the Windows
// file API: opening, whole-file reading into a HeapBlock, whole-file writing
// and appending, reading at an offset, patching bytes at an offset, existence
// and folder tests, folder chains, and folder enumeration.
//
// Each helper comes in an 8-bit form (A: the system ANSI code page) and, on
// Windows, a UTF-16 form (W), as listed. Stream modes are the exact texts
// "rb", "wb" and "a+b". Offsets and sizes are 32-bit byte counts. The stream
// helpers and DirNormalizeA are portable; the rest is Windows only.
//
// Whole-file blocks are HeapBlocks of size + 1 bytes whose last byte is 0, so
// a text file reads as NUL-terminated text; the caller frees them with
// MemFree. No state is kept: every call opens and closes its own stream.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/base/result.h"

// The result of a whole-file read that got fewer bytes than the file's size.
constexpr ResultCode FILE_RESULT_SHORT_READ = 0xFFFFFFFEu; // -2

// ---------------------------------------------------------------------------
// Streams

// *file := the stream of fopen (path, mode). 0; RESULT_INVALID_ARGUMENT for a
// null file (and, with *file null, a null path or mode); RESULT_OPEN_FAILED
// with *file null when the open fails.
ResultCode FileOpenA(FILE** file, const char* path, const char* mode);
// Closes *file and clears it; a null file or *file is ignored. 0.
ResultCode FileClose(FILE** file);

// The whole file in a new block (see above): opened "rb" and, when that fails,
// again sharing read and write with others (Windows). On success *block and
// *size (without the extra 0 byte) are set. On failure *block is null and
// *size untouched: RESULT_INVALID_ARGUMENT for a null argument;
// RESULT_OPEN_FAILED; and those of FileReadStream.
ResultCode FileReadAllA(const char* path, void** block, uint32_t* size);

// The whole open stream, from its start, in a new block. *block := null first.
// RESULT_INVALID_ARGUMENT for a null argument; RESULT_BAD_DATA when the
// stream's size cannot be found (a pipe or device) or its size + 1 does not fit
// 32 bits (nothing is allocated then); RESULT_OUT_OF_MEMORY;
// FILE_RESULT_SHORT_READ (-2) when fewer bytes could be read (the block is
// freed).
ResultCode FileReadStream(FILE* file, void** block, uint32_t* size);

// Writes size bytes of data to the file at path: mode 1 appends ("a+b", the
// file is made when missing), any other mode replaces it ("wb").
// RESULT_INVALID_ARGUMENT for null data or size 0 or a null path;
// RESULT_OPEN_FAILED; then the codes of FileWriteStream.
ResultCode FileWriteAllA(const char* path, const void* data, uint32_t size, int mode);

// Seeks to the end (mode 1) or the start (any other mode) and writes size
// bytes, then flushes them to the system. 0; RESULT_INVALID_ARGUMENT for a
// null stream, or null data with size above 0; RESULT_SHORT_WRITE when not all
// of them reached the system.
ResultCode FileWriteStream(FILE* file, const void* data, uint32_t size, int mode);

// Reads exactly size bytes at offset of the file at path into buffer.
// RESULT_INVALID_ARGUMENT for a null path or buffer or size 0;
// RESULT_OPEN_FAILED; then the codes of FileReadAtStream.
ResultCode FileReadAtA(const char* path, uint32_t offset, void* buffer, uint32_t size);

// Seeks to offset from the start and reads size bytes into buffer. 0;
// RESULT_INVALID_ARGUMENT for a null stream or buffer; RESULT_BAD_DATA when
// fewer bytes were read (what was read stays in buffer).
ResultCode FileReadAtStream(FILE* file, uint32_t offset, void* buffer, uint32_t size);

// The stream's whole contents patched in a new block: *blockSize := max(file
// size, offset + size), the file's bytes, zeros beyond them, and size bytes of
// data at offset. *block := null first; on success *block and *blockSize are
// set and the caller frees the block with MemFree. RESULT_INVALID_ARGUMENT for
// a null stream, block or blockSize, null data with size above 0, or offset +
// size beyond 32 bits; RESULT_BAD_DATA when the file cannot be read whole
// (nothing allocated is kept); RESULT_OUT_OF_MEMORY.
ResultCode FilePatchStream(FILE* file, uint32_t offset, const void* data, uint32_t size,
                           void** block, uint32_t* blockSize);

// 1 when the path exists (file or folder), else 0, also for a null path.
int FileExistsA(const char* path);

// destination := source with every '/' turned into '\' and a '\' appended
// unless the text already ends with one, and a NUL. capacity counts bytes
// with the NUL. 0; RESULT_INVALID_ARGUMENT for a null source or destination,
// capacity 0 or an empty source; RESULT_BUFFER_TOO_SMALL when the result does
// not fit (destination untouched). source and destination may be the same.
ResultCode DirNormalizeA(const char* source, char* destination, uint32_t capacity);

// ---------------------------------------------------------------------------
// Path pieces, over any character type (char, wchar_t, and the uint16_t units
// of the portable UTF-16 code). The path normalisers build on them and keep
// their own rules on top.

// "\" or "/": Windows takes either between the parts of a path.
template <class C> constexpr bool PathIsSeparator(C c) { return c == C('\\') || c == C('/'); }

// "." or "..", the entries of a folder listing that are not its children.
template <class C> constexpr bool PathIsDotEntry(const C* name) {
    return name[0] == C('.') && (name[1] == 0 || (name[1] == C('.') && name[2] == 0));
}

// folder, exactly one separator, then name (std::wstring, std::string or
// std::vector<uint16_t>): a separator ending folder and one starting name are
// not both kept, and "\" is put between them when neither has one. An empty
// folder gives name unchanged. May throw std::bad_alloc.
template <class Text> Text PathJoinOne(const Text& folder, const Text& name) {
    if (folder.empty()) return name;
    Text joined = folder;
    const bool folderEnds = PathIsSeparator(joined.back());
    const bool nameStarts = !name.empty() && PathIsSeparator(name.front());
    auto from = name.begin();
    if (folderEnds && nameStarts) {
        ++from;
    } else if (!folderEnds && !nameStarts) {
        joined.push_back('\\');
    }
    joined.insert(joined.end(), from, name.end());
    return joined;
}

#ifdef _WIN32
// ---------------------------------------------------------------------------
// UTF-16 twins of the stream helpers (Windows only); as their A forms.

ResultCode FileOpenW(FILE** file, const wchar_t* path, const wchar_t* mode);
// As FileReadAllA, with no retry sharing access.
ResultCode FileReadAllW(const wchar_t* path, void** block, uint32_t* size);
ResultCode FileWriteAllW(const wchar_t* path, const void* data, uint32_t size, int mode);
ResultCode FileReadAtW(const wchar_t* path, uint32_t offset, void* buffer, uint32_t size);
int FileExistsW(const wchar_t* path);
ResultCode DirNormalizeW(const wchar_t* source, wchar_t* destination, uint32_t capacity);

// ---------------------------------------------------------------------------
// Patching (Windows only)

// Overwrites size bytes at offset of the file at path, growing it when needed
// (bytes between the old end and offset become zeros). The new contents are
// written to a temporary file in the same folder, which then replaces the
// file, so a patch that fails leaves the file as it was and no temporary file
// behind. 0; RESULT_INVALID_ARGUMENT for a null path, null data or size 0, or
// offset + size beyond 32 bits; RESULT_OPEN_FAILED when the file cannot be
// read; the codes of FilePatchStream and FileWriteStream; the system's error
// when the temporary file cannot be made or cannot replace the file (for
// instance while another handle holds the file without sharing deletion).
ResultCode FilePatchA(const char* path, uint32_t offset, const void* data, uint32_t size);
ResultCode FilePatchW(const wchar_t* path, uint32_t offset, const void* data, uint32_t size);

// ---------------------------------------------------------------------------
// Folder tests and creation (Windows only)

// *isFolder := 0, then 1 when the path is a folder. 0; RESULT_INVALID_ARGUMENT
// for a null or empty path, a null isFolder, or a path that does not exist
// (*isFolder is then 0 when isFolder is given).
ResultCode FileIsDirectoryA(const char* path, int* isFolder);
ResultCode FileIsDirectoryW(const wchar_t* path, int* isFolder);

// CreateDirectoryA with default security. 0, RESULT_INVALID_ARGUMENT for a
// null path, or the system's error.
ResultCode FileMakeDirA(const char* path);

// Creates a new empty file (read and write access, sharing read and write);
// fails when it exists. 0, RESULT_INVALID_ARGUMENT for a null path, or the
// system's error (80 when the file exists).
ResultCode FileCreateEmptyA(const char* path);
ResultCode FileCreateEmptyW(const wchar_t* path);

// Creates every missing folder of path ('/' counts as '\'), then the last
// part: a folder when lastIsFolder is not 0, a new empty file when it is 0.
// A path that exists already: 0, nothing changed. The first folder that
// cannot be made ends the walk with the system's error, keeping the folders
// made so far. RESULT_INVALID_ARGUMENT, with nothing created, for a null or
// empty path or one longer than 260 bytes.
ResultCode FileMakePathA(const char* path, int lastIsFolder);

// As FileMakePathA on a writable UTF-16 path with '\' separators only: each
// '\' is replaced by a NUL while its prefix is tested and put back, so the
// text is whole again on return. The last part becomes a folder only when
// lastIsFolder is exactly 1; any other value makes a new empty file. A leading
// '\' gives an empty first folder, which cannot be made. RESULT_INVALID_ARGUMENT
// for a null or empty path.
ResultCode FileMakePathW(wchar_t* path, int lastIsFolder);

// ---------------------------------------------------------------------------
// Folder enumeration (Windows only)

#define DIR_ENUM_TEXT_UNITS 520

// An enumeration of UTF-16 paths: a HeapBlock made by DirOpenW and released
// by DirCloseW. Read it only through the functions below.
struct DirEnumW {
    void* handle;                         // null before the first search; the
                                          // invalid-handle value when it found nothing
    wchar_t folder[DIR_ENUM_TEXT_UNITS];  // normalised, ending in '\'
    wchar_t search[DIR_ENUM_TEXT_UNITS];  // folder + pattern
    wchar_t current[DIR_ENUM_TEXT_UNITS]; // full path of the current entry
};
// The same with 8-bit texts.
struct DirEnumA {
    void* handle;
    char folder[DIR_ENUM_TEXT_UNITS];
    char search[DIR_ENUM_TEXT_UNITS];
    char current[DIR_ENUM_TEXT_UNITS];
};
#if !defined(_WIN64)
static_assert(sizeof(DirEnumW) == 3124, "a UTF-16 enumeration record is 3124 bytes");
static_assert(sizeof(DirEnumA) == 1564, "an 8-bit enumeration record is 1564 bytes");
#endif

// *enumeration := a new record for the entries of folder that match pattern
// (FindFirstFile wildcards; null or empty: "*"). No search runs yet. 0;
// RESULT_INVALID_ARGUMENT for a null or empty folder, a null enumeration, or a
// folder + pattern that does not fit 520 units; RESULT_BUFFER_TOO_SMALL when
// the normalised folder does not fit; RESULT_OUT_OF_MEMORY. On failure
// *enumeration is untouched and nothing stays allocated.
ResultCode DirOpenW(const wchar_t* folder, const wchar_t* pattern, DirEnumW** enumeration);
ResultCode DirOpenA(const char* folder, const char* pattern, DirEnumA** enumeration);

// Starts the search anew and returns the full path (folder + name) of its
// first entry, or null when there is none. "." and ".." are never returned,
// nor an entry whose full path does not fit 520 units (it is skipped). The
// path lives in the record and stays valid until the next call on it.
const wchar_t* DirFirstW(DirEnumW* enumeration);
const char* DirFirstA(DirEnumA* enumeration);
// The full path of the next entry, or null at the end, before DirFirst, and
// for a null record.
const wchar_t* DirNextW(DirEnumW* enumeration);
const char* DirNextA(DirEnumA* enumeration);

// Ends a search that is open, frees the record and clears *enumeration; a
// null enumeration or record is ignored. 0.
ResultCode DirCloseW(DirEnumW** enumeration);
ResultCode DirCloseA(DirEnumA** enumeration);
#endif // _WIN32
