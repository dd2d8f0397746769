// Library core: start and stop, locks, memory helpers, the size-query copy-out
// helpers, the growable byte buffer and the error sink.
//
// Every function is flat and throws nothing. Sizes are 32-bit byte counts
// unless a name ends in W, whose sizes count UTF-16 units (2 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/base/result.h"

// ---------------------------------------------------------------------------
// Start and stop

#define LIB_VERSION_NUMBER 0x06040006u
#define LIB_VERSION_STRING "6.4.0.6"

// Reference-counted start. The first start builds the curve cache and then,
// only when that worked, the other module state (namespace block, channel
// manager); a failed cache returns its code and leaves the library stopped.
// Later starts only count. Returns 0 or RESULT_OUT_OF_MEMORY.
ResultCode LibInitialize();

// Reference-counted stop; the last one tears down what the first start built.
// Returns 0, or -1 when the library was not started.
int LibUninitialize();

uint32_t LibGetVersionNumber();    // 0x06040006
const char* LibGetVersionString(); // "6.4.0.6"

// The init lock (not re-entrant); start and stop hold it while they run.
void LibLock();
void LibUnlock();

// The system's GetTickCount64, looked up once in Kernel32.dll; null where the
// system has none (and always natively).
#ifdef _WIN32
#define KT_WINAPI __stdcall
#else
#define KT_WINAPI
#endif
typedef uint64_t(KT_WINAPI* TickCount64Proc)();
TickCount64Proc SysGetTickCount64Proc();

// ---------------------------------------------------------------------------
// Locks and interlocked helpers on 32-bit words (a null word: nothing, 0)

// Takes the lock word (0 free, 1 taken), sleeping 10 ms between tries and
// never giving up: for short, rare sections only. 1 when taken, 0 for null.
int SpinLockAcquire(uint32_t* lock);
// Sets the word from 1 to 0; a word that is not 1 stays as it is.
void SpinLockRelease(uint32_t* lock);
// 1 when *word held expected and now holds value, else 0.
int AtomicCompareAndSet(uint32_t* word, uint32_t expected, uint32_t value);
void AtomicAdd(uint32_t* word, uint32_t n);
void AtomicSub(uint32_t* word, uint32_t n);
void AtomicCompareExchange(uint32_t* word, uint32_t expected, uint32_t value);
// Sleeps and returns 0.
ResultCode SysSleep(uint32_t milliseconds);

// ---------------------------------------------------------------------------
// Memory. A HeapBlock is memory the library hands out (MemAlloc, the whole-file
// readers); the caller owns it and releases it only with MemFree.

// *out := a new block of size bytes, a copy of src or zero-filled when src is
// null. RESULT_INVALID_ARGUMENT for a null out; RESULT_OUT_OF_MEMORY with *out
// null when the heap fails.
ResultCode MemAlloc(void** out, const void* src, uint32_t size);
// Frees *ptr and sets it to null; a null ptr or *ptr is ignored.
void MemFree(void** ptr);
template <class T> inline void MemFree(T** ptr) { MemFree(reinterpret_cast<void**>(ptr)); }

// Makes *block at least needed bytes. No block yet: a new zero-filled block and
// *size := needed. *size >= needed: nothing changes. Otherwise a new block that
// is entirely zero (the old contents are not kept) and *size := needed.
// RESULT_INVALID_ARGUMENT for a null argument or needed 0; RESULT_OUT_OF_MEMORY
// with the old block and size untouched.
ResultCode MemGrowScratch(void** block, uint32_t* size, uint32_t needed);

// srcSize 0: 0, nothing done (even for a null dst). Null dst:
// RESULT_INVALID_ARGUMENT. src given and dstSize >= srcSize: overlap-safe
// copy, 0. Otherwise all dstSize bytes of dst are zeroed and the result is
// RESULT_BAD_DATA (null src) or RESULT_BAD_LENGTH (dst too small).
ResultCode MemCopyBounded(void* dst, uint32_t dstSize, const void* src, uint32_t srcSize);
// MemCopyBounded as a boolean: 1 when it returned 0, else 0.
int MemCopyOrClear(void* dst, uint32_t dstSize, const void* src, uint32_t srcSize);
int MemCopyOrClearW(void* dst, uint32_t dstUnits, const void* src, uint32_t srcUnits);
// srcSize 0: 1. dst and src given and dstSize >= srcSize: overlap-safe copy,
// 1. Otherwise 0 with dst untouched.
int MemMoveChecked(void* dst, uint32_t dstSize, const void* src, uint32_t srcSize);
int MemMoveCheckedW(void* dst, uint32_t dstUnits, const void* src, uint32_t srcUnits);

