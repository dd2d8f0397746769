// Package container: the file container that the setup program carries as its
// resource of type 256, id 170, its reader and its extractor.
//
// The container is read from its end backwards (all integers u32 little-endian):
//   [0, R)      root region: file bytes and folder regions
//   [R, T)      root list: entries, then base (u32), then count (u32)
//   [T, N-4)    trailer text "This is a file list ." (no terminator)
//   [N-4, N)    length of the trailer text
// An entry is stored as offset (u32, relative to its list's base), size (u32),
// flags (u8, 0x80 folder), name (L bytes, ANSI code page), L (u32, below 260).
// A folder's data is its region [base + offset, base + offset + size), which
// its own list ends.
//
// The parsing and the extraction plan are portable and work on UTF-16 units
// held as uint16_t; the platform supplies the name decoder (bytes of the
// system ANSI code page to UTF-16) and the file sink. The classes of the setup
// engine (PackageEntry, PackageReader) and the resource functions are Windows
// only and sit on top.
#pragma once

#include <cstdint>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/base/result.h"

// ---------------------------------------------------------------------------
// Layout constants

#define PACKAGE_RESOURCE_TYPE 256u
#define PACKAGE_RESOURCE_ID 170u

constexpr uint8_t ENTRY_FLAG_FOLDER = 0x80;
// The trailer text and its length, which is stored in the last 4 bytes.
constexpr char PACKAGE_TRAILER_TEXT[] = "This is a file list .";
constexpr uint32_t PACKAGE_TRAILER_LENGTH = 21;
// Name of the packaged container's only root entry.
constexpr char PACKAGE_ROOT_FOLDER[] = "PackageFiles";
// A stored name (and the trailer) has fewer bytes than this.
constexpr uint32_t PACKAGE_NAME_LIMIT = 260;
// Bytes of an entry's fields around its name: offset, size, flags, name length.
constexpr uint32_t PACKAGE_ENTRY_FIELD_BYTES = 13;
// Folders nest at most this deep below the root list.
constexpr uint32_t PACKAGE_MAX_DEPTH = 64;
// Files are written in chunks of this size through a stream buffer of the same size.
constexpr uint32_t PACKAGE_CHUNK_SIZE = 16384;

// UTF-16 text as the portable code holds it (wchar_t is 32-bit natively).
typedef std::vector<uint16_t> PackageText;

// ---------------------------------------------------------------------------
// Entry names

// Why a name was refused; PACKAGE_NAME_OK for a name that is safe as one
// component of a path below the package folder.
enum PackageNameFault : uint32_t {
    PACKAGE_NAME_OK = 0,
    PACKAGE_NAME_EMPTY,    // no characters
    PACKAGE_NAME_DOTS,     // "." or ".."
    PACKAGE_NAME_BAD_CHAR, // one of \ / : * ? " < > | or a control character
    PACKAGE_NAME_TRAILING, // ends in a dot or a space
    PACKAGE_NAME_DEVICE,   // a DOS device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9)
    PACKAGE_NAME_TOO_LONG, // 260 units or more
};

// Checks one name given as units UTF-16 units (name may be null when units is 0).
// A device name is refused also with an extension or trailing spaces before
// it ("nul.txt", "CON .log"), since Windows opens the device for those too;
// the superscript digits count as digits of COM and LPT, as they do there.
PackageNameFault PackageCheckName(const uint16_t* name, uint32_t units);
// A short English text for a fault, for messages ("" for PACKAGE_NAME_OK).
const char* PackageNameFaultText(PackageNameFault fault);

// Converts a stored name (size bytes of the system ANSI code page, 1 to 259
// bytes, no NUL) into UTF-16 in out, which has room for capacity units.
// Returns the number of units written, 0 when the bytes cannot be converted.
typedef uint32_t (*PackageDecodeProc)(void* context, const uint8_t* bytes, uint32_t size,
                                      uint16_t* out, uint32_t capacity);
struct PackageDecoder {
    PackageDecodeProc decode;
    void* context;
};

