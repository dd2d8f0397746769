// System information: the Windows release as one code, the program language,
// the 64-bit test and the file-system redirection switch of the 32-bit
// process, GUID and file-version texts, a millisecond clock, the thread id,
// service, session and account facts, the program's own folder, a small
// temporary slot file and a security descriptor for Authenticated Users.
//
// Functions of newer systems are looked up at run time; a missing one is not
// an error (each function says what it answers then). Everything is Windows
// only except the release and language codes and SysGetCurrentThreadId.
#pragma once

#include <cstdint>

#include "common/base/result.h"

#ifdef _WIN32
#include <windows.h>
#endif

// ---------------------------------------------------------------------------
// Windows release code. Signed, but compare it unsigned: OS_VERSION_UNKNOWN
// (-1, any release not listed) then counts as newer than every release.
// Workstation means the version record's product type is 1 (VER_NT_WORKSTATION);
// any other product type counts as server.
typedef int32_t OsVersionCode;
enum : OsVersionCode {
    OS_VERSION_WIN95 = 0x95,         // 4.0, platform 1
    OS_VERSION_NT4 = 0x104,          // 4.0, platform 2
    OS_VERSION_WIN98 = 0x98,         // 4.10
    OS_VERSION_WIN2000 = 0x120,      // 5.0
    OS_VERSION_WINXP = 0x121,        // 5.1, and 5.2 workstation (x64 edition)
    OS_VERSION_SERVER2003 = 0x123,   // 5.2 server
    OS_VERSION_VISTA = 0x225,        // 6.0 workstation
    OS_VERSION_SERVER2008 = 0x228,   // 6.0 server
    OS_VERSION_WIN7 = 0x229,         // 6.1 workstation
    OS_VERSION_SERVER2008R2 = 0x230, // 6.1 server
    OS_VERSION_WIN8 = 0x408,         // 6.2 workstation
    OS_VERSION_SERVER2012 = 0x409,   // 6.2 server
    OS_VERSION_WIN81 = 0x603,        // 6.3 workstation
    OS_VERSION_SERVER2012R2 = 0x604, // 6.3 server
    OS_VERSION_WIN10 = 0x1000,       // 10.0 workstation, build below 21996
    OS_VERSION_SERVER10 = 0x1001,    // 10.0 server, builds other than the two below
    OS_VERSION_SERVER2016 = 0x1002,  // 10.0 server, build 14393
    OS_VERSION_SERVER2019 = 0x1004,  // 10.0 server, build 17763
    OS_VERSION_WIN11 = 0x1100,       // 10.0 workstation, build 21996 or above
    OS_VERSION_UNKNOWN = -1,
};

// Program language, from the system default language id: its primary
// language (low 10 bits) and, for Chinese, its sublanguage (the bits above).
typedef uint32_t LanguageIndex;
enum : LanguageIndex {
    LANGUAGE_CHINESE_SIMPLIFIED = 0,  // Chinese, PRC
    LANGUAGE_ENGLISH = 1,             // English, other Chinese, every other language
    LANGUAGE_CHINESE_TRADITIONAL = 2, // Chinese: Taiwan, Hong Kong, Singapore, Macao
    LANGUAGE_FRENCH = 3,
    LANGUAGE_RUSSIAN = 4,
    LANGUAGE_JAPANESE = 5,
    LANGUAGE_INDONESIAN = 6,
    LANGUAGE_GERMAN = 7,
    LANGUAGE_ARABIC = 8,
    LANGUAGE_KOREAN = 9,
    LANGUAGE_KAZAKH = 10,
};

// The calling thread's id, zero-extended to 64 bits (natively: the kernel's
// thread id).
uint64_t SysGetCurrentThreadId();

#ifdef _WIN32
// ---------------------------------------------------------------------------
// Windows release

// The release code of SysGetVersionInfo's record.
OsVersionCode SysGetOsVersionCode();

