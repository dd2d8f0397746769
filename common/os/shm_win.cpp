// Named shared-memory blocks: opening, creating (locally or through the
// shared-memory service), the guard mutex and the bounded copies.
#include "common/os/shm.h"

#include <cstring>
#include <new>

#include "common/base/byte_reader.h"
#include "common/base/core.h"
#include "common/base/win_handles.h"
#include "common/os/kobj.h"
#include "common/os/kobj_internal.h"
#include "common/os/shm_internal.h"
#include "common/os/sync.h"

namespace {

const ShmServiceApi* g_serviceApi = &kShmLibraryServiceApi;

const DWORD kViewAccess = FILE_MAP_READ | FILE_MAP_WRITE;

bool HasMapping(const SharedMemoryBlock* block) { return block && block->mapping; }

// The mapping's name and the name handed to the mutex namer for the guard.
struct BlockNames {
    char mapping[KOBJ_SHM_NAME_CAPACITY];
    char guard[KOBJ_MUTEX_NAME_CAPACITY];
};

ResultCode MakeBlockNames(int global, const char* name, BlockNames* names) {
    // A block whose name cannot be built must not quietly become a private
    // unnamed mapping that no peer can ever open.
    ResultCode rc = KobjMakeShmName(global, name, names->mapping, sizeof(names->mapping));
    if (rc != RESULT_OK) return rc;
    const size_t prefix = sizeof(SHM_MUTEX_PREFIX) - 1;
    const size_t length = std::strlen(name);
    // A cut join would hand two blocks one guard mutex.
    if (length >= sizeof(names->guard) - prefix) return RESULT_INVALID_ARGUMENT;
    std::memcpy(names->guard, SHM_MUTEX_PREFIX, prefix);
    std::memcpy(names->guard + prefix, name, length + 1);
    return RESULT_OK;
}

// Maps the whole mapping; *region := the bytes the view really spans (whole
// pages), which bounds every size word read from it.
ResultCode MapWhole(HANDLE mapping, UniqueMapView* view, size_t* region) {
    view->Reset(MapViewOfFile(mapping, kViewAccess, 0, 0, 0));
    if (!*view) return ResultFromError(GetLastError());
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(view->Get(), &info, sizeof(info)) != sizeof(info)) {
        return ResultFromError(GetLastError());
    }
    *region = info.RegionSize;
    return RESULT_OK;
}

// The size word of a block another process made: at least the word itself
// and no more than the view holds.
ResultCode ReadSizeWord(const void* view, size_t region, uint32_t* total) {
    ByteReader reader(view, region);
    uint32_t word = 0;
    if (!reader.ReadU32Le(&word)) return RESULT_BAD_DATA;
    if (word < SHM_HEADER_SIZE || word > region) return RESULT_BAD_DATA;
    *total = word;
    return RESULT_OK;
}

void WriteSizeWord(uint8_t* view, uint32_t total) {
    for (int i = 0; i < 4; ++i)
        view[i] = static_cast<uint8_t>(total >> (8 * i));
}

// Hands a service-made block back unless the open went through.
class ServiceCookieGuard {
public:
    ServiceCookieGuard(const char* channel, const uint64_t* cookie)
        : channel_(channel), cookie_(cookie) {}
    ~ServiceCookieGuard() {
        if (armed_ && *cookie_ != 0) g_serviceApi->release(channel_, *cookie_);
    }
    void Dismiss() { armed_ = false; }

private:
    const char* channel_;
    const uint64_t* cookie_;
    bool armed_ = true;
};

HANDLE CreateMappingChecked(const char* name, uint32_t total, DWORD* error) {
    HANDLE mapping =
        ShmCreateMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, total, name);
    *error = GetLastError();
    return mapping;
}