// The decoder that every ANSI code page agrees with: bytes 0x01-0x7F become
// the same units, any other byte fails the conversion. Used where the system's
// code page is not known (natively: tests, the packaging tool).
PackageDecoder PackageAsciiDecoder();

// ---------------------------------------------------------------------------
// Reading

// One entry of the file list. Only files and empty folders are listed.
struct PackageItem {
    PackageText name;         // the entry's own name
    PackageText relativePath; // see PackageReadItems
    uint32_t size = 0;        // file: its length; empty folder: its region's length (8)
    uint32_t offset = 0;      // absolute position of the data in the container
    uint8_t flags = 0;        // ENTRY_FLAG_FOLDER for an empty folder, 0 for a file
};

// Why a container was refused (PACKAGE_FAULT_NONE when it was read).
enum PackageFault : uint32_t {
    PACKAGE_FAULT_NONE = 0,
    PACKAGE_FAULT_TRAILER,      // trailer missing, too long, or not the trailer text
    PACKAGE_FAULT_NAME_LENGTH,  // a name length of 260 or more, or reaching past the start
    PACKAGE_FAULT_SHORT_ENTRY,  // fewer than 9 bytes before a name for offset, size and flags
    PACKAGE_FAULT_SHORT_LIST,   // too few bytes for a list's base and count, or for its entries
    PACKAGE_FAULT_NAME_DECODE,  // a name that the code page cannot convert
    PACKAGE_FAULT_NAME_UNSAFE,  // a name that could leave the package folder
    PACKAGE_FAULT_FILE_RANGE,   // a file's data reaches outside the container
    PACKAGE_FAULT_FOLDER_RANGE, // a folder region outside the container or shorter than a list
    PACKAGE_FAULT_ROOT_FLAGS,   // a root entry whose flags are neither 0x00 nor 0x80
    PACKAGE_FAULT_DEPTH,        // folders nested deeper than PACKAGE_MAX_DEPTH
    PACKAGE_FAULT_TOO_MANY,     // more entries than the container has room for
    PACKAGE_FAULT_SHARED_DATA,  // the files' sizes add up to more than the container's length
};
const char* PackageFaultText(PackageFault fault);

// What PackageReadItems found wrong, for messages.
struct PackageFailure {
    PackageFault fault = PACKAGE_FAULT_NONE;
    // For PACKAGE_FAULT_NAME_UNSAFE, why the name was refused.
    PackageNameFault nameFault = PACKAGE_NAME_OK;
    // The entry concerned as far as it was read, as a relative path of the
    // list ("\PackageFiles\bin\CON"; bytes the code page cannot convert
    // shown as \xNN); for a fault inside a list, the folder whose list it is;
    // empty for the trailer and the root list.
    PackageText path;
};
// "<path>: <reason>" ("the root list: ..." for an empty path; the reason alone
// for the trailer), in UTF-8; "" for PACKAGE_FAULT_NONE.
std::string PackageFailureText(const PackageFailure& failure);

// Reads the file list of the container bytes[0, length) and appends its
// entries to *items: each list from its last stored entry to its first,
// depth-first. Relative paths: a file of the root list has its bare name; a
// file inside folders "\" + the folder names and its name joined by "\"
// ("\PackageFiles\SetupScript.xml"); an empty folder "\" + the folder names
// joined by "\" and a closing "\" ("\PackageFiles\Reg\"). A non-empty folder
// gets no entry. An entry listed twice is kept twice.
//
// Every name is decoded with decoder and checked with PackageCheckName; every
// offset and size must lie inside the container (a list inside its folder's
// region); root entries must have the flags 0x00 (file) or 0x80 (folder),
// while inside folders bit 7 marks a folder; folders nest at most
// PACKAGE_MAX_DEPTH deep, and no more entries are read than the container has
// room for (length / PACKAGE_ENTRY_FIELD_BYTES), so a region that contains
// itself or is shared by siblings fails quickly. The files' sizes may add up
// to the container's length at most: entries may point at the same bytes,
// but a packer never writes them so, and a container that did would have the
// extraction write far more than it holds.
//
// Returns 0 with the entries appended; RESULT_INVALID_ARGUMENT for null bytes,
// length 0, a null items or a decoder without function; RESULT_BAD_DATA for a
// malformed container; RESULT_OUT_OF_MEMORY. On failure *items is unchanged.
// fault (may be null) receives the reason, PACKAGE_FAULT_NONE unless the
// result is RESULT_BAD_DATA; failure (may be null) the reason with the entry
// concerned, empty unless the result is RESULT_BAD_DATA.
ResultCode PackageReadItems(const uint8_t* bytes, uint32_t length, const PackageDecoder& decoder,
                            std::vector<PackageItem>* items, PackageFault* fault = nullptr,
                            PackageFailure* failure = nullptr);