// Fills *record (zeroed by the caller; its size field is set here). First
// RtlGetVersion (sizes 284, then 276); when that works the record is final.
// Otherwise GetVersionExW (284, then 276), after which RtlGetNtVersionNumbers,
// when present, replaces major, minor and build (its low 16 bits), and sets
// the product type to workstation when GetVersionExW failed too. A null record
// does nothing.
void SysGetVersionInfo(OSVERSIONINFOEXW* record);
// RtlGetVersion into *record (sizes 284, then 276): 1 when it filled it, 0 when
// the function is missing, failed or record is null.
int SysRtlGetVersion(OSVERSIONINFOEXW* record);
// RtlGetNtVersionNumbers; each output may be null; the build is cut to its low
// 16 bits (the high bits carry flags). 0, or RESULT_INVALID_ARGUMENT with the
// outputs untouched when ntdll.dll or the function is missing.
ResultCode SysGetNtVersionNumbers(uint32_t* major, uint32_t* minor, uint32_t* build);
// Major, minor and build of SysGetVersionInfo; each output may be null.
void SysGetOsVersion(uint32_t* major, uint32_t* minor, uint32_t* build);

// ---------------------------------------------------------------------------
// Language and 64-bit Windows

// *out := the LanguageIndex of GetSystemDefaultLangID. 0, or
// RESULT_INVALID_ARGUMENT for a null out.
ResultCode SysGetLanguageIndex(LanguageIndex* out);

// 1 on 64-bit Windows, else 0; asked again on every call. 64-bit means a native
// processor architecture of IA64, Alpha64, AMD64 or ARM64, or IsWow64Process2
// reporting an ARM64 machine. Where GetNativeSystemInfo is missing: 0.
int SysIs64BitOs();

// 1 when this program runs as a 32-bit process on 64-bit Windows (IsWow64Process,
// looked up at run time); 0 otherwise and where the function is missing or fails.
int IsWow64();

// ---------------------------------------------------------------------------
// File-system redirection of the 32-bit process on 64-bit Windows. The state
// belongs to the calling thread; while it is off, the system folder is the
// 64-bit one (System32) rather than SysWOW64.

// Switches the calling thread's redirection off for the guard's lifetime and
// back with its own saved value when it ends (or at Restore), so guards nest
// and each restores what it found. On 32-bit Windows, or where the system
// lacks the functions, it does nothing. Create and end it on one thread.
class FsRedirectionGuard {
public:
    FsRedirectionGuard();
    ~FsRedirectionGuard();
    FsRedirectionGuard(FsRedirectionGuard&& other) noexcept;
    FsRedirectionGuard& operator=(FsRedirectionGuard&&) = delete;
    FsRedirectionGuard(const FsRedirectionGuard&) = delete;
    FsRedirectionGuard& operator=(const FsRedirectionGuard&) = delete;

    // Switches the redirection back now; later calls and the end do nothing.
    void Restore();
    // 1 while this guard holds the redirection off, else 0.
    int IsOff() const { return off_ ? 1 : 0; }

private:
    void* saved_ = nullptr;
    bool off_ = false;
};

// The switch as a pair of calls. disable != 0 switches the calling thread's
// redirection off with a new guard; 0 ends the calling thread's most recent
// such guard, restoring what that guard saved (with none open: nothing). Each
// thread keeps its own guards, so pairs may nest and threads never restore
// each other's state. Nothing on 32-bit Windows or where the functions are
// missing.
void SysDisableFsRedirection(int disable);

// ---------------------------------------------------------------------------
// GUID, file version, clock

// Zero-fills capacity bytes of buf; when capacity is at least 37, writes a new
// UUID as 36 lower-case hex digits and dashes with a NUL. When the system's
// UUID call does not return success the buffer stays empty. A null buf: nothing.
void SysNewGuidString(char* buf, uint32_t capacity);

// The file version of the file at path (ANSI) as "%d.%d.%d.%d", under the
// size-query rule; the size counts the NUL. RESULT_INVALID_ARGUMENT for a null
// size, a null or empty path, a path of 260 bytes or more, or a file whose
// version block has no root record; RESULT_OUT_OF_MEMORY; the system's error
// when the file has no version information or it cannot be read;
// RESULT_BUFFER_TOO_SMALL with *size := the size needed.
ResultCode SysGetFileVersionString(const char* path, char* out, uint32_t* size);

// Milliseconds since the system started: GetTickCount64 where present,
// otherwise the performance counter, otherwise the 32-bit GetTickCount.
uint64_t SysGetMilliseconds();

