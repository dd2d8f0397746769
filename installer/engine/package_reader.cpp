// Package container: the file list reader, the name checks and the extraction
// plan. Portable: the bytes are untrusted and read through one bounded cursor;
// every position and size from the container is checked in 64-bit arithmetic
// before use.
#include "installer/engine/package.h"

#include "common/base/byte_reader.h"
#include "common/base/files.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

namespace {

// The cursor over [low, end) of the container, read from end towards low.
ByteReader ListRegion(const uint8_t* bytes, uint32_t low, uint32_t end) {
    return ByteReader(bytes + low, end - low);
}

// Where the unread part of a region ends, as an offset into the container.
uint32_t RegionEnd(const uint8_t* bytes, const ByteReader& cursor) {
    return static_cast<uint32_t>(cursor.Data() - bytes + cursor.Remaining());
}

// An entry as stored, before its name is decoded.
struct StoredEntry {
    const uint8_t* name; // the name's bytes up to the first NUL
    uint32_t nameSize;
    uint32_t offset; // relative to the list's base
    uint32_t size;
    uint8_t flags;
};

const uint16_t kSeparator = '\\';

bool IsAsciiLetterEqual(uint16_t a, uint16_t b) {
    if (a >= 'a' && a <= 'z') a = static_cast<uint16_t>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<uint16_t>(b - 'a' + 'A');
    return a == b;
}

bool EqualsNoCase(const PackageText& a, const PackageText& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!IsAsciiLetterEqual(a[i], b[i])) return false;
    }
    return true;
}

bool EqualsNoCase(const uint16_t* text, uint32_t units, const char* ascii) {
    if (std::strlen(ascii) != units) return false;
    for (uint32_t i = 0; i < units; ++i) {
        if (!IsAsciiLetterEqual(text[i], static_cast<uint8_t>(ascii[i]))) return false;
    }
    return true;
}

bool IsDeviceDigit(uint16_t c) {
    // Windows counts the Latin-1 superscripts one, two and three as digits here.
    return (c >= '1' && c <= '9') || c == 0x00B9 || c == 0x00B2 || c == 0x00B3;
}

// Whether the part before the first dot, without trailing spaces, names a DOS
// device: Windows opens the device for "NUL", "nul.txt" and "CON .log" alike.
bool IsDeviceName(const uint16_t* name, uint32_t units) {
    uint32_t base = 0;
    while (base < units && name[base] != '.')
        ++base;
    while (base > 0 && name[base - 1] == ' ')
        --base;
    if (base == 3) {
        return EqualsNoCase(name, 3, "CON") || EqualsNoCase(name, 3, "PRN") ||
               EqualsNoCase(name, 3, "AUX") || EqualsNoCase(name, 3, "NUL");
    }
    if (base == 4 && IsDeviceDigit(name[3])) {
        return EqualsNoCase(name, 3, "COM") || EqualsNoCase(name, 3, "LPT");
    }
    return false;
}

// Reads the file list. The four steps keep the names of the reader's
// algorithm: ReadName, ReadEntry, ReadList and ReadFolder.
class ListParser {
public:
    ListParser(const uint8_t* bytes, uint32_t length, const PackageDecoder& decoder)
        : bytes_(bytes), length_(length), decoder_(decoder),
          entriesLeft_(length / PACKAGE_ENTRY_FIELD_BYTES) {}

    PackageFault Run(std::vector<PackageItem>* items);
    // After a failure: the entry or list concerned and, for an unsafe name,
    // why it was refused.
    const PackageText& FailedPath() const { return failedPath_; }
    PackageNameFault FailedName() const { return nameFault_; }

private:
    bool Fail(PackageFault fault) {
        if (fault_ == PACKAGE_FAULT_NONE) fault_ = fault;
        return false;
    }
    // Fail, naming the entry (its folder's path and its name as far as it
    // can be read) when nothing has been named yet.
    bool FailAt(PackageFault fault, const StoredEntry& entry, const PackageText& folderPath);
    bool ReadName(ByteReader* cursor, const uint8_t** name, uint32_t* size, PackageFault fault);
    bool ReadEntry(ByteReader* cursor, StoredEntry* entry);
    bool ReadList(uint32_t low, uint32_t end, const PackageText& listPath, uint32_t* base,
                  std::vector<StoredEntry>* entries);
    bool ReadFolder(const StoredEntry& folder, uint64_t start, const PackageText& parentPath,
                    uint32_t depth);
    bool DecodeName(const StoredEntry& entry, const PackageText& folderPath, PackageText* name);
    bool AddFile(const StoredEntry& entry, uint64_t start, const PackageText& folderPath);
    bool CheckFolderRegion(const StoredEntry& folder, uint64_t start,
                           const PackageText& parentPath);