ResultCode OpenOrCreate(const char* serviceChannel, int global, const char* name, uint32_t size,
                        bool mayCreate, SharedMemoryBlock** block) {
    if (!name || !block) return RESULT_INVALID_ARGUMENT;
    BlockNames names;
    ResultCode rc = MakeBlockNames(global, name, &names);
    if (rc != RESULT_OK) return rc;

    uint64_t cookie = 0;
    // Declared before the handles so that it runs after they are closed.
    ServiceCookieGuard cookieGuard(serviceChannel, &cookie);
    UniqueHandle mapping(OpenFileMappingA(kViewAccess, FALSE, names.mapping));
    bool fresh = false;
    bool serviceMade = false;
    uint32_t total = 0;
    if (!mapping) {
        const DWORD openError = GetLastError();
        if (!mayCreate || size == 0) return ResultFromError(openError);
        if (!SizeAdd<uint32_t>(size, SHM_HEADER_SIZE, &total)) return RESULT_INVALID_ARGUMENT;
        if (!global || g_serviceApi->hasCreateGlobalPrivilege()) {
            DWORD error = 0;
            mapping.Reset(CreateMappingChecked(names.mapping, total, &error));
            if (!mapping) return ResultFromError(error);
            // Another process made it first: open it as it stands, never wipe it.
            fresh = error != ERROR_ALREADY_EXISTS;
        } else {
            rc = g_serviceApi->create(serviceChannel, total, name, &cookie);
            if (rc != RESULT_OK) return rc;
            mapping.Reset(OpenFileMappingA(kViewAccess, FALSE, names.mapping));
            if (!mapping) return ResultFromError(GetLastError());
            // The service hands back a block that another process made first
            // as it stands; only one whose size word is still 0 (a new
            // mapping is all zeros) is this process's to set up.
            fresh = true;
            serviceMade = true;
        }
    }

    UniqueMapView view;
    size_t region = 0;
    rc = MapWhole(mapping.Get(), &view, &region);
    if (rc != RESULT_OK) return rc;
    uint8_t* bytes = static_cast<uint8_t*>(view.Get());
    if (serviceMade && (bytes[0] | bytes[1] | bytes[2] | bytes[3]) != 0) fresh = false;
    if (!fresh) {
        // A block that its maker has mapped but not yet set up still reads a
        // size word of 0: give the maker a moment before calling it damaged.
        for (int tries = 0; tries < 50 && (bytes[0] | bytes[1] | bytes[2] | bytes[3]) == 0; ++tries)
            Sleep(10);
    }
    if (fresh) {
        // The service's mapping is only known by name: it must hold the total.
        if (total > region) return RESULT_BAD_DATA;
        std::memset(bytes, 0, total);
        WriteSizeWord(bytes, total);
    } else {
        rc = ReadSizeWord(bytes, region, &total);
        if (rc != RESULT_OK) return rc;
    }

    UniqueHandle mutex;
    rc = MutexOpenEx(global, names.guard, mutex.Receive());
    if (rc != RESULT_OK) {
        if (!mayCreate) return RESULT_OPEN_FAILED;
        int createdNew = 0;
        rc = MutexCreateEx(global, names.guard, &createdNew, mutex.Receive());
        if (rc != RESULT_OK) return rc;
    }

    SharedMemoryBlock* record = new (std::nothrow) SharedMemoryBlock{};
    if (!record) return RESULT_OUT_OF_MEMORY;
    record->mapping = mapping.Release();
    record->mutex = mutex.Release();
    record->view = static_cast<uint8_t*>(view.Release());
    record->dataSize = total - SHM_HEADER_SIZE;
    record->serviceCookie = cookie;
    if (serviceChannel) {
        const size_t n = strnlen(serviceChannel, sizeof(record->serviceChannel) - 1);
        std::memcpy(record->serviceChannel, serviceChannel, n);
    }
    cookieGuard.Dismiss();
    *block = record;
    return RESULT_OK;
}

// The order of checks shared by reads and writes; 0 means copy.
ResultCode CheckRange(const SharedMemoryBlock* block, const void* buffer, uint32_t offset,
                      uint32_t length, bool* nothingToDo) {
    *nothingToDo = false;
    if (!HasMapping(block) || !buffer) return RESULT_INVALID_ARGUMENT;
    if (offset >= block->dataSize) return RESULT_OFFSET_OUT_OF_RANGE;
    if (length == 0) {
        *nothingToDo = true;
        return RESULT_OK;
    }
    if (length > block->dataSize - offset) return RESULT_RANGE_PAST_END;
    return RESULT_OK;
}

} // namespace

void ShmSetServiceApi(const ShmServiceApi* api) {
    g_serviceApi = api ? api : &kShmLibraryServiceApi;
}

ResultCode ShmOpen(int global, const char* name, SharedMemoryBlock** block) {
    return OpenOrCreate(nullptr, global, name, 0, false, block);
}

ResultCode ShmOpenOrCreateEx(const char* serviceChannel, int global, const char* name,
                             uint32_t size, SharedMemoryBlock** block) {
    return OpenOrCreate(serviceChannel, global, name, size, true, block);
}

ResultCode ShmOpenOrCreate(const char* name, uint32_t size, SharedMemoryBlock** block) {
    return ShmOpenOrCreateEx(nullptr, 0, name, size, block);
}

HANDLE ShmCreateMapping(HANDLE file, SECURITY_ATTRIBUTES* securityAttributes, DWORD protection,
                        DWORD sizeHigh, DWORD sizeLow, const char* name) {
    KobjOpenSecurity security;
    SECURITY_ATTRIBUTES* attributes =
        securityAttributes ? securityAttributes : security.Attributes(TRUE);
    HANDLE mapping = CreateFileMappingA(file, attributes, protection, sizeHigh, sizeLow, name);
    const DWORD error = GetLastError(); // the label below may overwrite it
    if (mapping) KobjSetLowIntegrityLabel(mapping);
    SetLastError(error);
    return mapping;
}

ResultCode ShmCreateLocal(const char* mappingName, uint32_t total, HANDLE* mapping) {
    if (!mapping) return RESULT_INVALID_ARGUMENT;
    DWORD error = 0;
    *mapping = CreateMappingChecked(mappingName, total, &error);
    if (!*mapping) return ResultFromError(error);
    SetLastError(error);
    return RESULT_OK;
}

