// Package container, Windows side: the package resource, the reader and
// extractor of the setup engine over the portable parser, the file sink that
// writes through the run-time library's streams, and the open-access helpers.
#include "installer/engine/package.h"

#include <windows.h>

#include <cstdio>
#include <new>
#include <string>

#include "common/base/core.h"
#include "common/base/files.h"
#include "common/base/win_handles.h"

#if defined(_WIN32) && !defined(_WIN64)
static_assert(SECURITY_DESCRIPTOR_MIN_LENGTH == 20, "a security descriptor is 20 bytes");
#endif

namespace {

uint32_t DecodeCodePage(void* context, const uint8_t* bytes, uint32_t size, uint16_t* out,
                        uint32_t capacity) {
    const UINT codePage = static_cast<UINT>(reinterpret_cast<uintptr_t>(context));
    wchar_t wide[PACKAGE_NAME_LIMIT];
    if (capacity > PACKAGE_NAME_LIMIT) capacity = PACKAGE_NAME_LIMIT;
    const int units = MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(bytes),
                                          static_cast<int>(size), wide, static_cast<int>(capacity));
    if (units <= 0) return 0;
    for (int i = 0; i < units; ++i)
        out[i] = static_cast<uint16_t>(wide[i]);
    return static_cast<uint32_t>(units);
}

PackageText ToPackageText(const std::wstring& text) {
    return PackageText(text.begin(), text.end());
}

std::wstring ToWide(const PackageText& text) { return std::wstring(text.begin(), text.end()); }

// Creates every missing folder of path, the last one included, and makes sure
// that a folder, not a file, stands there in the end.
ResultCode MakeFolderChain(std::wstring path) {
    const ResultCode rc = FileMakePathW(&path[0], 1);
    if (rc != RESULT_OK) return rc;
    int isFolder = 0;
    if (FileIsDirectoryW(path.c_str(), &isFolder) != RESULT_OK || !isFolder) {
        return ResultFromError(ERROR_ALREADY_EXISTS);
    }
    return RESULT_OK;
}

// The setup engine's sink: folders as above, files opened "wb" (_wfopen) with
// a full buffer of one chunk.
class StreamSink : public PackageSink {
public:
    ~StreamSink() override { FileClose(&file_); }
    ResultCode MakeFolder(const PackageText& path) override {
        return MakeFolderChain(ToWide(path));
    }
    ResultCode OpenFile(const PackageText& path) override {
        if (file_ != nullptr) return RESULT_INVALID_ARGUMENT;
        const ResultCode rc = FileOpenW(&file_, ToWide(path).c_str(), L"wb");
        if (rc != RESULT_OK) return rc;
        if (std::setvbuf(file_, buffer_, _IOFBF, sizeof(buffer_)) != 0) {
            FileClose(&file_);
            return RESULT_OPEN_FAILED;
        }
        return RESULT_OK;
    }
    ResultCode WriteChunk(const uint8_t* data, uint32_t size) override {
        if (file_ == nullptr) return RESULT_INVALID_ARGUMENT;
        return std::fwrite(data, 1, size, file_) == size ? RESULT_OK : RESULT_SHORT_WRITE;
    }
    ResultCode CloseFile() override {
        if (file_ == nullptr) return RESULT_INVALID_ARGUMENT;
        // fclose writes what the buffer still holds: its failure is lost data
        // (FileClose does not report it).
        const int closed = std::fclose(file_);
        file_ = nullptr;
        return closed == 0 ? RESULT_OK : RESULT_SHORT_WRITE;
    }

private:
    FILE* file_ = nullptr;
    char buffer_[PACKAGE_CHUNK_SIZE];
};

// A resource of type 256 of the program itself: its bytes and size, or false.
bool FindOwnResource(uint32_t id, const uint8_t** data, uint32_t* size) {
    HRSRC resource =
        FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(PACKAGE_RESOURCE_TYPE));
    if (resource == nullptr) return false;
    HGLOBAL loaded = LoadResource(nullptr, resource);
    if (loaded == nullptr) return false;
    const void* locked = LockResource(loaded);
    const DWORD bytes = SizeofResource(nullptr, resource);
    if (locked == nullptr || bytes == 0) return false;
    *data = static_cast<const uint8_t*>(locked);
    *size = bytes;
    return true;
}

// A heap-allocated security descriptor with the open-access DACL, or null.
PSECURITY_DESCRIPTOR NewOpenAccessDescriptor() {
    PSECURITY_DESCRIPTOR descriptor =
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, SECURITY_DESCRIPTOR_MIN_LENGTH);
    if (descriptor == nullptr) return nullptr;
    if (!BuildOpenAccessSecurity(descriptor)) {
        HeapFree(GetProcessHeap(), 0, descriptor);
        return nullptr;
    }
    return descriptor;
}

void FreeOpenAccessDescriptor(PSECURITY_DESCRIPTOR descriptor) {
    if (descriptor == nullptr) return;
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    if (GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) && present &&
        acl != nullptr) {
        HeapFree(GetProcessHeap(), 0, acl);
    }
    HeapFree(GetProcessHeap(), 0, descriptor);
}

} // namespace

PackageDecoder PackageCodePageDecoder(uint32_t codePage) {
    return PackageDecoder{DecodeCodePage,
                          reinterpret_cast<void*>(static_cast<uintptr_t>(codePage))};
}

// ---------------------------------------------------------------------------
// PackageEntry and PackageReader