    const uint8_t* bytes_;
    uint32_t length_;
    PackageDecoder decoder_;
    uint32_t entriesLeft_;
    PackageFault fault_ = PACKAGE_FAULT_NONE;
    PackageNameFault nameFault_ = PACKAGE_NAME_OK;
    PackageText failedPath_;
    bool failedPathSet_ = false;
    // The files' sizes so far. Entries may point at the same bytes, but a
    // packer never makes them do so: data written more often than the
    // container holds it would let a small package fill the disk.
    uint64_t fileBytes_ = 0;
    std::vector<PackageItem> items_;
};

// folderPath joined to name, as the relative paths of the list are.
void AppendComponent(const PackageText& folderPath, PackageText* path) {
    *path = folderPath;
    if (!path->empty() && path->back() != kSeparator) path->push_back(kSeparator);
}

bool ListParser::FailAt(PackageFault fault, const StoredEntry& entry,
                        const PackageText& folderPath) {
    if (fault_ == PACKAGE_FAULT_NONE && !failedPathSet_) {
        failedPathSet_ = true;
        AppendComponent(folderPath, &failedPath_);
        // The name as far as it can be read: decoded when the code page
        // takes it, otherwise its printable ASCII bytes and \xNN for the rest.
        uint16_t units[PACKAGE_NAME_LIMIT];
        const uint32_t count = entry.nameSize != 0
                                   ? decoder_.decode(decoder_.context, entry.name, entry.nameSize,
                                                     units, PACKAGE_NAME_LIMIT)
                                   : 0;
        if (count != 0 && count <= PACKAGE_NAME_LIMIT) {
            failedPath_.insert(failedPath_.end(), units, units + count);
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            for (uint32_t i = 0; i < entry.nameSize; ++i) {
                const uint8_t b = entry.name[i];
                if (b >= 0x20 && b < 0x7F && b != '\\') {
                    failedPath_.push_back(b);
                } else {
                    for (char c : {'\\', 'x', kHex[b >> 4], kHex[b & 15]})
                        failedPath_.push_back(static_cast<uint8_t>(c));
                }
            }
        }
    }
    return Fail(fault);
}

// A name ends at the cursor: its length L (u32, below 260) and before it L
// bytes, taken up to the first NUL. tooShort is the fault when there are not
// even 4 bytes for L.
bool ListParser::ReadName(ByteReader* cursor, const uint8_t** name, uint32_t* size,
                          PackageFault tooShort) {
    uint32_t length = 0;
    if (!cursor->ReadBackU32Le(&length)) return Fail(tooShort);
    if (length >= PACKAGE_NAME_LIMIT) return Fail(PACKAGE_FAULT_NAME_LENGTH);
    const uint8_t* data = nullptr;
    if (!cursor->ReadBackBytes(length, &data)) return Fail(PACKAGE_FAULT_NAME_LENGTH);
    const void* nul = length != 0 ? std::memchr(data, 0, length) : nullptr;
    *name = data;
    *size =
        nul != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - data) : length;
    return true;
}

// Before the name: offset (u32), size (u32) and flags (u8), 9 bytes.
bool ListParser::ReadEntry(ByteReader* cursor, StoredEntry* entry) {
    if (entriesLeft_ == 0) return Fail(PACKAGE_FAULT_TOO_MANY);
    --entriesLeft_;
    if (!ReadName(cursor, &entry->name, &entry->nameSize, PACKAGE_FAULT_SHORT_LIST)) return false;
    if (cursor->Remaining() < 9) return Fail(PACKAGE_FAULT_SHORT_ENTRY);
    cursor->ReadBackU8(&entry->flags);
    cursor->ReadBackU32Le(&entry->size);
    cursor->ReadBackU32Le(&entry->offset);
    return true;
}

