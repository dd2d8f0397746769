// Kernel-object names and the per-process namespace block.
#include "common/os/kobj.h"
#include "common/os/kobj_internal.h"

#include <cstring>
#include <utility>

#include "common/base/strings.h"
#include "common/base/sysinfo.h"
#include "common/base/win_handles.h"

namespace {

// Both callers of the block names use buffers of this size.
const uint32_t kBlockNameCapacity = 128;

// The block's mutex, held from the first look at the block to the last.
// The handle of the call that created the mutex stays open for the life of
// the process, which keeps the mutex (and so the block's names) alive.
class BlockLock {
public:
    BlockLock(UniqueHandle mutex, bool keepHandle) : mutex_(std::move(mutex)), keep_(keepHandle) {}
    ~BlockLock() {
        ReleaseMutex(mutex_.Get());
        if (keep_) mutex_.Release();
    }
    BlockLock(const BlockLock&) = delete;
    BlockLock& operator=(const BlockLock&) = delete;

private:
    UniqueHandle mutex_;
    bool keep_;
};

// The mapped block; like the mutex, the mapping handle of the call that
// created it is never closed.
class BlockView {
public:
    BlockView() = default;
    ~BlockView() {
        view_.Reset();
        if (keep_) mapping_.Release();
    }
    BlockView(const BlockView&) = delete;
    BlockView& operator=(const BlockView&) = delete;

    // Maps an existing mapping (create false: absent is ERROR_FILE_NOT_FOUND)
    // or creates it. 0 or the Windows error.
    ResultCode Map(const char* name, bool create) {
        mapping_.Reset(OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name));
        if (!mapping_) {
            DWORD error = GetLastError();
            if (!create) return ResultFromError(error);
            HANDLE created = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                KOBJ_BLOCK_MAPPING_SIZE, name);
            if (!created) return ResultFromError(GetLastError());
            keep_ = GetLastError() != ERROR_ALREADY_EXISTS;
            mapping_.Reset(created);
            KobjSetLowIntegrityLabel(mapping_.Get());
        }
        view_.Reset(MapViewOfFile(mapping_.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0,
                                  KOBJ_BLOCK_MAPPING_SIZE));
        if (!view_) return ResultFromError(GetLastError());
        return RESULT_OK;
    }
    NamespaceBlock* Block() { return static_cast<NamespaceBlock*>(view_.Get()); }

private:
    UniqueHandle mapping_;
    UniqueMapView view_;
    bool keep_ = false;
};

// Waits for the block mutex (an abandoned mutex is owned too). 0 or the error.
ResultCode WaitBlockMutex(HANDLE mutex) {
    DWORD wait = WaitForSingleObject(mutex, INFINITE);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) return RESULT_OK;
    return ResultFromError(GetLastError());
}

bool UsesNamespace(int global) {
    if (global) return false;
    const KobjSystemApi* api = KobjGetSystemApi();
    if (static_cast<uint32_t>(api->osVersionCode()) < static_cast<uint32_t>(OS_VERSION_VISTA))
        return false;
    // A system without the namespace functions cannot back the alias: its
    // names go to "Global", as on a system before Vista.
    return KobjFindNamespaceFunctions(nullptr, nullptr) != 0;
}

} // namespace

ResultCode KobjFormatBlockNames(char* mutexName, uint32_t mutexCapacity, char* mappingName,
                                uint32_t mappingCapacity) {
    if (!mutexName || !mappingName || mutexCapacity == 0 || mappingCapacity == 0) {
        return RESULT_INVALID_ARGUMENT;
    }
    const int pid = static_cast<int>(GetCurrentProcessId());
    char mutexText[kBlockNameCapacity];
    char mappingText[kBlockNameCapacity];
    if (!StrFormatA(mutexText, sizeof(mutexText), KOBJ_BLOCK_MUTEX_FORMAT, KOBJ_GUID_TEXT, pid) ||
        !StrFormatA(mappingText, sizeof(mappingText), KOBJ_BLOCK_MAPPING_FORMAT, KOBJ_GUID_TEXT,
                    pid) ||
        StrLengthA(mutexText) >= mutexCapacity || StrLengthA(mappingText) >= mappingCapacity) {
        return RESULT_INVALID_ARGUMENT;
    }
    StrCopyA(mutexName, mutexCapacity, mutexText);
    StrCopyA(mappingName, mappingCapacity, mappingText);
    return RESULT_OK;
}

