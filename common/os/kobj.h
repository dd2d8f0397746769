// Kernel-object names, the per-process namespace block with the library's
// private namespace, and the open security given to every object the library
// makes.
//
// A name is prefix + kind text + the caller's name, joined with nothing in
// between (the kind text carries the backslash that ends the prefix):
//   NAMESPACE_<guid>\MutexFoo, Global\EventFoo, Global\SHARE_MEMORY_<guid>Foo.
// The prefix is "Global" for a global object, on a system older than Vista,
// and on a system without the private-namespace functions; otherwise it is
// the alias of the private namespace, which every process opens or creates
// under the same boundary and alias. Names are 8-bit text (system code page).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "common/base/result.h"

#define KOBJ_GUID_TEXT "D1F14A9F-D7A0-4a22-9EE9-19DC2078C280"
#define KOBJ_BOUNDARY_NAME "BOUNDARY_" KOBJ_GUID_TEXT
#define KOBJ_NAMESPACE_ALIAS "NAMESPACE_" KOBJ_GUID_TEXT
#define KOBJ_GLOBAL_PREFIX "Global"
#define KOBJ_KIND_EVENT "\\Event"
#define KOBJ_KIND_MUTEX "\\Mutex"
#define KOBJ_KIND_SHM "\\SHARE_MEMORY_" KOBJ_GUID_TEXT
#define KOBJ_BLOCK_MUTEX_FORMAT "Local\\BrokwinV2_Mutex_%s_%d"
#define KOBJ_BLOCK_MAPPING_FORMAT "Local\\BrokwinV2_MapFile_%s_%d"

// Name capacities of the callers, in characters with the NUL.
#define KOBJ_EVENT_NAME_CAPACITY 256
#define KOBJ_MUTEX_NAME_CAPACITY 260
#define KOBJ_SHM_NAME_CAPACITY 260

// ---------------------------------------------------------------------------
// Names

// out := prefix + kindText + name, cut silently to capacity - 1 characters
// (the result stays 0 when cut). A null kindText or name counts as empty.
// A non-global name opens the namespace block first (KobjOpenNamespaceBlock),
// which creates the private namespace when the block holds none.
// Returns 0; RESULT_INVALID_ARGUMENT for a null out or capacity 0; the
// failure of KobjOpenNamespaceBlock unchanged. out is written only on success.
ResultCode KobjMakeName(int global, const char* kindText, const char* name, char* out,
                        uint32_t capacity);
// KobjMakeName with the kind text of events, mutexes and shared-memory mappings.
ResultCode KobjMakeEventName(int global, const char* name, char* out, uint32_t capacity);
ResultCode KobjMakeMutexName(int global, const char* name, char* out, uint32_t capacity);
ResultCode KobjMakeShmName(int global, const char* name, char* out, uint32_t capacity);

// ---------------------------------------------------------------------------
// Namespace block: the first 532 bytes of a 1024-byte paging-file mapping, one
// per process, shared by every module of the process under the block's mutex.

#define KOBJ_BLOCK_TEXT_CAPACITY 260
#define KOBJ_BLOCK_MAPPING_SIZE 1024u

struct NamespaceBlock {
    uint32_t kernelModule;                       // kernel32 handle of the look-ups, or 0
    uint32_t boundary;                           // boundary descriptor handle, 0 = none
    uint32_t privateNamespace;                   // private namespace handle, 0 = none
    char boundaryName[KOBJ_BLOCK_TEXT_CAPACITY]; // NUL-terminated
    char alias[KOBJ_BLOCK_TEXT_CAPACITY];        // NUL-terminated
};
static_assert(sizeof(NamespaceBlock) == 532, "the block is 532 bytes");
static_assert(offsetof(NamespaceBlock, boundaryName) == 12 &&
                  offsetof(NamespaceBlock, alias) == 272,
              "block field offsets");

// Opens or creates this process's block (its mutex and mapping are named by
// KobjFormatBlockNames) and, when the block holds no namespace handle, writes
// the boundary name and alias into it and creates or opens the private
// namespace. out (may be null) receives a copy of the block's 532 bytes on
// success, with both texts NUL-terminated; on failure it is left alone.
// The first call of the process keeps the block's handles open until the
// process ends. Returns 0 or the Windows error of the failing step
// (RESULT_FAILED when the system recorded none).
ResultCode KobjOpenNamespaceBlock(NamespaceBlock* out);

// Creates or opens the private namespace named by the block's texts (each cut
// at its last byte before use), recording the kernel32 handle, the boundary
// and the namespace in block. 1 when a namespace is open and recorded
// (also when the block already held both handles); 0 otherwise, with the
// boundary and namespace fields 0 and the thread's last error telling why
// (ERROR_PROC_NOT_FOUND when the system lacks the functions).
int KobjCreateNamespace(NamespaceBlock* block);

// Closes the private namespace (without destroying it) and deletes the
// boundary descriptor recorded in this process's block, clearing both fields.
// Returns 0 (also when the mapping does not exist) or the Windows error of
// opening the block mutex or mapping the block.
ResultCode KobjCloseNamespace();

// Formats the names of this process's block mutex and mapping. Returns 0, or
// RESULT_INVALID_ARGUMENT for a null buffer, a capacity 0 or a name that does
// not fit (the buffers are then left alone).
ResultCode KobjFormatBlockNames(char* mutexName, uint32_t mutexCapacity, char* mappingName,
                                uint32_t mappingCapacity);

// Library start and stop steps of this module; they do nothing.
void KobjInitHook();
void KobjUninitHook();

// Entries of the module's table that nothing calls: three that do nothing
// and one that ignores its value and returns 0. They are kept so that the
// table stays whole for modules built against it.
void KobjReservedHook1();
void KobjReservedHook2();
void KobjReservedHook3();
int KobjReservedQuery(uint32_t value);

// ---------------------------------------------------------------------------
// Object security

// Initialises descriptor (SECURITY_DESCRIPTOR_MIN_LENGTH bytes of the caller's)
// with a DACL granting GENERIC_ALL to Everyone and, where the system knows the
// group, to ALL APPLICATION PACKAGES. *acl receives the ACL allocated for it
// (null when none was), also on failure; the caller frees it with
// HeapFree(GetProcessHeap(), 0, acl) after the object is made.
// 1 on success, 0 on any failure (also for a null argument).
int KobjBuildEveryoneDescriptor(PSECURITY_DESCRIPTOR descriptor, PACL* acl);

// Sets the low mandatory label with no-write-up ("S:(ML;;NW;;;LW)") on a
// kernel object. 1 when the system reports success, else 0.
int KobjSetLowIntegrityLabel(HANDLE handle);