// A list ends at end and lies inside [low, end): count, before it base, before
// that the entries, the last stored one first.
bool ListParser::ReadList(uint32_t low, uint32_t end, const PackageText& listPath, uint32_t* base,
                          std::vector<StoredEntry>* entries) {
    // A fault inside the list names the folder whose list it is.
    if (fault_ == PACKAGE_FAULT_NONE && !failedPathSet_) failedPath_ = listPath;
    ByteReader cursor = ListRegion(bytes_, low, end);
    uint32_t count = 0;
    if (!cursor.ReadBackU32Le(&count) || !cursor.ReadBackU32Le(base))
        return Fail(PACKAGE_FAULT_SHORT_LIST);
    // Every entry takes at least its fields: a larger count cannot be right,
    // and must not size the vector below.
    if (count > cursor.Remaining() / PACKAGE_ENTRY_FIELD_BYTES) {
        return Fail(PACKAGE_FAULT_SHORT_LIST);
    }
    entries->clear();
    entries->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        StoredEntry entry{};
        if (!ReadEntry(&cursor, &entry)) return false;
        entries->push_back(entry);
    }
    return true;
}

bool ListParser::DecodeName(const StoredEntry& entry, const PackageText& folderPath,
                            PackageText* name) {
    uint16_t units[PACKAGE_NAME_LIMIT];
    uint32_t count = 0;
    if (entry.nameSize != 0) {
        count = decoder_.decode(decoder_.context, entry.name, entry.nameSize, units,
                                PACKAGE_NAME_LIMIT);
        if (count == 0 || count > PACKAGE_NAME_LIMIT) {
            return FailAt(PACKAGE_FAULT_NAME_DECODE, entry, folderPath);
        }
    }
    // The check runs on the UTF-16 text: in a double-byte code page the second
    // byte of a character may be 0x5C, which is no separator there.
    const PackageNameFault nameFault = PackageCheckName(units, count);
    if (nameFault != PACKAGE_NAME_OK) {
        if (fault_ == PACKAGE_FAULT_NONE) nameFault_ = nameFault;
        return FailAt(PACKAGE_FAULT_NAME_UNSAFE, entry, folderPath);
    }
    name->assign(units, units + count);
    return true;
}

bool ListParser::AddFile(const StoredEntry& entry, uint64_t start, const PackageText& folderPath) {
    if (start + entry.size > length_) return FailAt(PACKAGE_FAULT_FILE_RANGE, entry, folderPath);
    fileBytes_ += entry.size;
    if (fileBytes_ > length_) return FailAt(PACKAGE_FAULT_SHARED_DATA, entry, folderPath);
    PackageItem item;
    if (!DecodeName(entry, folderPath, &item.name)) return false;
    // In the root list (no folder path) a file has its bare name.
    if (!folderPath.empty()) {
        item.relativePath = folderPath;
        item.relativePath.push_back(kSeparator);
    }
    item.relativePath.insert(item.relativePath.end(), item.name.begin(), item.name.end());
    item.size = entry.size;
    item.offset = static_cast<uint32_t>(start);
    item.flags = 0;
    items_.push_back(std::move(item));
    return true;
}

// A folder region must hold at least a list's base and count and lie inside
// the container.
bool ListParser::CheckFolderRegion(const StoredEntry& folder, uint64_t start,
                                   const PackageText& parentPath) {
    if (folder.size < 8 || start + folder.size > length_) {
        return FailAt(PACKAGE_FAULT_FOLDER_RANGE, folder, parentPath);
    }
    return true;
}

bool ListParser::ReadFolder(const StoredEntry& folder, uint64_t start,
                            const PackageText& parentPath, uint32_t depth) {
    if (depth > PACKAGE_MAX_DEPTH) return FailAt(PACKAGE_FAULT_DEPTH, folder, parentPath);
    PackageText name;
    if (!DecodeName(folder, parentPath, &name)) return false;
    PackageText path = parentPath;
    if (path.empty() || path.back() != kSeparator) path.push_back(kSeparator);
    path.insert(path.end(), name.begin(), name.end());

    // CheckFolderRegion passed: start + size fits in 32 bits.
    const uint32_t low = static_cast<uint32_t>(start);
    uint32_t base = 0;
    std::vector<StoredEntry> entries;
    if (!ReadList(low, low + folder.size, path, &base, &entries)) return false;
    if (entries.empty()) {
        PackageItem item;
        item.name = std::move(name);
        item.relativePath = path;
        item.relativePath.push_back(kSeparator);
        item.size = folder.size;
        item.offset = low;
        item.flags = ENTRY_FLAG_FOLDER;
        items_.push_back(std::move(item));
        return true;
    }
    for (const StoredEntry& entry : entries) {
        const uint64_t childStart = static_cast<uint64_t>(entry.offset) + base;
        // Inside a folder, bit 7 of the flags marks a folder.
        if ((entry.flags & ENTRY_FLAG_FOLDER) != 0) {
            if (!CheckFolderRegion(entry, childStart, path)) return false;
            if (!ReadFolder(entry, childStart, path, depth + 1)) return false;
        } else if (!AddFile(entry, childStart, path)) {
            return false;
        }
    }
    return true;
}