int SysHasCreateGlobalPrivilege() {
    UniqueHandle token;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.Receive())) {
        if (GetLastError() != ERROR_NO_TOKEN) return 0;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return 0;
    }
    LUID privilege{};
    if (!LookupPrivilegeValueA(nullptr, "SeCreateGlobalPrivilege", &privilege)) return 0;
    DWORD needed = 0;
    GetTokenInformation(token.Get(), TokenPrivileges, nullptr, 0, &needed);
    if (needed < sizeof(TOKEN_PRIVILEGES)) return 0;
    HeapPtr<TOKEN_PRIVILEGES> privileges;
    if (MemAlloc(reinterpret_cast<void**>(privileges.Receive()), nullptr, needed) != RESULT_OK) {
        return 0;
    }
    if (!GetTokenInformation(token.Get(), TokenPrivileges, privileges.Get(), needed, &needed)) {
        return 0;
    }
    // PrivilegeCheck wants an impersonation token; the list serves both kinds.
    const TOKEN_PRIVILEGES* list = privileges.Get();
    const size_t fits =
        (needed - offsetof(TOKEN_PRIVILEGES, Privileges)) / sizeof(LUID_AND_ATTRIBUTES);
    for (DWORD i = 0; i < list->PrivilegeCount && i < fits; ++i) {
        const LUID_AND_ATTRIBUTES& entry = list->Privileges[i];
        if (entry.Luid.LowPart == privilege.LowPart && entry.Luid.HighPart == privilege.HighPart) {
            return (entry.Attributes & SE_PRIVILEGE_ENABLED) ? 1 : 0;
        }
    }
    return 0;
}

ResultCode ShmClose(SharedMemoryBlock* block) {
    if (!HasMapping(block)) return RESULT_INVALID_ARGUMENT;
    if (block->view) UnmapViewOfFile(block->view);
    CloseHandle(block->mapping);
    if (block->mutex) MutexClose(block->mutex);
    if (block->serviceCookie != 0) {
        g_serviceApi->release(block->serviceChannel, block->serviceCookie);
    }
    MemSecureZero(block, sizeof(*block));
    delete block;
    return RESULT_OK;
}

ResultCode ShmGetSize(const SharedMemoryBlock* block, uint32_t* size) {
    if (!HasMapping(block) || !size) return RESULT_INVALID_ARGUMENT;
    *size = block->dataSize;
    return RESULT_OK;
}

ResultCode ShmGetTotalSize(const SharedMemoryBlock* block, uint32_t* size) {
    if (!HasMapping(block) || !size) return RESULT_INVALID_ARGUMENT;
    *size = block->dataSize + SHM_HEADER_SIZE;
    return RESULT_OK;
}

ResultCode ShmLock(SharedMemoryBlock* block) { return ShmLockTimeout(block, INFINITE); }

ResultCode ShmLockTimeout(SharedMemoryBlock* block, uint32_t milliseconds) {
    if (!HasMapping(block)) return RESULT_INVALID_ARGUMENT;
    return MutexWait(block->mutex, milliseconds);
}

ResultCode ShmUnlock(SharedMemoryBlock* block) {
    if (!HasMapping(block)) return RESULT_INVALID_ARGUMENT;
    return MutexRelease(block->mutex);
}

namespace {

enum class Guard { kTake, kHeld };

ResultCode Copy(SharedMemoryBlock* block, uint32_t offset, void* destination, const void* source,
                uint32_t length, Guard guard) {
    bool nothingToDo = false;
    ResultCode rc =
        CheckRange(block, destination ? destination : source, offset, length, &nothingToDo);
    if (rc != RESULT_OK || nothingToDo) return rc;
    if (guard == Guard::kTake && (rc = MutexWait(block->mutex, INFINITE)) != RESULT_OK) return rc;
    uint8_t* area = block->view + SHM_HEADER_SIZE + offset;
    if (destination) {
        MemCopyOrClear(destination, length, area, length);
    } else {
        MemCopyOrClear(area, length, source, length);
    }
    if (guard == Guard::kTake) MutexRelease(block->mutex);
    return RESULT_OK;
}

} // namespace

ResultCode ShmRead(SharedMemoryBlock* block, uint32_t offset, void* destination, uint32_t length) {
    if (!destination) return RESULT_INVALID_ARGUMENT;
    return Copy(block, offset, destination, nullptr, length, Guard::kTake);
}

ResultCode ShmWrite(SharedMemoryBlock* block, uint32_t offset, const void* source,
                    uint32_t length) {
    if (!source) return RESULT_INVALID_ARGUMENT;
    return Copy(block, offset, nullptr, source, length, Guard::kTake);
}

ResultCode ShmReadLocked(SharedMemoryBlock* block, uint32_t offset, void* destination,
                         uint32_t length) {
    if (!destination) return RESULT_INVALID_ARGUMENT;
    return Copy(block, offset, destination, nullptr, length, Guard::kHeld);
}

ResultCode ShmWriteLocked(SharedMemoryBlock* block, uint32_t offset, const void* source,
                          uint32_t length) {
    if (!source) return RESULT_INVALID_ARGUMENT;
    return Copy(block, offset, nullptr, source, length, Guard::kHeld);
}
