// The open security of the library's kernel objects: a DACL granting full
// access to Everyone (and ALL APPLICATION PACKAGES where the group exists) and
// the low integrity label, so that processes of any integrity level, app
// containers included, can open them.
#include "common/os/kobj.h"
#include "common/os/kobj_internal.h"

#include <aclapi.h>
#include <sddl.h>

#include <atomic>

#include "common/base/win_handles.h"

namespace {

const wchar_t kLowLabelSddl[] = L"S:(ML;;NW;;;LW)";

typedef BOOL(WINAPI* ConvertSddlProc)(LPCWSTR text, DWORD revision,
                                      PSECURITY_DESCRIPTOR* descriptor, PULONG size);

// The converter, looked up once per process (an absent function is kept as
// the answer too). Two first calls at once both look it up and store the
// same answer.
std::atomic<bool> g_converterLooked{false};
std::atomic<ConvertSddlProc> g_converter{nullptr};

// The ALL APPLICATION PACKAGES SID into buffer (SECURITY_MAX_SID_SIZE bytes);
// false on a system that does not know it.
bool BuildPackageSid(unsigned char* buffer) {
    DWORD size = SECURITY_MAX_SID_SIZE;
    return CreateWellKnownSid(WinBuiltinAnyPackageSid, nullptr, buffer, &size) != FALSE;
}

// Bytes of one access-allowed ACE for sid: the ACE up to its SID, then the SID.
DWORD AllowedAceSize(PSID sid) {
    return static_cast<DWORD>(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + GetLengthSid(sid);
}

} // namespace

PSID AllocateEveryoneSid() {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID sid = nullptr;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &sid)) {
        return nullptr;
    }
    return sid;
}

int KobjBuildEveryoneDescriptor(PSECURITY_DESCRIPTOR descriptor, PACL* acl) {
    if (!acl) return 0;
    *acl = nullptr;
    if (!descriptor) return 0;
    if (!InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION)) return 0;
    PSID everyone = AllocateEveryoneSid();
    if (!everyone) return 0;
    unsigned char packageBuffer[SECURITY_MAX_SID_SIZE];
    PSID package = BuildPackageSid(packageBuffer) ? packageBuffer : nullptr;

    int ok = 0;
    DWORD size = sizeof(ACL) + AllowedAceSize(everyone);
    if (package) size += AllowedAceSize(package);
    size = (size + 3) & ~3u;
    PACL list = static_cast<PACL>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size));
    if (list) {
        *acl = list;
        ok = InitializeAcl(list, size, ACL_REVISION) &&
             AddAccessAllowedAce(list, ACL_REVISION, GENERIC_ALL, everyone) &&
             (!package || AddAccessAllowedAce(list, ACL_REVISION, GENERIC_ALL, package)) &&
             SetSecurityDescriptorDacl(descriptor, TRUE, list, FALSE);
    }
    FreeSid(everyone);
    return ok ? 1 : 0;
}

int KobjSetLowIntegrityLabel(HANDLE handle) {
    if (!g_converterLooked.load()) {
        g_converter.store(WinLookup<ConvertSddlProc>(
            L"advapi32.dll", "ConvertStringSecurityDescriptorToSecurityDescriptorW"));
        g_converterLooked.store(true);
    }
    ConvertSddlProc convert = g_converter.load();
    if (!convert) return 0;

    PSECURITY_DESCRIPTOR label = nullptr;
    if (!convert(kLowLabelSddl, SDDL_REVISION_1, &label, nullptr)) return 0;
    int ok = 0;
    PACL sacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    if (GetSecurityDescriptorSacl(label, &present, &sacl, &defaulted) && present) {
        ok = SetSecurityInfo(handle, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr,
                             nullptr, sacl) == ERROR_SUCCESS;
    }
    LocalFree(label);
    return ok;
}

KobjOpenSecurity::KobjOpenSecurity() {
    built_ = KobjBuildEveryoneDescriptor(descriptor_, &acl_) != 0;
}

KobjOpenSecurity::~KobjOpenSecurity() {
    if (acl_) HeapFree(GetProcessHeap(), 0, acl_);
}

SECURITY_ATTRIBUTES* KobjOpenSecurity::Attributes(BOOL inheritHandle) {
    if (!built_) return nullptr;
    attributes_.nLength = sizeof(attributes_);
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = inheritHandle;
    return &attributes_;
}
