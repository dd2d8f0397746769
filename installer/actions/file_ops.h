// The installer's file functions: folder chains, copying a file (optionally
// keeping a newer one, ending a running program it replaces, and replacing a
// file in use at the next restart) and a folder tree, deleting a file or a
// folder tree (falling back to deletion at the next restart), and registering
// a COM server with the system's registration tool or the server's own
// switches.
//
// Paths are UTF-16; every text function has an ANSI twin (system code page)
// that converts its texts, calls the UTF-16 function and returns
// RESULT_OUT_OF_MEMORY when a conversion fails. A reboot flag, where a
// function takes one, may be null; otherwise it ends as 1 when the function
// scheduled a deletion or a replacement for the next restart, else 0. Windows
// errors pass through unchanged; a failure that records no error returns
// RESULT_FAILED. No state is kept; the functions run on any thread.
//
// A 32-bit process on 64-bit Windows sees the 32-bit system folder unless the
// caller switched the file-system redirection off (the file actions do).
#pragma once

#include <cstdint>

#include "common/base/result.h"
#include "common/base/sysinfo.h"

// ---------------------------------------------------------------------------
// Folders

// Creates every missing folder of path. A path with no '.' anywhere is taken
// whole as a folder; otherwise its last component counts as a file name and
// only the folders before it are made (so give folder paths a trailing '\'
// when a name may hold a dot). 0 (also when everything exists);
// RESULT_INVALID_ARGUMENT for a null path or one of fewer than 4 characters;
// the system's error of the first folder that cannot be made (a path starting
// with '\' fails so: its first prefix is empty). Folders made before a
// failure stay.
ResultCode CreateFolderChain(const wchar_t* path);
ResultCode CreateFolderChainA(const char* path);

// out := path (null counts as empty) + '\', every pair of backslashes then
// made one in one left-to-right pass, and every '/' made '\', under the
// size-query rule; *count counts UTF-16 units with the NUL.
// RESULT_INVALID_ARGUMENT for a null count; RESULT_BUFFER_TOO_SMALL with
// *count := the units needed; RESULT_OUT_OF_MEMORY.
ResultCode NormalizeFolderPath(const wchar_t* path, wchar_t* out, uint32_t* count);

// 1 when path exists and is a folder, else 0 (also for a null or missing path).
int IsDirectory(const wchar_t* path);
int IsDirectoryA(const char* path);

// IsWow64 (whether this program runs as a 32-bit process on 64-bit Windows)
// is the system information's, in common/base/sysinfo.h.

// ---------------------------------------------------------------------------
// Copying

// Copies source over destination. When the destination exists: with
// compareVersions 1 it is kept (0 returned, nothing done) when both files'
// versions read and the source's is the older; otherwise its attributes are
// made normal, a destination ending in ".exe" has the processes running it
// ended, and it is deleted with DeleteOneFile. When it still exists (in use),
// it is renamed to the first free "<destination>_Discard_<n>", the source
// copied in its place and the renamed file scheduled for deletion at the next
// restart once the copy is in place; a failed copy renames the old file back
// (or, when that fails, schedules its return) and returns the copy's error.
// When even the rename fails, the source is copied to that name and, at the
// next restart, the destination deleted and replaced by it.
// 0; RESULT_INVALID_ARGUMENT for a null or empty text or when either path is
// an existing folder; 2 when the source is missing; 206 when no
// moved-aside name fits 260 characters or all are taken; the system's error
// of a failed copy, move or scheduling.
ResultCode CopyOneFile(const wchar_t* source, const wchar_t* destination, int32_t compareVersions,
                       int32_t* reboot);
ResultCode CopyOneFileA(const char* source, const char* destination, int32_t compareVersions,
                        int32_t* reboot);

// Copies the files and folders of source into the folder destination, which
// must exist: subfolders are created, files copied with CopyOneFile (no
// version comparison). Both paths are normalised first (NormalizeFolderPath).
// The first failure stops the walk and is returned (what was copied stays).
// 0; RESULT_INVALID_ARGUMENT for a null or empty text or a source that is not
// a folder; 2 when the source is missing; the system's error when the source
// cannot be listed; the codes of CreateFolderChain and CopyOneFile.
ResultCode CopyFolderTree(const wchar_t* source, const wchar_t* destination);
ResultCode CopyFolderTreeA(const char* source, const char* destination);

