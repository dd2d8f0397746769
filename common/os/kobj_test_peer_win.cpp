// The second process of the kernel-object tests: it meets the test program on
// named mutexes and events and reports through its exit code.
//   kobj_test_peer close-namespace
//       exit code: KobjCloseNamespace() of a process that never made its block
//   kobj_test_peer hold-mutex GLOBAL MUTEX READY RELEASE
//       creates (or opens) and owns MUTEX, sets READY, waits for RELEASE,
//       releases; exit code: the created-new flag, or the failing code
//   kobj_test_peer abandon-mutex MUTEX READY
//       owns MUTEX, sets READY and ends without releasing it
//   kobj_test_peer set-event GLOBAL EVENT
//       creates (or opens) EVENT and sets it; exit code: the created-new flag
//   kobj_test_peer instance NAME
//       the single-instance check: exit code 1 when the instance mutex NAME
//       exists (another instance runs), 0 when this process made it
//   kobj_test_peer shm-read GLOBAL NAME OFFSET HEX
//       opens the shared-memory block NAME; exit code 0 when the data at
//       OFFSET holds the bytes HEX, 1 when it holds others, else the failure
//   kobj_test_peer shm-write GLOBAL NAME OFFSET HEX
//       opens the block and writes the bytes HEX at OFFSET
//   kobj_test_peer shm-try-lock GLOBAL NAME
//       exit code: ShmLockTimeout of the block's guard mutex with no wait
#include <cstdlib>
#include <cstring>

#include <string>

#include "common/os/kobj.h"
#include "common/os/shm.h"
#include "common/os/sync.h"

namespace {

const DWORD kPeerWaitMs = 60000;
const DWORD kUsage = 0xE0DEAD01;

DWORD SetNamedEvent(const char* name) {
    HANDLE event = nullptr;
    ResultCode rc = EventOpen(name, &event);
    if (rc != RESULT_OK) return rc;
    rc = EventSet(event);
    HandleClose(event);
    return rc;
}

DWORD HoldMutex(int global, const char* name, const char* ready, const char* release) {
    int createdNew = 0;
    HANDLE mutex = nullptr;
    ResultCode rc = MutexCreateEx(global, name, &createdNew, &mutex);
    if (rc != RESULT_OK) return rc;
    if ((rc = MutexWait(mutex, kPeerWaitMs)) != RESULT_OK) return rc;
    if ((rc = SetNamedEvent(ready)) != RESULT_OK) return rc;
    HANDLE go = nullptr;
    if ((rc = EventOpen(release, &go)) != RESULT_OK) return rc;
    rc = EventWait(go, kPeerWaitMs);
    HandleClose(go);
    if (rc != RESULT_OK) return rc;
    if ((rc = MutexRelease(mutex)) != RESULT_OK) return rc;
    MutexClose(mutex);
    return static_cast<DWORD>(createdNew);
}

DWORD AbandonMutex(const char* name, const char* ready) {
    HANDLE mutex = nullptr;
    ResultCode rc = MutexCreate(name, &mutex);
    if (rc != RESULT_OK) return rc;
    if ((rc = MutexWait(mutex, kPeerWaitMs)) != RESULT_OK) return rc;
    if ((rc = SetNamedEvent(ready)) != RESULT_OK) return rc;
    ExitProcess(0); // still owning the mutex
}

DWORD SetEventByName(int global, const char* name) {
    int createdNew = 0;
    HANDLE event = nullptr;
    ResultCode rc = EventCreateEx(global, name, &createdNew, &event);
    if (rc != RESULT_OK) return rc;
    rc = EventSet(event);
    HandleClose(event);
    return rc != RESULT_OK ? rc : static_cast<DWORD>(createdNew);
}

DWORD CheckInstance(const char* name) {
    HANDLE mutex = nullptr;
    if (MutexOpen(name, &mutex) == RESULT_OK) {
        MutexClose(mutex);
        return 1;
    }
    ResultCode rc = MutexCreate(name, &mutex);
    if (rc != RESULT_OK) return rc;
    MutexClose(mutex);
    return 0;
}

std::string FromHex(const char* hex) {
    std::string bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        bytes.push_back(
            static_cast<char>(std::strtoul(std::string(hex + i, 2).c_str(), nullptr, 16)));
    return bytes;
}

DWORD ShmPeer(const char* mode, int global, const char* name, const char* offset, const char* hex) {
    SharedMemoryBlock* block = nullptr;
    ResultCode rc = ShmOpen(global, name, &block);
    if (rc != RESULT_OK) return rc;
    if (!std::strcmp(mode, "shm-try-lock")) {
        rc = ShmLockTimeout(block, 0);
        if (rc == RESULT_OK) ShmUnlock(block);
    } else {
        const std::string bytes = FromHex(hex);
        const uint32_t at = static_cast<uint32_t>(std::strtoul(offset, nullptr, 10));
        const uint32_t n = static_cast<uint32_t>(bytes.size());
        if (!std::strcmp(mode, "shm-write")) {
            rc = ShmWrite(block, at, bytes.data(), n);
        } else {
            std::string seen(n, '\0');
            rc = ShmRead(block, at, &seen[0], n);
            if (rc == RESULT_OK && seen != bytes) rc = 1;
        }
    }
    ShmClose(block);
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return static_cast<int>(kUsage);
    const char* mode = argv[1];
    DWORD code = kUsage;
    if (!std::strcmp(mode, "close-namespace") && argc == 2) {
        code = KobjCloseNamespace();
    } else if (!std::strcmp(mode, "hold-mutex") && argc == 6) {
        code = HoldMutex(std::atoi(argv[2]), argv[3], argv[4], argv[5]);
    } else if (!std::strcmp(mode, "abandon-mutex") && argc == 4) {
        code = AbandonMutex(argv[2], argv[3]);
    } else if (!std::strcmp(mode, "set-event") && argc == 4) {
        code = SetEventByName(std::atoi(argv[2]), argv[3]);
    } else if (!std::strcmp(mode, "instance") && argc == 3) {
        code = CheckInstance(argv[2]);
    } else if ((!std::strcmp(mode, "shm-read") || !std::strcmp(mode, "shm-write")) && argc == 6) {
        code = ShmPeer(mode, std::atoi(argv[2]), argv[3], argv[4], argv[5]);
    } else if (!std::strcmp(mode, "shm-try-lock") && argc == 4) {
        code = ShmPeer(mode, std::atoi(argv[2]), argv[3], nullptr, nullptr);
    }
    ExitProcess(code);
}