PackageFault ListParser::Run(std::vector<PackageItem>* items) {
    // The trailer is read like a name at the container's end.
    ByteReader cursor = ListRegion(bytes_, 0, length_);
    const uint8_t* trailer = nullptr;
    uint32_t trailerSize = 0;
    if (!ReadName(&cursor, &trailer, &trailerSize, PACKAGE_FAULT_TRAILER)) {
        return PACKAGE_FAULT_TRAILER;
    }
    uint16_t units[PACKAGE_NAME_LIMIT];
    const uint32_t count =
        trailerSize != 0
            ? decoder_.decode(decoder_.context, trailer, trailerSize, units, PACKAGE_NAME_LIMIT)
            : 0;
    if (count != PACKAGE_TRAILER_LENGTH) return PACKAGE_FAULT_TRAILER;
    for (uint32_t i = 0; i < count; ++i) {
        if (units[i] != static_cast<uint8_t>(PACKAGE_TRAILER_TEXT[i])) return PACKAGE_FAULT_TRAILER;
    }

    uint32_t base = 0;
    std::vector<StoredEntry> entries;
    if (!ReadList(0, RegionEnd(bytes_, cursor), PackageText(), &base, &entries)) return fault_;
    const PackageText rootPath(1, kSeparator);
    for (const StoredEntry& entry : entries) {
        const uint64_t start = static_cast<uint64_t>(entry.offset) + base;
        // The root list knows two flag values. Any other is refused: it would
        // be listed as a file and then skipped when writing.
        if (entry.flags == ENTRY_FLAG_FOLDER) {
            if (!CheckFolderRegion(entry, start, rootPath)) return fault_;
            if (!ReadFolder(entry, start, rootPath, 1)) return fault_;
        } else if (entry.flags == 0) {
            if (!AddFile(entry, start, PackageText())) return fault_;
        } else {
            FailAt(PACKAGE_FAULT_ROOT_FLAGS, entry, rootPath);
            return fault_;
        }
    }
    items->insert(items->end(), std::make_move_iterator(items_.begin()),
                  std::make_move_iterator(items_.end()));
    return PACKAGE_FAULT_NONE;
}

uint32_t DecodeAscii(void*, const uint8_t* bytes, uint32_t size, uint16_t* out, uint32_t capacity) {
    if (size > capacity) return 0;
    for (uint32_t i = 0; i < size; ++i) {
        if (bytes[i] == 0 || bytes[i] >= 0x80) return 0;
        out[i] = bytes[i];
    }
    return size;
}

// A relative path of the list, checked again before anything is written: an
// optional leading "\", components that pass PackageCheckName, a closing "\"
// exactly for a folder entry.
bool IsSafeRelativePath(const PackageItem& item) {
    const PackageText& path = item.relativePath;
    const bool folder = (item.flags & ENTRY_FLAG_FOLDER) != 0;
    size_t begin = (!path.empty() && path.front() == kSeparator) ? 1 : 0;
    size_t end = path.size();
    if (folder) {
        if (end <= begin || path.back() != kSeparator) return false;
        --end;
    }
    if (end <= begin) return false;
    size_t start = begin;
    for (size_t i = begin; i <= end; ++i) {
        if (i < end && path[i] != kSeparator) continue;
        const uint32_t units = static_cast<uint32_t>(i - start);
        if (PackageCheckName(path.data() + start, units) != PACKAGE_NAME_OK) return false;
        start = i + 1;
    }
    return true;
}