// ---------------------------------------------------------------------------
// Deleting

// Deletes the file (its attributes made normal first). One that cannot be
// deleted (in use) is moved to a new temporary name ("_@" prefix) on its drive
// (the Windows folder's TEMP folder when the path starts with the Windows
// folder's drive letter, as written, else the drive's root), or the move is
// scheduled for the next restart when it cannot be moved now; the temporary
// name is then scheduled for deletion at the next restart and the reboot flag
// set. 0 (also for a missing path); RESULT_INVALID_ARGUMENT for a null path,
// one of fewer than 4 characters, or a folder; the system's error of the
// temporary name, the move or a scheduling.
ResultCode DeleteOneFile(const wchar_t* path, int32_t* reboot);
ResultCode DeleteOneFileA(const char* path, int32_t* reboot);

// Deletes the folder with everything in it. The entries are deleted first (a
// folder by recursion, a file with DeleteOneFile), their failures passed over;
// then the folder is removed or, when that fails, scheduled for deletion at
// the next restart. A junction or symbolic link, at the top or inside, is
// removed itself: what it points to is never entered. A path that is a file
// ends up scheduled for deletion at the next restart.
// 0 (also for a missing path); RESULT_INVALID_ARGUMENT for a null path, a path
// that is not absolute ("X:\..." or "\\server\share\..."), or one that names
// a drive root, a share root or '\' (also through "." and ".." parts); the
// system's error when the folder cannot be listed, or when it can neither be
// removed nor scheduled.
ResultCode DeleteFolderTree(const wchar_t* path, int32_t* reboot);
ResultCode DeleteFolderTreeA(const char* path, int32_t* reboot);

// ---------------------------------------------------------------------------
// COM servers

// The time RunComRegistration waits for the registration tool.
constexpr uint32_t COM_REGISTRATION_TIMEOUT_MS = 60000;

// Registers (RegisterComServer) or unregisters the COM server at path: a
// library through the system's regsvr32.exe ("/s", and "/u" to unregister),
// a program (".exe" in any letter case) through its own "/regserver" or
// "/unregserver". native non-zero asks, for a library, for the 64-bit
// regsvr32, which only a 32-bit process on 64-bit Windows can have (elsewhere
// it fails at once); 0 takes the tool that matches this 32-bit process. 0
// when the tool ran and ended with exit code 0 (unregistering: when it was
// started, whatever it ended with); RESULT_INVALID_ARGUMENT for a
// null or empty path; otherwise the failure RunComRegistration left as the
// thread's last error.
ResultCode RegisterComServer(const wchar_t* path, int32_t native);
ResultCode UnregisterComServer(const wchar_t* path, int32_t native);
ResultCode RegisterComServerA(const char* path, int32_t native);
ResultCode UnregisterComServerA(const char* path, int32_t native);

// Starts the tool hidden with the command line
//   "<system folder>\regsvr32.exe" [/u ] /s "<path>"   or   "<path>" /regserver|/unregserver
// and waits up to COM_REGISTRATION_TIMEOUT_MS for it. The system folder is
// SysWOW64 for a 32-bit process on 64-bit Windows unless native is 1, when it
// is the 64-bit System32 (reached with the redirection switched off). 1 when
// a registration ended with exit code 0, and for an unregistration as soon
// as the tool was started (its exit code and a wait that runs out do not
// count, so that an uninstall can always delete the file). 0 otherwise, with
// the thread's last error set to the reason: RESULT_INVALID_ARGUMENT (a null
// or empty path, or one holding '"'), RESULT_FAILED (a library with native 1
// outside WOW64, nothing started; or a registration's non-zero exit code),
// 206 (the command line does not fit 520 characters), RESULT_TIMEOUT (a
// registration still runs; it is left to finish), or the system's error of
// the start.
int RunComRegistration(const wchar_t* path, int32_t native, int32_t registerServer);