// Fills that the optimiser cannot drop (the first byte is read back).
void MemFill(void* buf, int value, uint32_t size);
void MemSecureZero(void* buf, uint32_t size);
// buf[i] ^= key[i]; any null argument or size 0: nothing.
void MemXor(const void* key, void* buf, uint32_t size);
void MemInvert(void* buf, uint32_t size);
void MemReverse(void* buf, uint32_t size);
// dst[i] = src[size-1-i]; null or 0: nothing. The ranges must not overlap.
void MemReverseCopy(const void* src, void* dst, uint32_t size);
// Reverses each block of blockSize bytes in place. Returns the pointer past
// the last block, buf itself for blockSize 1, null (nothing changed) when an
// argument is null or 0 or total is not a multiple of blockSize.
void* MemReverseBlocks(void* buf, uint16_t blockSize, uint32_t total);
// 0 when all size bytes equal value (also for size 0); -1 when one differs or
// buf is null.
int MemIsFilledWith(const void* buf, int value, uint32_t size);
// Copies the NUL-terminated src writing 'A' for every '\' and '/'. Unbounded:
// dst must hold the whole string. A null argument: nothing.
void StrMaskSlashes(const char* src, char* dst);

// ---------------------------------------------------------------------------
// Size-query rule, shared by every function that fills a caller's buffer:
// null size pointer -> RESULT_INVALID_ARGUMENT; no buffer -> *size := needed,
// 0; *size < needed -> *size := needed, RESULT_BUFFER_TOO_SMALL, buffer
// untouched; otherwise copy, *size := needed, 0.

ResultCode BufCopyOut(const void* src, uint32_t srcSize, void* dst, uint32_t* dstSize);
// Sizes count elements of elementSize bytes.
ResultCode BufCopyOutElements(const void* src, uint32_t count, void* dst, uint32_t* dstCount,
                              uint32_t elementSize);
// length characters of 8-bit text and a NUL: the size needed is length + 1.
ResultCode BufCopyOutString(const char* src, uint32_t length, char* dst, uint32_t* dstSize);

// ---------------------------------------------------------------------------
// ByteBuf: a growable byte buffer whose used bytes are always followed by two
// zero bytes, so its contents read as NUL-terminated 8-bit or UTF-16 text.

struct ByteBuf {
    uint8_t* data;     // block of capacity + 2 bytes; null until the first append
    uint32_t capacity; // usable bytes of the block
    uint32_t used;     // bytes in use from the start
    uint32_t step;     // growth step, the largest seen so far (at most 4096)
    uint32_t count;    // appends since creation or the last clear
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(ByteBuf) == 20, "ByteBuf is five 32-bit words");
#endif

// *out := a new, empty buffer. RESULT_INVALID_ARGUMENT, RESULT_OUT_OF_MEMORY.
ResultCode ByteBufCreate(ByteBuf** out);
// Creates *buf only when it is null. RESULT_INVALID_ARGUMENT for a null buf.
ResultCode ByteBufEnsure(ByteBuf** buf);
// Appends size bytes (0 bytes still counts an item). RESULT_INVALID_ARGUMENT
// for a null buffer or a null src with size > 0; RESULT_OUT_OF_MEMORY with the
// buffer unchanged when the block cannot grow (or its size would not fit).
ResultCode ByteBufAppend(ByteBuf* buf, const void* src, uint32_t size);
// Removes size bytes at offset. RESULT_INVALID_ARGUMENT for a null buffer,
// offset >= used or size > used - offset (nothing changed).
ResultCode ByteBufRemoveAt(ByteBuf* buf, uint32_t offset, uint32_t size);
// Copies the first size bytes into dst (which must hold them) and removes them.
// RESULT_NULL_OBJECT for a null buffer, RESULT_NOT_FOUND when count is 0,
// RESULT_INVALID_ARGUMENT for a null dst or size > used (nothing changed).
ResultCode ByteBufTakeFront(ByteBuf* buf, void* dst, uint32_t size);
// Removes size bytes at the pointer at, which points into the used bytes.
// RESULT_NULL_OBJECT, RESULT_NOT_FOUND (count 0), RESULT_INVALID_ARGUMENT when
// at lies outside the used bytes or size runs past them (nothing changed).
ResultCode ByteBufRemoveRange(ByteBuf* buf, const void* at, uint32_t size);
// Zero-fills the used bytes; used and count := 0; keeps the block.
ResultCode ByteBufClear(ByteBuf* buf);
uint8_t* ByteBufData(const ByteBuf* buf);   // null for a null buffer
uint32_t ByteBufLength(const ByteBuf* buf); // 0 for a null buffer
uint32_t ByteBufCount(const ByteBuf* buf);  // 0 for a null buffer
// Frees the block, wipes the header and frees it.
void ByteBufDestroy(ByteBuf* buf);
// Destroys *buf and clears the pointer.
void ByteBufFree(ByteBuf** buf);

// ---------------------------------------------------------------------------
// Error sink of the OpenSSL glue: the calling thread's last-error value
// (GetLastError on Windows) := (library << 24) | ((function & 0xFFF) << 12) |
// (reason & 0xFFF). file and line are ignored.
void ErrSetLast(uint32_t library, uint32_t function, uint32_t reason, const char* file, int line);
void ErrClearLast();
// Clears the last error when flag is non-zero.
void ErrClearIf(int flag);
// The calling thread's last-error value.
uint32_t ErrGetLast();