PackageEntry::PackageEntry() : size(0xFFFFFFFFu), offset(0xFFFFFFFFu), flags(0) {}

PackageEntry::PackageEntry(const wchar_t* entryName, uint32_t entrySize, uint32_t entryOffset,
                           uint8_t entryFlags)
    : size(entrySize), offset(entryOffset), flags(entryFlags) {
    name.AssignWide(entryName);
}

PackageEntry::~PackageEntry() = default;

PackageReader::PackageReader() : bytes_(nullptr), length_(0) {}

PackageReader::~PackageReader() = default;

void PackageReader::Attach(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr || length == 0) return;
    bytes_ = bytes;
    length_ = length;
}

bool PackageReader::ReadFileList(PackageEntryList* list) {
    if (bytes_ == nullptr || length_ == 0 || list == nullptr) return false;
    try {
        std::vector<PackageItem> items;
        if (PackageReadItems(bytes_, length_, PackageCodePageDecoder(CP_ACP), &items) !=
            RESULT_OK) {
            return false;
        }
        PackageEntryList entries;
        entries.reserve(items.size());
        for (const PackageItem& item : items) {
            PackageEntry entry(ToWide(item.name).c_str(), item.size, item.offset, item.flags);
            entry.relativePath.AssignWide(ToWide(item.relativePath).c_str());
            entries.push_back(entry);
        }
        list->insert(list->end(), entries.begin(), entries.end());
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool PackageReader::Extract(const PackageEntryList& list, const wchar_t* filter,
                            const wchar_t* destination) {
    if (bytes_ == nullptr || length_ == 0 || destination == nullptr || destination[0] == L'\0') {
        return false;
    }
    try {
        std::vector<PackageItem> items;
        items.reserve(list.size());
        for (const PackageEntry& entry : list) {
            PackageItem item;
            item.name = ToPackageText(entry.name.GetWide());
            item.relativePath = ToPackageText(entry.relativePath.GetWide());
            item.size = entry.size;
            item.offset = entry.offset;
            item.flags = entry.flags;
            items.push_back(std::move(item));
        }
        const PackageText filterText = ToPackageText(filter != nullptr ? filter : L"");
        StreamSink sink;
        return PackageExtractItems(bytes_, length_, items, filterText, ToPackageText(destination),
                                   &sink) == RESULT_OK;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Resource functions

bool LoadPackageResource(uint32_t id, uint8_t** block, uint32_t* size) {
    if (block == nullptr || size == nullptr) return false;
    *block = nullptr;
    *size = 0;
    const uint8_t* data = nullptr;
    uint32_t bytes = 0;
    if (!FindOwnResource(id, &data, &bytes)) return false;
    void* copy = nullptr;
    if (MemAlloc(&copy, data, bytes) != RESULT_OK) return false;
    *block = static_cast<uint8_t*>(copy);
    *size = bytes;
    return true;
}

int DumpResourceToFile(uint32_t id, const wchar_t* path) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (path == nullptr || !FindOwnResource(id, &data, &size)) return 0;
    // Security attributes without a descriptor: the folder's default security,
    // and a handle that child processes do not inherit.
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), nullptr, FALSE};
    const UniqueFileHandle file(CreateFileOpenAccess(
        path, GENERIC_WRITE, 0, &attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 0;
    DWORD written = 0;
    const BOOL ok = WriteFile(file.Get(), data, size, &written, nullptr);
    return ok && written == size ? 1 : 0;
}

BOOL BuildOpenAccessSecurity(PSECURITY_DESCRIPTOR descriptor) {
    if (descriptor == nullptr) return FALSE;
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof(sid);
    if (!CreateWellKnownSid(WinAuthenticatedUserSid, nullptr, sid, &sidSize)) return FALSE;
    // ACL header (8), ACE header and mask (8) and the SID.
    const DWORD aclSize = GetLengthSid(sid) + 16;
    PACL acl = static_cast<PACL>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, aclSize));
    if (acl == nullptr) return FALSE;
    if (!InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) ||
        !SetSecurityDescriptorDacl(descriptor, TRUE, acl, FALSE)) {
        HeapFree(GetProcessHeap(), 0, acl);
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateFileOpenAccess(const wchar_t* path, DWORD access, DWORD share,
                            LPSECURITY_ATTRIBUTES attributes, DWORD disposition, DWORD flags,
                            HANDLE templateFile) {
    SECURITY_ATTRIBUTES open = {sizeof(open), nullptr, TRUE};
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (attributes == nullptr) {
        descriptor = NewOpenAccessDescriptor();
        if (descriptor != nullptr) {
            open.lpSecurityDescriptor = descriptor;
            attributes = &open;
        }
    }
    HANDLE file = CreateFileW(path, access, share, attributes, disposition, flags, templateFile);
    const DWORD error = GetLastError();
    FreeOpenAccessDescriptor(descriptor);
    SetLastError(error);
    return file;
}

BOOL CreateFolderOpenAccess(const wchar_t* path, LPSECURITY_ATTRIBUTES attributes) {
    SECURITY_ATTRIBUTES open = {sizeof(open), nullptr, TRUE};
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (attributes == nullptr) {
        descriptor = NewOpenAccessDescriptor();
        if (descriptor != nullptr) {
            open.lpSecurityDescriptor = descriptor;
            attributes = &open;
        }
    }
    const BOOL made = CreateDirectoryW(path, attributes);
    const DWORD error = GetLastError();
    FreeOpenAccessDescriptor(descriptor);
    SetLastError(error);
    return made;
}
