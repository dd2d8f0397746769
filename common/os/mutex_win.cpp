// Named and unnamed mutexes.
#include "common/os/sync.h"

#include "common/os/kobj.h"
#include "common/os/kobj_internal.h"

ResultCode MutexCreateEx(int global, const char* name, int* createdNew, HANDLE* handle) {
    if (!createdNew || !handle) return RESULT_INVALID_ARGUMENT;
    *handle = nullptr;
    const bool named = name && *name;
    char objectName[KOBJ_MUTEX_NAME_CAPACITY] = "";
    if (named) {
        // An unnamed stand-in would hide another instance from the caller.
        ResultCode rc = KobjMakeMutexName(global, name, objectName, sizeof(objectName));
        if (rc != RESULT_OK) return rc;
    }
    KobjOpenSecurity security;
    HANDLE mutex = CreateMutexA(security.Attributes(FALSE), FALSE, named ? objectName : nullptr);
    const DWORD error = GetLastError(); // before the label overwrites it
    if (!mutex) return ResultFromError(error);
    KobjSetLowIntegrityLabel(mutex);
    *createdNew = error == ERROR_ALREADY_EXISTS ? 0 : 1;
    *handle = mutex;
    return RESULT_OK;
}

ResultCode MutexCreate(const char* name, HANDLE* handle) {
    int createdNew = 0;
    return MutexCreateEx(0, name, &createdNew, handle);
}

ResultCode MutexOpenEx(int global, const char* name, HANDLE* handle) {
    if (!handle) return RESULT_INVALID_ARGUMENT;
    *handle = nullptr;
    if (!name || !*name) return RESULT_INVALID_ARGUMENT;
    char objectName[KOBJ_MUTEX_NAME_CAPACITY];
    if (KobjMakeMutexName(global, name, objectName, sizeof(objectName)) != RESULT_OK) {
        return RESULT_OPEN_FAILED;
    }
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, objectName);
    if (!mutex) return RESULT_OPEN_FAILED;
    *handle = mutex;
    return RESULT_OK;
}

ResultCode MutexOpen(const char* name, HANDLE* handle) { return MutexOpenEx(0, name, handle); }

ResultCode MutexWait(HANDLE handle, uint32_t milliseconds) {
    if (!handle) return RESULT_INVALID_ARGUMENT;
    switch (WaitForSingleObject(handle, milliseconds)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        return RESULT_OK;
    case WAIT_TIMEOUT:
        return RESULT_TIMEOUT;
    default:
        return RESULT_WAIT_FAILED;
    }
}

ResultCode MutexRelease(HANDLE handle) {
    if (!handle) return RESULT_INVALID_ARGUMENT;
    return ReleaseMutex(handle) ? RESULT_OK : ResultFromError(GetLastError());
}

ResultCode MutexClose(HANDLE handle) {
    if (!handle) return RESULT_INVALID_ARGUMENT;
    return CloseHandle(handle) ? RESULT_OK : ResultFromError(GetLastError());
}