// ---------------------------------------------------------------------------
// Extraction

// Where extracted entries go. Paths are UTF-16 with "\" as separator; the
// platform maps them to its own form. Every function returns 0 or a code.
class PackageSink {
public:
    virtual ~PackageSink() = default;
    // Creates the folder and every missing folder above it (an existing one is
    // fine). The path has no trailing separator.
    virtual ResultCode MakeFolder(const PackageText& path) = 0;
    // Opens the file for writing, created or truncated.
    virtual ResultCode OpenFile(const PackageText& path) = 0;
    // Writes all size bytes to the open file.
    virtual ResultCode WriteChunk(const uint8_t* data, uint32_t size) = 0;
    // Closes the open file, flushing it; called after a failed write as well
    // (and, when memory ran out, possibly with no file open).
    virtual ResultCode CloseFile() = 0;
};

// The write step of the extraction. Writes one file entry to target: opens
// it, writes container bytes [offset, offset + size) in chunks of
// PACKAGE_CHUNK_SIZE (the last one shorter; none for size 0) and closes it. A
// failed chunk closes the file and fails; the partial file stays.
// RESULT_INVALID_ARGUMENT for null bytes or sink, an empty target or a folder
// entry; RESULT_BAD_DATA when the data lies outside bytes[0, length);
// RESULT_OUT_OF_MEMORY; otherwise the sink's first failure.
ResultCode PackageWriteEntry(const uint8_t* bytes, uint32_t length, const PackageItem& item,
                             const PackageText& target, PackageSink* sink);

// Extracts the listed entries below destination (a folder, normally ending in
// "\"). An empty filter takes every entry in list order; otherwise only the
// first entry whose relative path equals filter ignoring the case of ASCII
// letters (none: RESULT_NOT_FOUND, nothing written). The target is the
// destination joined to the relative path with one "\". A file gets its
// parent folder made and is then written (PackageWriteEntry); an empty folder
// is made whole. The first failure stops the extraction and is returned;
// entries written before stay. Each relative path is checked again before use
// (components as PackageCheckName wants them), so that a list not made by
// PackageReadItems cannot write outside destination: RESULT_BAD_DATA.
// RESULT_INVALID_ARGUMENT for null bytes, a null sink or an empty destination;
// RESULT_OUT_OF_MEMORY.
ResultCode PackageExtractItems(const uint8_t* bytes, uint32_t length,
                               const std::vector<PackageItem>& items, const PackageText& filter,
                               const PackageText& destination, PackageSink* sink);

// UTF-8 and UTF-16 conversions for the portable side (paths of the file-system
// sink, the packaging tool's arguments and output). PackageTextFromUtf8 fails
// (false, *out unchanged) for text that is not valid UTF-8; PackageTextToUtf8
// writes U+FFFD for a lone surrogate.
bool PackageTextFromUtf8(const char* text, size_t size, PackageText* out);
std::string PackageTextToUtf8(const PackageText& text);

// The platform's file system as a sink. Paths are turned into the platform's
// own form ("\" into "/" natively, UTF-16 into UTF-8); files are written
// through a buffer of PACKAGE_CHUNK_SIZE bytes. Null when memory runs out.
std::unique_ptr<PackageSink> PackageMakeFileSystemSink();

// ---------------------------------------------------------------------------
// Setup engine classes and resource functions (Windows)

#ifdef _WIN32
#include <windows.h>

#include "installer/engine/dual_text.h"

