// Private to the kernel-object modules: the system calls the naming module
// depends on (replaceable by tests, to reach the private-namespace path on a
// system that lacks it), and the holder of the open security.
#pragma once

#include "common/os/kobj.h"

// The private-namespace family, looked up by name at run time.
typedef HANDLE(WINAPI* KobjCreateBoundaryProc)(LPCSTR name, ULONG flags);
typedef VOID(WINAPI* KobjDeleteBoundaryProc)(HANDLE boundary);
typedef BOOL(WINAPI* KobjAddSidProc)(HANDLE* boundary, PSID sid);
typedef HANDLE(WINAPI* KobjCreatePrivateNamespaceProc)(LPSECURITY_ATTRIBUTES attributes,
                                                       LPVOID boundary, LPCSTR alias);
typedef HANDLE(WINAPI* KobjOpenPrivateNamespaceProc)(LPVOID boundary, LPCSTR alias);
typedef BOOLEAN(WINAPI* KobjClosePrivateNamespaceProc)(HANDLE privateNamespace, ULONG flags);

// The system calls behind the naming rule. The library's own are
// GetModuleHandleA, GetProcAddress and SysGetOsVersionCode.
struct KobjSystemApi {
    HMODULE (*getModule)(const char* name);
    void* (*getProc)(HMODULE module, const char* name);
    int32_t (*osVersionCode)();
};

// Replaces the system calls (null restores the library's own). For tests;
// not to be called while another thread names objects.
void KobjSetSystemApi(const KobjSystemApi* api);
const KobjSystemApi* KobjGetSystemApi();

// The functions that creating a namespace needs.
struct KobjNamespaceFunctions {
    KobjCreateBoundaryProc createBoundary;
    KobjDeleteBoundaryProc deleteBoundary;
    KobjAddSidProc addSid;
    KobjCreatePrivateNamespaceProc createNamespace;
    KobjOpenPrivateNamespaceProc openNamespace;
};

// Looks the five functions up in kernel32 ("kernel32.dll", already loaded).
// *module := the module (null when it is not found); 1 when all five exist,
// else 0 with the last error ERROR_PROC_NOT_FOUND.
int KobjFindNamespaceFunctions(HMODULE* module, KobjNamespaceFunctions* functions);

// Closes the namespace and deletes the boundary recorded in a mapped block
// (functions looked up in the module at offset 0), clearing both fields.
void KobjCloseBlockNamespace(NamespaceBlock* block);

// The open security of the library's objects (KobjBuildEveryoneDescriptor),
// freed when the holder goes.
class KobjOpenSecurity {
public:
    KobjOpenSecurity();
    ~KobjOpenSecurity();
    KobjOpenSecurity(const KobjOpenSecurity&) = delete;
    KobjOpenSecurity& operator=(const KobjOpenSecurity&) = delete;

    // Attributes carrying the Everyone descriptor with the given handle
    // inheritance; null when the descriptor could not be built (the object
    // is then made with default security and a handle that is not inherited).
    SECURITY_ATTRIBUTES* Attributes(BOOL inheritHandle);

private:
    alignas(void*) unsigned char descriptor_[SECURITY_DESCRIPTOR_MIN_LENGTH];
    PACL acl_ = nullptr;
    bool built_ = false;
    SECURITY_ATTRIBUTES attributes_{};
};

// The Everyone SID (S-1-1-0), or null; free with FreeSid.
PSID AllocateEveryoneSid();
