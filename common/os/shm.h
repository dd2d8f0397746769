// Named shared memory: a page-file mapping whose first four bytes hold the
// block's total size (data size + 4, little-endian), followed by the data
// area, guarded by a named recursive mutex and addressed through a heap record.
//
// For a block named N with the global flag G the mapping is named
// KobjMakeShmName(G, N) and the guard mutex is the mutex named
// "ShareMemoryMutext_" + N with the same flag. Both get the library's open
// security. A machine-wide block (G = 1) in a process without the
// create-global privilege is created by the shared-memory service over the
// call channel (ShmServiceCreate, common/channel/channel.h) and returned to it
// by ShmClose.
//
// Every block is writable by every process, so the size word is data from a
// peer: an open refuses a word below 4 or beyond the mapped view, and reads
// and writes never reach past the view.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/base/result.h"

#define SHM_MUTEX_PREFIX "ShareMemoryMutext_"
#define SHM_HEADER_SIZE 4u
#define SHM_SERVICE_CHANNEL_CAPACITY 260

// The caller's handle record; its address is the block's handle (and the
// call channel's channel handle).
struct SharedMemoryBlock {
    HANDLE mapping;
    HANDLE mutex;  // the guard mutex
    uint8_t* view; // the whole mapping, size word first
    uint32_t dataSize;
    uint64_t serviceCookie; // 0 unless the service created the block for us
    char serviceChannel[SHM_SERVICE_CHANNEL_CAPACITY]; // where the cookie goes back
};

// Opens an existing block and its existing guard mutex. *block := a new
// record on success, untouched on failure. RESULT_INVALID_ARGUMENT for a null
// name or block; the naming failure; the system error when the mapping does
// not exist or cannot be mapped; RESULT_BAD_DATA when its size word is below 4
// or beyond the mapped view; RESULT_OPEN_FAILED when the guard mutex cannot be
// opened; RESULT_OUT_OF_MEMORY.
ResultCode ShmOpen(int global, const char* name, SharedMemoryBlock** block);

// Opens the block when it exists (its own size holds), else creates it with
// size data bytes, zero-filled; opens or creates the guard mutex. With global
// 1 and without the create-global privilege the block is created by the
// service of serviceChannel (may be null). A size of 0 for a missing block
// returns the open's error and makes nothing. Results as ShmOpen, plus
// RESULT_INVALID_ARGUMENT for a size whose total does not fit in 32 bits or a
// name too long for the guard mutex's name, and the results of ShmCreateLocal
// and ShmServiceCreate.
ResultCode ShmOpenOrCreateEx(const char* serviceChannel, int global, const char* name,
                             uint32_t size, SharedMemoryBlock** block);
// ShmOpenOrCreateEx with no service channel and global 0.
ResultCode ShmOpenOrCreate(const char* name, uint32_t size, SharedMemoryBlock** block);

// Creates a page-file mapping of total bytes (read-write pages) named
// mappingName with the open security and the low integrity label. 0 with
// *mapping; the system error with *mapping null. A mapping that already
// existed is handed back as well, with ERROR_ALREADY_EXISTS as the thread's
// last error, so that the caller can tell.
ResultCode ShmCreateLocal(const char* mappingName, uint32_t total, HANDLE* mapping);

// CreateFileMappingA with the Everyone descriptor and an inheritable handle
// when securityAttributes is null (default security when the descriptor
// cannot be built), and the low integrity label on the new mapping. The new
// handle or null; the thread's last error is the system's answer to the
// create (ERROR_ALREADY_EXISTS for an existing mapping).
HANDLE ShmCreateMapping(HANDLE file, SECURITY_ATTRIBUTES* securityAttributes, DWORD protection,
                        DWORD sizeHigh, DWORD sizeLow, const char* name);

// 1 when "SeCreateGlobalPrivilege" is enabled in the calling thread's token
// (when it has one) or else in the process token; 0 otherwise, also when a
// token or the privilege cannot be looked up.
int SysHasCreateGlobalPrivilege();

// Unmaps the view, closes the mapping and the guard mutex, returns a block the
// service created to it (the service's answer is ignored), wipes and frees the
// record. 0; RESULT_INVALID_ARGUMENT for a null record or one without a mapping.
ResultCode ShmClose(SharedMemoryBlock* block);

// *size := the data size, or the total (data size + 4). 0;
// RESULT_INVALID_ARGUMENT for a null record, one without a mapping or a null size.
ResultCode ShmGetSize(const SharedMemoryBlock* block, uint32_t* size);
ResultCode ShmGetTotalSize(const SharedMemoryBlock* block, uint32_t* size);

// The guard mutex (recursive: reads and writes inside take it again).
// ShmLock waits without limit. Results of MutexWait and MutexRelease;
// RESULT_INVALID_ARGUMENT for a null record or one without a mapping.
ResultCode ShmLock(SharedMemoryBlock* block);
ResultCode ShmLockTimeout(SharedMemoryBlock* block, uint32_t milliseconds);
ResultCode ShmUnlock(SharedMemoryBlock* block);

// Copies length bytes between the caller's buffer and the data area at offset
// (counted from the start of the data area), under the guard mutex. Checked in
// this order: RESULT_INVALID_ARGUMENT (null record, no mapping, null buffer);
// RESULT_OFFSET_OUT_OF_RANGE (offset at or past the data size); 0 for length
// 0; RESULT_RANGE_PAST_END (length above data size - offset); then the wait's
// failure, or 0 after the copy. Nothing is copied on failure.
ResultCode ShmRead(SharedMemoryBlock* block, uint32_t offset, void* destination, uint32_t length);
ResultCode ShmWrite(SharedMemoryBlock* block, uint32_t offset, const void* source, uint32_t length);