ResultCode KobjOpenNamespaceBlock(NamespaceBlock* out) {
    char mutexName[kBlockNameCapacity];
    char mappingName[kBlockNameCapacity];
    ResultCode rc =
        KobjFormatBlockNames(mutexName, sizeof(mutexName), mappingName, sizeof(mappingName));
    if (rc != RESULT_OK) return rc;

    bool createdMutex = false;
    UniqueHandle mutex(OpenMutexA(SYNCHRONIZE, FALSE, mutexName));
    if (!mutex) {
        HANDLE created = CreateMutexA(nullptr, FALSE, mutexName);
        if (!created) return ResultFromError(GetLastError());
        createdMutex = GetLastError() != ERROR_ALREADY_EXISTS;
        mutex.Reset(created);
    }
    rc = WaitBlockMutex(mutex.Get());
    if (rc != RESULT_OK) {
        if (createdMutex) mutex.Release();
        return rc;
    }
    BlockLock lock(std::move(mutex), createdMutex);

    BlockView view;
    rc = view.Map(mappingName, true);
    if (rc != RESULT_OK) return rc;
    NamespaceBlock* block = view.Block();
    if (block->privateNamespace == 0) {
        StrCopyA(block->boundaryName, sizeof(block->boundaryName), KOBJ_BOUNDARY_NAME);
        StrCopyA(block->alias, sizeof(block->alias), KOBJ_NAMESPACE_ALIAS);
        if (!KobjCreateNamespace(block)) return ResultFromError(GetLastError());
    }
    if (out) {
        std::memcpy(out, block, sizeof(*out));
        out->boundaryName[KOBJ_BLOCK_TEXT_CAPACITY - 1] = '\0';
        out->alias[KOBJ_BLOCK_TEXT_CAPACITY - 1] = '\0';
    }
    return RESULT_OK;
}

ResultCode KobjCloseNamespace() {
    char mutexName[kBlockNameCapacity];
    char mappingName[kBlockNameCapacity];
    ResultCode rc =
        KobjFormatBlockNames(mutexName, sizeof(mutexName), mappingName, sizeof(mappingName));
    if (rc != RESULT_OK) return rc;

    UniqueHandle mutex(OpenMutexA(SYNCHRONIZE, FALSE, mutexName));
    if (!mutex) return ResultFromError(GetLastError());
    rc = WaitBlockMutex(mutex.Get());
    if (rc != RESULT_OK) return rc;
    BlockLock lock(std::move(mutex), false);

    BlockView view;
    rc = view.Map(mappingName, false);
    if (rc == ERROR_FILE_NOT_FOUND) return RESULT_OK; // no block: nothing to close
    if (rc != RESULT_OK) return rc;
    KobjCloseBlockNamespace(view.Block());
    return RESULT_OK;
}

ResultCode KobjMakeName(int global, const char* kindText, const char* name, char* out,
                        uint32_t capacity) {
    if (!out || capacity == 0) return RESULT_INVALID_ARGUMENT;
    NamespaceBlock copy{};
    const char* prefix = KOBJ_GLOBAL_PREFIX;
    if (UsesNamespace(global)) {
        ResultCode rc = KobjOpenNamespaceBlock(&copy);
        if (rc != RESULT_OK) return rc;
        prefix = copy.alias;
    }
    // Text that does not fit is cut; the result stays 0.
    StrCopyA(out, capacity, prefix);
    if (kindText) StrAppendA(out, capacity, kindText);
    if (name) StrAppendA(out, capacity, name);
    return RESULT_OK;
}

ResultCode KobjMakeEventName(int global, const char* name, char* out, uint32_t capacity) {
    return KobjMakeName(global, KOBJ_KIND_EVENT, name, out, capacity);
}

ResultCode KobjMakeMutexName(int global, const char* name, char* out, uint32_t capacity) {
    return KobjMakeName(global, KOBJ_KIND_MUTEX, name, out, capacity);
}

ResultCode KobjMakeShmName(int global, const char* name, char* out, uint32_t capacity) {
    return KobjMakeName(global, KOBJ_KIND_SHM, name, out, capacity);
}

void KobjInitHook() {}
void KobjUninitHook() {}

void KobjReservedHook1() {}
void KobjReservedHook2() {}
void KobjReservedHook3() {}
int KobjReservedQuery(uint32_t) { return 0; }
