// The installer's file functions: folder chains, copies with version
// comparison and in-use handling, deletion with restart fallbacks, and the
// ANSI twins.
#include "installer/actions/file_ops.h"

#include <windows.h>

#include <new>
#include <string>

#include "common/base/core.h"
#include "common/base/files.h"
#include "common/base/strings.h"
#include "common/base/win_handles.h"
#include "installer/actions/file_ops_internal.h"
#include "installer/actions/version.h"
#include "installer/actions/process.h"
#include "installer/actions/win_util_internal.h"

namespace {

// The bodies build their paths in std::wstring; an allocation failure becomes
// a result code here, so nothing throws across the flat functions.
template <class Body> ResultCode NoThrow(Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return RESULT_OUT_OF_MEMORY;
    }
}

DWORD Attributes(const wchar_t* path) { return GetFileAttributesW(path); }
bool Exists(const wchar_t* path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }
bool IsFolderAttributes(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
// A junction, mount point or symbolic link: removed, never entered.
bool IsLinkAttributes(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A deletion at the next restart (the system carries these out at boot, in
// the order they were asked for).
bool ScheduleDelete(const wchar_t* path) {
    return MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

// ---------------------------------------------------------------------------
// Processes of a program file that is replaced.

// Every process that runs the program file about to be replaced is ended
// first, so that the file can be deleted rather than replaced at a restart.
ResultCode EndProcessesOfFile(const wchar_t* path) { return EndProcessesByName(path); }

// ---------------------------------------------------------------------------
// Copying

std::wstring NormalizeFolder(const wchar_t* path) {
    std::wstring joined = path ? path : L"";
    joined += L'\\';
    std::wstring out;
    out.reserve(joined.size());
    for (size_t i = 0; i < joined.size(); ++i) {
        out += joined[i];
        if (joined[i] == L'\\' && i + 1 < joined.size() && joined[i + 1] == L'\\') ++i;
    }
    for (wchar_t& c : out) {
        if (c == L'/') c = L'\\';
    }
    return out;
}

// The first "<path>_Discard_<n>" that does not exist; 206 when none fits.
ResultCode DiscardName(const wchar_t* path, wchar_t* name) {
    for (uint32_t n = 1; n <= DISCARD_NAME_TRIES; ++n) {
        if (!StrFormatW(name, MAX_PATH, L"%s_Discard_%u", path, n)) {
            return ERROR_FILENAME_EXCED_RANGE;
        }
        if (!Exists(name)) return RESULT_OK;
    }
    return ERROR_FILENAME_EXCED_RANGE;
}

ResultCode CopyOver(const wchar_t* source, const wchar_t* destination) {
    if (!CopyFileW(source, destination, FALSE)) return ResultFromError(GetLastError());
    return RESULT_OK;
}

// The destination is still there after its deletion was tried: in use.
ResultCode ReplaceInUse(const wchar_t* source, const wchar_t* destination) {
    wchar_t discard[MAX_PATH];
    ResultCode rc = DiscardName(destination, discard);
    if (rc != RESULT_OK) return rc;

    if (MoveFileExW(destination, discard, 0)) {
        rc = CopyOver(source, destination);
        if (rc != RESULT_OK) {
            // The old file goes back in place; should even that fail, it
            // returns at the next restart, so the file is never lost.
            if (!MoveFileExW(discard, destination, MOVEFILE_REPLACE_EXISTING)) {
                MoveFileExW(discard, destination,
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
            }
            return rc;
        }
        // Only now that the new file is in place is the old one doomed; a
        // failure to schedule leaves a stray file, not a broken install.
        ScheduleDelete(discard);
        return RESULT_OK;
    }

    // It cannot even be renamed: the new file waits beside it and takes its
    // place at the next restart.
    rc = CopyOver(source, discard);
    if (rc != RESULT_OK) return rc;
    if (!ScheduleDelete(destination)) {
        rc = ResultFromError(GetLastError());
        DeleteFileW(discard);
        return rc;
    }
    if (!MoveFileExW(discard, destination,
                     MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) {
        return ResultFromError(GetLastError());
    }
    return RESULT_OK;
}

ResultCode CopyFolderTreeBody(const std::wstring& source, const std::wstring& destination) {
    WIN32_FIND_DATAW data;
    const UniqueFindHandle find(FindFirstFileW((source + L"*").c_str(), &data));
    if (!find.IsValid()) return ResultFromError(GetLastError());
    do {
        if (PathIsDotEntry(data.cFileName)) continue;
        const std::wstring childSource = source + data.cFileName;
        const std::wstring childDestination = destination + data.cFileName;
        ResultCode rc = RESULT_OK;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            rc = CreateFolderChain((childDestination + L'\\').c_str());
            if (rc == RESULT_OK) {
                rc = CopyFolderTreeBody(NormalizeFolder(childSource.c_str()),
                                        NormalizeFolder(childDestination.c_str()));
            }
        } else {
            rc = CopyOneFile(childSource.c_str(), childDestination.c_str(), 0, nullptr);
        }
        if (rc != RESULT_OK) return rc;
    } while (FindNextFileW(find.Get(), &data));
    return RESULT_OK;
}

// ---------------------------------------------------------------------------
// Deleting

// The folder for the temporary name of a file that cannot be deleted: on the
// file's drive, so that the move is a rename.
ResultCode AsideFolder(const wchar_t* path, wchar_t* folder) {
    wchar_t windows[MAX_PATH];
    const UINT units = GetWindowsDirectoryW(windows, MAX_PATH);
    if (units == 0 || units >= MAX_PATH) return ResultFromError(GetLastError());
    if (path[0] == windows[0]) {
        if (!StrFormatW(folder, MAX_PATH, L"%s\\TEMP\\", windows)) {
            return ERROR_FILENAME_EXCED_RANGE;
        }
        return RESULT_OK;
    }
    wchar_t drive = path[0];
    if (path[1] != L':') {
        wchar_t self[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return ResultFromError(GetLastError());
        drive = self[0];
    }
    StrFormatW(folder, MAX_PATH, L"%c:\\", drive);
    return RESULT_OK;
}

// A drive or share path with at least one folder below its root, after "."
// and ".." parts are resolved. Everything else (relative paths, "\", roots)
// is refused, so that an empty or mistyped macro can never name a whole drive.
bool IsTreePathAllowed(const wchar_t* path) {
    if (!path) return false;
    const bool drive =
        ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
        path[1] == L':' && PathIsSeparator(path[2]);
    const bool share = PathIsSeparator(path[0]) && PathIsSeparator(path[1]);
    if (!drive && !share) return false;

    wchar_t full[MAX_PATH];
    const DWORD units = GetFullPathNameW(path, MAX_PATH, full, nullptr);
    if (units == 0 || units >= MAX_PATH) return false;
    // The parts of the resolved path.
    std::wstring parts[5];
    uint32_t count = 0;
    for (const wchar_t* p = full; *p && count < 5;) {
        while (PathIsSeparator(*p))
            ++p;
        if (!*p) break;
        const wchar_t* start = p;
        while (*p && !PathIsSeparator(*p))
            ++p;
        parts[count++].assign(start, static_cast<size_t>(p - start));
    }
    uint32_t rootParts = 1; // "X:"
    if (PathIsSeparator(full[0]) && PathIsSeparator(full[1])) {
        rootParts = 2; // server and share
        // "\\?\X:\..." and "\\.\X:\..." name a drive, "\\?\UNC\server\share\..." a share.
        if (count > 0 && (parts[0] == L"?" || parts[0] == L".")) {
            rootParts = (count > 1 && StrCompareNoCaseW(parts[1].c_str(), L"UNC") == 0) ? 4 : 2;
        }
    }
    return count > rootParts;
}

ResultCode DeleteTreeBody(const std::wstring& path, bool* scheduled) {
    const DWORD attributes = Attributes(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return RESULT_OK;
    ResultCode result = RESULT_OK;
    if (IsFolderAttributes(attributes) && !IsLinkAttributes(attributes)) {
        std::wstring base = path;
        while (base.size() > 1 && PathIsSeparator(base.back()))
            base.pop_back();
        WIN32_FIND_DATAW data;
        const UniqueFindHandle find(FindFirstFileW((base + L"\\*").c_str(), &data));
        if (!find.IsValid()) {
            result = ResultFromError(GetLastError());
        } else {
            do {
                if (PathIsDotEntry(data.cFileName)) continue;
                const std::wstring child = base + L'\\' + data.cFileName;
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    DeleteTreeBody(child, scheduled);
                } else {
                    int32_t reboot = 0;
                    DeleteOneFile(child.c_str(), &reboot);
                    if (reboot) *scheduled = true;
                }
            } while (FindNextFileW(find.Get(), &data));
        }
    }
    // A link's attributes would be set on what it points to.
    if (!IsLinkAttributes(attributes)) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!RemoveDirectoryW(path.c_str())) {
        if (ScheduleDelete(path.c_str())) {
            *scheduled = true;
        } else {
            result = ResultFromError(GetLastError());
        }
    }
    return result;
}

} // namespace

// ---------------------------------------------------------------------------
// Internals

int DeleteTreePathAllowed(const wchar_t* path) { return IsTreePathAllowed(path) ? 1 : 0; }

int PathHasExeExtension(const wchar_t* path) {
    const uint32_t length = StrLengthW(path);
    return length >= 4 && StrCompareNoCaseW(path + length - 4, L".exe") == 0 ? 1 : 0;
}

ResultCode CopyOneFileWith(const wchar_t* source, const wchar_t* destination,
                           int32_t compareVersions, int32_t* reboot,
                           const CopyOneFileSteps* steps) {
    if (reboot) *reboot = 0;
    if (!source || !source[0] || !destination || !destination[0]) return RESULT_INVALID_ARGUMENT;
    const DWORD sourceAttributes = Attributes(source);
    if (sourceAttributes == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
    if (IsFolderAttributes(sourceAttributes) || IsFolderAttributes(Attributes(destination))) {
        return RESULT_INVALID_ARGUMENT;
    }
    auto deleteFile = steps && steps->deleteFile ? steps->deleteFile : DeleteOneFile;
    auto endProcesses = steps && steps->endProcesses ? steps->endProcesses : EndProcessesOfFile;

    if (Exists(destination)) {
        if (compareVersions == 1) {
            VersionQuad newer = {};
            VersionQuad installed = {};
            if (GetFileVersion(source, &newer) == RESULT_OK &&
                GetFileVersion(destination, &installed) == RESULT_OK &&
                CompareVersions(newer, installed) == -1) {
                return RESULT_OK;
            }
        }
        SetFileAttributesW(destination, FILE_ATTRIBUTE_NORMAL);
        if (PathHasExeExtension(destination)) endProcesses(destination);
        deleteFile(destination, reboot);
        if (Exists(destination)) return ReplaceInUse(source, destination);
    }
    return CopyOver(source, destination);
}

// ---------------------------------------------------------------------------
// Folders

ResultCode CreateFolderChain(const wchar_t* path) {
    if (!path || StrLengthBoundedW(path, 4) < 4) return RESULT_INVALID_ARGUMENT;
    return NoThrow([&]() -> ResultCode {
        std::wstring prepared = path;
        if (prepared.find(L'.') == std::wstring::npos) {
            if (prepared.back() != L'\\') prepared += L'\\';
        } else {
            // The last component counts as a file name.
            const size_t last = prepared.rfind(L'\\');
            if (last == std::wstring::npos) {
                prepared += L'\\';
            } else {
                prepared.resize(last + 1);
            }
        }
        return FileMakePathW(prepared.data(), 1);
    });
}

ResultCode NormalizeFolderPath(const wchar_t* path, wchar_t* out, uint32_t* count) {
    if (!count) return RESULT_INVALID_ARGUMENT;
    return NoThrow([&]() -> ResultCode {
        const std::wstring normal = NormalizeFolder(path);
        return BufCopyOutElements(normal.c_str(), static_cast<uint32_t>(normal.size() + 1), out,
                                  count, sizeof(wchar_t));
    });
}

int IsDirectory(const wchar_t* path) {
    return path && IsFolderAttributes(Attributes(path)) ? 1 : 0;
}

int IsDirectoryA(const char* path) {
    return path && IsFolderAttributes(GetFileAttributesA(path)) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Copying

ResultCode CopyOneFile(const wchar_t* source, const wchar_t* destination, int32_t compareVersions,
                       int32_t* reboot) {
    return CopyOneFileWith(source, destination, compareVersions, reboot, nullptr);
}

ResultCode CopyFolderTree(const wchar_t* source, const wchar_t* destination) {
    if (!source || !source[0] || !destination || !destination[0]) return RESULT_INVALID_ARGUMENT;
    const DWORD attributes = Attributes(source);
    if (attributes == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
    if (!IsFolderAttributes(attributes)) return RESULT_INVALID_ARGUMENT;
    return NoThrow([&]() -> ResultCode {
        return CopyFolderTreeBody(NormalizeFolder(source), NormalizeFolder(destination));
    });
}

// ---------------------------------------------------------------------------
// Deleting

ResultCode DeleteOneFile(const wchar_t* path, int32_t* reboot) {
    if (reboot) *reboot = 0;
    if (!path || StrLengthBoundedW(path, 4) < 4) return RESULT_INVALID_ARGUMENT;
    const DWORD attributes = Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return RESULT_OK;
    if (IsFolderAttributes(attributes)) return RESULT_INVALID_ARGUMENT;
    SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileW(path)) return RESULT_OK;

    // In use: moved out of the way now, or at the next restart, and deleted
    // at the next restart.
    wchar_t folder[MAX_PATH];
    ResultCode rc = AsideFolder(path, folder);
    if (rc != RESULT_OK) return rc;
    wchar_t aside[MAX_PATH];
    if (!GetTempFileNameW(folder, L"_@", 0, aside)) return ResultFromError(GetLastError());
    if (!MoveFileExW(path, aside, MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(aside);
        if (!MoveFileExW(path, aside, MOVEFILE_DELAY_UNTIL_REBOOT)) {
            return ResultFromError(GetLastError());
        }
    }
    if (!ScheduleDelete(aside)) return ResultFromError(GetLastError());
    if (reboot) *reboot = 1;
    return RESULT_OK;
}

ResultCode DeleteFolderTree(const wchar_t* path, int32_t* reboot) {
    if (reboot) *reboot = 0;
    if (!IsTreePathAllowed(path)) return RESULT_INVALID_ARGUMENT;
    return NoThrow([&]() -> ResultCode {
        bool scheduled = false;
        const ResultCode rc = DeleteTreeBody(path, &scheduled);
        if (reboot) *reboot = scheduled ? 1 : 0;
        return rc;
    });
}

// ---------------------------------------------------------------------------
// ANSI twins

ResultCode CreateFolderChainA(const char* path) {
    WideCopy wide;
    if (wide.From(path) != RESULT_OK) return RESULT_OUT_OF_MEMORY;
    return CreateFolderChain(wide.Get());
}

ResultCode CopyOneFileA(const char* source, const char* destination, int32_t compareVersions,
                        int32_t* reboot) {
    WideCopy wideSource;
    WideCopy wideDestination;
    if (wideSource.From(source) != RESULT_OK || wideDestination.From(destination) != RESULT_OK) {
        if (reboot) *reboot = 0;
        return RESULT_OUT_OF_MEMORY;
    }
    return CopyOneFile(wideSource.Get(), wideDestination.Get(), compareVersions, reboot);
}

ResultCode CopyFolderTreeA(const char* source, const char* destination) {
    WideCopy wideSource;
    WideCopy wideDestination;
    if (wideSource.From(source) != RESULT_OK || wideDestination.From(destination) != RESULT_OK) {
        return RESULT_OUT_OF_MEMORY;
    }
    return CopyFolderTree(wideSource.Get(), wideDestination.Get());
}

ResultCode DeleteOneFileA(const char* path, int32_t* reboot) {
    WideCopy wide;
    if (wide.From(path) != RESULT_OK) {
        if (reboot) *reboot = 0;
        return RESULT_OUT_OF_MEMORY;
    }
    return DeleteOneFile(wide.Get(), reboot);
}

ResultCode DeleteFolderTreeA(const char* path, int32_t* reboot) {
    WideCopy wide;
    if (wide.From(path) != RESULT_OK) {
        if (reboot) *reboot = 0;
        return RESULT_OUT_OF_MEMORY;
    }
    return DeleteFolderTree(wide.Get(), reboot);
}