ResultCode ExtractOne(const uint8_t* bytes, uint32_t length, const PackageItem& item,
                      const PackageText& destination, PackageSink* sink) {
    if (!IsSafeRelativePath(item)) return RESULT_BAD_DATA;
    PackageText target = PathJoinOne(destination, item.relativePath);
    if ((item.flags & ENTRY_FLAG_FOLDER) != 0) {
        // An empty folder: the whole path is a folder.
        target.pop_back();
        return sink->MakeFolder(target);
    }
    // Nothing is made for a file whose data lies outside the container.
    if (static_cast<uint64_t>(item.offset) + item.size > length) return RESULT_BAD_DATA;
    // A file: only its parent is a folder, whatever the names look like
    // (a file without an extension is still a file). The destination may end
    // in "/", which is then the last separator of a root file's target.
    size_t cut = target.size();
    while (cut > 0 && !PathIsSeparator(target[cut - 1]))
        --cut;
    if (cut > 1) {
        const PackageText parent(target.begin(),
                                 target.begin() + static_cast<std::ptrdiff_t>(cut - 1));
        const ResultCode rc = sink->MakeFolder(parent);
        if (rc != RESULT_OK) return rc;
    }
    return PackageWriteEntry(bytes, length, item, target, sink);
}

} // namespace

PackageNameFault PackageCheckName(const uint16_t* name, uint32_t units) {
    if (units == 0 || name == nullptr) return PACKAGE_NAME_EMPTY;
    if (units >= PACKAGE_NAME_LIMIT) return PACKAGE_NAME_TOO_LONG;
    if ((units == 1 && name[0] == '.') || (units == 2 && name[0] == '.' && name[1] == '.')) {
        return PACKAGE_NAME_DOTS;
    }
    for (uint32_t i = 0; i < units; ++i) {
        const uint16_t c = name[i];
        if (c < 0x20 || c == 0x7F) return PACKAGE_NAME_BAD_CHAR;
        if (c < 0x80 && std::strchr("\\/:*?\"<>|", static_cast<char>(c)) != nullptr) {
            return PACKAGE_NAME_BAD_CHAR;
        }
    }
    if (name[units - 1] == '.' || name[units - 1] == ' ') return PACKAGE_NAME_TRAILING;
    if (IsDeviceName(name, units)) return PACKAGE_NAME_DEVICE;
    return PACKAGE_NAME_OK;
}

const char* PackageNameFaultText(PackageNameFault fault) {
    switch (fault) {
    case PACKAGE_NAME_OK:
        return "";
    case PACKAGE_NAME_EMPTY:
        return "the name is empty";
    case PACKAGE_NAME_DOTS:
        return "the name is \".\" or \"..\"";
    case PACKAGE_NAME_BAD_CHAR:
        return "the name holds one of \\ / : * ? \" < > | or a control character";
    case PACKAGE_NAME_TRAILING:
        return "the name ends in a dot or a space";
    case PACKAGE_NAME_DEVICE:
        return "the name is a DOS device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9)";
    case PACKAGE_NAME_TOO_LONG:
        return "the name has 260 characters or more";
    }
    return "the name is refused";
}

PackageDecoder PackageAsciiDecoder() { return PackageDecoder{DecodeAscii, nullptr}; }

const char* PackageFaultText(PackageFault fault) {
    switch (fault) {
    case PACKAGE_FAULT_NONE:
        return "";
    case PACKAGE_FAULT_TRAILER:
        return "the container does not end in its trailer text";
    case PACKAGE_FAULT_NAME_LENGTH:
        return "a name length is 260 or more or reaches past the start";
    case PACKAGE_FAULT_SHORT_ENTRY:
        return "an entry has too few bytes before its name";
    case PACKAGE_FAULT_SHORT_LIST:
        return "a list has too few bytes for its count and entries";
    case PACKAGE_FAULT_NAME_DECODE:
        return "a name cannot be converted from the code page";
    case PACKAGE_FAULT_NAME_UNSAFE:
        return "a name could leave the package folder";
    case PACKAGE_FAULT_FILE_RANGE:
        return "a file's data reaches outside the container";
    case PACKAGE_FAULT_FOLDER_RANGE:
        return "a folder's region lies outside the container or is too short";
    case PACKAGE_FAULT_ROOT_FLAGS:
        return "a root entry has flags other than 0x00 and 0x80";
    case PACKAGE_FAULT_DEPTH:
        return "folders are nested too deep";
    case PACKAGE_FAULT_TOO_MANY:
        return "more entries than the container has room for";
    case PACKAGE_FAULT_SHARED_DATA:
        return "the files' sizes add up to more than the container (entries share data)";
    }
    return "the container is malformed";
}

