// Events, waits and handle closing.
#include "common/os/sync.h"

#include "common/os/kobj.h"
#include "common/os/kobj_internal.h"

ResultCode EventCreateEx(int global, const char* name, int* createdNew, HANDLE* handle) {
    if (!createdNew || !handle) return RESULT_INVALID_ARGUMENT;
    *handle = nullptr;
    const bool named = name && *name;
    char objectName[KOBJ_EVENT_NAME_CAPACITY] = "";
    if (named) {
        // An event that should be shared must not silently become private.
        ResultCode rc = KobjMakeEventName(global, name, objectName, sizeof(objectName));
        if (rc != RESULT_OK) return rc;
    }
    KobjOpenSecurity security;
    HANDLE event =
        CreateEventA(security.Attributes(TRUE), TRUE, FALSE, named ? objectName : nullptr);
    const DWORD error = GetLastError(); // before the label overwrites it
    if (!event) return ResultFromError(error);
    if (named) KobjSetLowIntegrityLabel(event);
    *createdNew = error == ERROR_ALREADY_EXISTS ? 0 : 1;
    *handle = event;
    return RESULT_OK;
}

ResultCode EventCreate(const char* name, HANDLE* handle) {
    int createdNew = 0;
    return EventCreateEx(0, name, &createdNew, handle);
}

ResultCode EventOpenEx(int global, const char* name, HANDLE* handle) {
    if (!handle) return RESULT_INVALID_ARGUMENT;
    *handle = nullptr;
    if (!name || !*name) return RESULT_INVALID_ARGUMENT;
    char objectName[KOBJ_EVENT_NAME_CAPACITY];
    ResultCode rc = KobjMakeEventName(global, name, objectName, sizeof(objectName));
    if (rc != RESULT_OK) return rc;
    HANDLE event = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, TRUE, objectName);
    if (!event) return ResultFromError(GetLastError());
    *handle = event;
    return RESULT_OK;
}

ResultCode EventOpen(const char* name, HANDLE* handle) { return EventOpenEx(0, name, handle); }

ResultCode EventSet(HANDLE handle) {
    return SetEvent(handle) ? RESULT_OK : ResultFromError(GetLastError());
}

ResultCode EventReset(HANDLE handle) {
    return ResetEvent(handle) ? RESULT_OK : ResultFromError(GetLastError());
}

ResultCode EventWait(HANDLE handle, uint32_t milliseconds) {
    switch (WaitForSingleObject(handle, milliseconds)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED: // a mutex: the caller owns it now
        return RESULT_OK;
    case WAIT_TIMEOUT:
        return RESULT_TIMEOUT;
    default:
        return ResultFromError(GetLastError());
    }
}

ResultCode EventWaitMultiple(const HANDLE* handles, uint32_t count, int waitAll,
                             uint32_t milliseconds, uint32_t* index) {
    if (!handles) return RESULT_INVALID_ARGUMENT;
    // An abandoned wait records no error: a stale one must not be reported.
    SetLastError(ERROR_SUCCESS);
    const DWORD wait = WaitForMultipleObjects(count, handles, waitAll == 1, milliseconds);
    if (wait == WAIT_TIMEOUT) return RESULT_TIMEOUT;
    if (wait < WAIT_OBJECT_0 + count) {
        if (waitAll != 1 && index) *index = wait - WAIT_OBJECT_0;
        return RESULT_OK;
    }
    return ResultFromError(GetLastError());
}

ResultCode HandleClose(HANDLE handle) {
    return CloseHandle(handle) ? RESULT_OK : ResultFromError(GetLastError());
}