// ---------------------------------------------------------------------------
// Service, session and account

// 1 when the process runs as a service: on Vista or later in session 0, or
// under the account SYSTEM, LOCAL SERVICE or NETWORK SERVICE (compared
// ignoring ASCII case; the name given, or with null the process's account
// name). 0 when not; 2 when the session or the account cannot be found.
int SysGetServiceContext(const char* accountName);

// 1 when the process is not a service (SysGetServiceContext(null) is not 1)
// and the system reports a remote session (SM_REMOTESESSION), else 0.
int SysIsRemoteSession();

// The account name of the process token (ANSI, at most 259 bytes), looked up
// once and cached for the process; null when it cannot be found. The text
// stays valid for the life of the process.
const char* SysGetAccountName();

// 0 only when all of these hold: the process is not a service, its account
// name is known, the active console session is known and its user name
// differs (ignoring ASCII case) from the account name, and the console session
// is not this process's session. Every other case, including everything that
// cannot be determined, answers 1. Not fit for access decisions: it fails
// open by design.
int SysIsConsoleSessionUser();

// out (260 bytes) := the running program's full path (ANSI) up to and
// including its last '\'. 0; RESULT_INVALID_ARGUMENT for a null out; the
// system's error when the module name cannot be read, and 122
// (ERROR_INSUFFICIENT_BUFFER) when it does not fit 260 bytes. out is written
// only on success.
ResultCode SysGetExeDirectory(char* out);

// ---------------------------------------------------------------------------
// Temporary slot file: 512 bytes at the system's temporary folder + the
// upper-case hex of the name's bytes + ".bin", holding two 32-bit values:
// slot 1 at offset 0, slot 2 at offset 4; the other bytes are zero. Names of
// 1 to 129 bytes fit, and only when the whole path stays below 260 bytes.

// Copies slot 1 or 2 (4 bytes) by the size-query rule. RESULT_INVALID_ARGUMENT
// for a null or empty name, one that does not fit, a slot other than 1 or 2,
// a null out or size; RESULT_OPEN_FAILED when the file cannot be opened;
// RESULT_BUFFER_TOO_SMALL with *size := 4.
ResultCode SysReadTempSlot(const char* name, uint32_t slot, void* out, uint32_t* size);
// Stores the 4 bytes at value into slot 1 or 2, keeping the other slot (a
// missing or short file reads as zeros), and writes the file's 512 bytes anew.
// RESULT_INVALID_ARGUMENT, with nothing read or written, for a null or empty
// name, one that does not fit, a slot other than 1 or 2, a null value or a
// size below 4 (only 4 bytes are read from value); RESULT_OPEN_FAILED or
// RESULT_SHORT_WRITE when the file cannot be written.
ResultCode SysWriteTempSlot(const char* name, uint32_t slot, const void* value, uint32_t size);

// ---------------------------------------------------------------------------
// Security for Authenticated Users (S-1-5-11). Both grant GENERIC_ALL: use
// them only for objects every signed-in user may fully control.

// Initialises the caller's descriptor (SECURITY_DESCRIPTOR_MIN_LENGTH bytes)
// with a DACL of one entry granting GENERIC_ALL to Authenticated Users. The
// DACL is allocated from the process heap and stays with the descriptor: the
// caller frees it with HeapFree(GetProcessHeap(), 0, dacl) when the
// descriptor is no longer used. 0, RESULT_INVALID_ARGUMENT for a null
// descriptor, or the system's error (then nothing stays allocated).
ResultCode SysBuildAuthUsersDescriptor(PSECURITY_DESCRIPTOR descriptor);

// Clears the record, then fills it with a new descriptor of
// SysBuildAuthUsersDescriptor and inheritable handles. Returns attributes on
// success; the descriptor (attributes->lpSecurityDescriptor) and its DACL are
// allocated from the process heap and the caller frees both with HeapFree.
// Returns null, with the record cleared and nothing allocated, for a null
// record or when the descriptor cannot be built.
SECURITY_ATTRIBUTES* SysMakeAuthUsersAttributes(SECURITY_ATTRIBUTES* attributes);
#endif // _WIN32