ResultCode PackageReadItems(const uint8_t* bytes, uint32_t length, const PackageDecoder& decoder,
                            std::vector<PackageItem>* items, PackageFault* fault,
                            PackageFailure* failure) {
    if (fault != nullptr) *fault = PACKAGE_FAULT_NONE;
    if (failure != nullptr) *failure = PackageFailure();
    if (bytes == nullptr || length == 0 || items == nullptr || decoder.decode == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    PackageFault result = PACKAGE_FAULT_NONE;
    try {
        ListParser parser(bytes, length, decoder);
        result = parser.Run(items);
        if (failure != nullptr && result != PACKAGE_FAULT_NONE) {
            failure->fault = result;
            failure->nameFault =
                result == PACKAGE_FAULT_NAME_UNSAFE ? parser.FailedName() : PACKAGE_NAME_OK;
            failure->path = parser.FailedPath();
        }
    } catch (const std::bad_alloc&) {
        return RESULT_OUT_OF_MEMORY;
    }
    if (fault != nullptr) *fault = result;
    return result == PACKAGE_FAULT_NONE ? RESULT_OK : RESULT_BAD_DATA;
}

std::string PackageFailureText(const PackageFailure& failure) {
    if (failure.fault == PACKAGE_FAULT_NONE) return std::string();
    std::string text;
    if (failure.fault != PACKAGE_FAULT_TRAILER) {
        text =
            failure.path.empty() ? std::string("the root list") : PackageTextToUtf8(failure.path);
        text += ": ";
    }
    text += failure.fault == PACKAGE_FAULT_NAME_UNSAFE && failure.nameFault != PACKAGE_NAME_OK
                ? PackageNameFaultText(failure.nameFault)
                : PackageFaultText(failure.fault);
    return text;
}

ResultCode PackageWriteEntry(const uint8_t* bytes, uint32_t length, const PackageItem& item,
                             const PackageText& target, PackageSink* sink) {
    if (bytes == nullptr || sink == nullptr || target.empty() ||
        (item.flags & ENTRY_FLAG_FOLDER) != 0) {
        return RESULT_INVALID_ARGUMENT;
    }
    if (static_cast<uint64_t>(item.offset) + item.size > length) return RESULT_BAD_DATA;
    try {
        ResultCode rc = sink->OpenFile(target);
        if (rc != RESULT_OK) return rc;
        const uint8_t* data = bytes + item.offset;
        for (uint32_t done = 0; done < item.size;) {
            const uint32_t left = item.size - done;
            const uint32_t chunk = left < PACKAGE_CHUNK_SIZE ? left : PACKAGE_CHUNK_SIZE;
            rc = sink->WriteChunk(data + done, chunk);
            if (rc != RESULT_OK) {
                sink->CloseFile();
                return rc;
            }
            done += chunk;
        }
        return sink->CloseFile();
    } catch (const std::bad_alloc&) {
        // A sink that could not build a path; a file it had open is closed.
        sink->CloseFile();
        return RESULT_OUT_OF_MEMORY;
    }
}

ResultCode PackageExtractItems(const uint8_t* bytes, uint32_t length,
                               const std::vector<PackageItem>& items, const PackageText& filter,
                               const PackageText& destination, PackageSink* sink) {
    if (bytes == nullptr || sink == nullptr || destination.empty()) return RESULT_INVALID_ARGUMENT;
    try {
        if (!filter.empty()) {
            for (const PackageItem& item : items) {
                if (EqualsNoCase(item.relativePath, filter)) {
                    return ExtractOne(bytes, length, item, destination, sink);
                }
            }
            return RESULT_NOT_FOUND;
        }
        for (const PackageItem& item : items) {
            const ResultCode rc = ExtractOne(bytes, length, item, destination, sink);
            if (rc != RESULT_OK) return rc;
        }
    } catch (const std::bad_alloc&) {
        return RESULT_OUT_OF_MEMORY;
    }
    return RESULT_OK;
}