static_assert(sizeof(wchar_t) == sizeof(uint16_t), "UTF-16 text is wchar_t");

// The decoder of a Windows code page (CP_ACP: the system ANSI code page), by
// MultiByteToWideChar with its default substitution of unmapped bytes.
PackageDecoder PackageCodePageDecoder(uint32_t codePage);

// One entry of the reader's list.
class PackageEntry {
public:
    // Empty texts, size and offset with all bits set, flags 0.
    PackageEntry();
    // The given values and an empty relative path (a null name: empty).
    PackageEntry(const wchar_t* name, uint32_t size, uint32_t offset, uint8_t flags);
    PackageEntry(const PackageEntry&) = default;
    PackageEntry& operator=(const PackageEntry&) = default;
    virtual ~PackageEntry();

    DualText name;
    DualText relativePath;
    uint32_t size;
    uint32_t offset; // absolute position in the container once read
    uint8_t flags;   // ENTRY_FLAG_FOLDER: an empty folder; 0: a file
};

typedef std::vector<PackageEntry> PackageEntryList;

// Reads and extracts a container it borrows (it never frees the bytes).
// Calling order of the setup engine: construct, Attach (the resource copy),
// ReadFileList, Extract, destroy, then MemFree the copy.
class PackageReader {
public:
    PackageReader();
    virtual ~PackageReader();

    // Takes bytes and length only when both are non-zero; otherwise nothing changes.
    void Attach(const uint8_t* bytes, uint32_t length);

    // Appends every entry of the container to *list (see PackageReadItems; the
    // names are decoded in the system ANSI code page). False without bytes, for
    // a null list, a malformed container or a lack of memory; *list is then
    // unchanged.
    bool ReadFileList(PackageEntryList* list);

    // Writes the entries of list below destination (the package folder, ending
    // in "\"); a null or empty filter means all of them, otherwise the first
    // entry whose relative path equals filter ignoring case. False when nothing
    // matches the filter (nothing is written), when a folder cannot be made or a
    // file cannot be written (entries written before stay), without bytes, or for
    // a null or empty destination. See PackageExtractItems.
    bool Extract(const PackageEntryList& list, const wchar_t* filter, const wchar_t* destination);

private:
    const uint8_t* bytes_;
    uint32_t length_;
};

// Copies the program's own resource of type 256 with the given id into a new
// HeapBlock. True with *block (free with MemFree) and *size set; false when the
// resource is missing, cannot be loaded or is empty, or memory runs out, with
// *block null and *size 0. False also for a null block or size.
bool LoadPackageResource(uint32_t id, uint8_t** block, uint32_t* size);

// Writes the program's resource of type 256 with the given id whole into a new
// file at path (replacing one that exists). Non-zero when all of it was
// written; 0 when the resource is missing or empty or the file cannot be
// created. The file gets the default security of its folder: unlike the
// open-access helpers below, a dump must not be writable by every user.
int DumpResourceToFile(uint32_t id, const wchar_t* path);

// Fills the caller's security descriptor with a DACL of one ACE that grants
// GENERIC_ALL to Authenticated Users (S-1-5-11). The ACL comes from the process
// heap; the caller frees it (GetSecurityDescriptorDacl, HeapFree). False when a
// step fails (the ACL is freed then).
// These three grant every signed-in user full control: they are not for files
// or folders that an elevated process later trusts.
BOOL BuildOpenAccessSecurity(PSECURITY_DESCRIPTOR descriptor);
// CreateFileW; without security attributes the file gets the open-access
// descriptor above on an inheritable handle (default security when it cannot
// be built). Returns the handle or INVALID_HANDLE_VALUE.
HANDLE CreateFileOpenAccess(const wchar_t* path, DWORD access, DWORD share,
                            LPSECURITY_ATTRIBUTES attributes, DWORD disposition, DWORD flags,
                            HANDLE templateFile);
// CreateDirectoryW with the same rule for the security attributes.
BOOL CreateFolderOpenAccess(const wchar_t* path, LPSECURITY_ATTRIBUTES attributes);
#endif
