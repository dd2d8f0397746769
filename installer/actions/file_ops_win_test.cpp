// The file functions against the file system of the test prefix: folder
// chains, copies with version comparison and files in use, tree copies and
// deletions, and the restart schedule, which Wine carries out at
// "wineboot -r".
#include "installer/actions/file_ops.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "installer/actions/file_ops_internal.h"
#include "installer/actions/file_ops_test_support.h"
#include "tests/support/test_support.h"

using namespace fileact_test;

namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class FileOpsTest : public TempFolderTest {};

// ---------------------------------------------------------------------------
// Folders

TEST_F(FileOpsTest, CreateFolderChain) {
    struct Case {
        const char* fault;
        const wchar_t* path; // below the test folder
        std::vector<const wchar_t*> made;
        std::vector<const wchar_t*> notMade;
    };
    const Case cases[] = {
        {"the last component of a dotted path made a folder",
         L"a\\b.c\\d",
         {L"a", L"a\\b.c"},
         {L"a\\b.c\\d"}},
        {"a path without a dot not made whole", L"e\\f", {L"e", L"e\\f"}, {}},
        {"a trailing backslash not accepted", L"g\\h\\", {L"g", L"g\\h"}, {}},
        {"a folder with a dot in its name not made", L"App 1.0\\", {L"App 1.0"}, {}},
        {"a chain that exists not accepted", L"e\\f", {L"e\\f"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(CreateFolderChain(Path(c.path).c_str()), RESULT_OK);
        for (const wchar_t* m : c.made)
            EXPECT_TRUE(IsFolder(Path(m))) << Narrow(m);
        for (const wchar_t* m : c.notMade)
            EXPECT_FALSE(Exists(Path(m))) << Narrow(m);
    }

    EXPECT_EQ(CreateFolderChain(L"C:\\"), RESULT_INVALID_ARGUMENT); // 3 characters
    EXPECT_EQ(CreateFolderChain(nullptr), RESULT_INVALID_ARGUMENT);
    // A relative path that starts with '\': its empty first prefix cannot be made.
    const ResultCode rc = CreateFolderChain(L"\\PackageFiles\\x.dll");
    EXPECT_NE(rc, RESULT_OK);
    EXPECT_NE(rc, RESULT_INVALID_ARGUMENT);
    EXPECT_FALSE(Exists(L"C:\\PackageFiles"));
    // A file in the way: the creation's own error.
    WriteText(Path(L"file"), "x");
    EXPECT_EQ(CreateFolderChain(Path(L"file\\sub\\").c_str()), ERROR_PATH_NOT_FOUND);

    EXPECT_EQ(CreateFolderChainA(Narrow(Path(L"ansi\\chain\\")).c_str()), RESULT_OK);
    EXPECT_TRUE(IsFolder(Path(L"ansi\\chain")));
}

TEST(NormalizeFolderPath, Table) {
    struct Case {
        const char* fault;
        const wchar_t* path;
        const wchar_t* normal;
    };
    const Case cases[] = {
        {"no backslash appended", L"C:\\a", L"C:\\a\\"},
        {"the appended backslash doubled", L"C:\\a\\", L"C:\\a\\"},
        {"slashes kept", L"C:/a/b", L"C:\\a\\b\\"},
        {"a pair of backslashes kept", L"C:\\a\\\\b", L"C:\\a\\b\\"},
        {"four backslashes not made two in one pass", L"a\\\\\\\\b", L"a\\\\b\\"},
        {"slashes made backslashes before the pairs", L"a//b", L"a\\\\b\\"},
        {"an empty path not a lone backslash", L"", L"\\"},
        {"a null path not counted as empty", nullptr, L"\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        wchar_t out[64];
        uint32_t count = 64;
        ASSERT_EQ(NormalizeFolderPath(c.path, out, &count), RESULT_OK);
        EXPECT_STREQ(out, c.normal);
        EXPECT_EQ(count, std::wcslen(c.normal) + 1);
    }
    uint32_t count = 0;
    EXPECT_EQ(NormalizeFolderPath(L"C:\\a", nullptr, &count), RESULT_OK);
    EXPECT_EQ(count, 6u);
    wchar_t small[5];
    std::wmemset(small, L'#', 5);
    count = 5;
    EXPECT_EQ(NormalizeFolderPath(L"C:\\a", small, &count), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(small[0], L'#');
    EXPECT_EQ(NormalizeFolderPath(L"C:\\a", small, nullptr), RESULT_INVALID_ARGUMENT);
}

TEST_F(FileOpsTest, IsDirectoryAndWow64) {
    WriteText(Path(L"file"), "x");
    EXPECT_EQ(IsDirectory(dir_.c_str()), 1);
    EXPECT_EQ(IsDirectory(Path(L"file").c_str()), 0);
    EXPECT_EQ(IsDirectory(Path(L"missing").c_str()), 0);
    EXPECT_EQ(IsDirectory(nullptr), 0);
    EXPECT_EQ(IsDirectoryA(Narrow(dir_).c_str()), 1);
    EXPECT_EQ(IsDirectoryA(Narrow(Path(L"file")).c_str()), 0);
    EXPECT_EQ(IsDirectoryA(nullptr), 0);
    EXPECT_EQ(IsWow64(), kt_test::IsWow64() ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Copying one file

TEST_F(FileOpsTest, CopyOneFileArguments) {
    WriteText(Path(L"src"), "new");
    CreateDirectoryW(Path(L"folder").c_str(), nullptr);
    int32_t reboot = 7;
    EXPECT_EQ(CopyOneFile(nullptr, Path(L"d").c_str(), 0, &reboot), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(reboot, 0);
    EXPECT_EQ(CopyOneFile(Path(L"src").c_str(), L"", 0, nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(CopyOneFile(Path(L"missing").c_str(), Path(L"d").c_str(), 0, nullptr),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(CopyOneFile(Path(L"folder").c_str(), Path(L"d").c_str(), 0, nullptr),
              RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(CopyOneFile(Path(L"src").c_str(), Path(L"folder").c_str(), 0, nullptr),
              RESULT_INVALID_ARGUMENT);
    EXPECT_FALSE(Exists(Path(L"d")));

    // A new file, and a read-only one replaced.
    EXPECT_EQ(CopyOneFile(Path(L"src").c_str(), Path(L"d").c_str(), 0, &reboot), RESULT_OK);
    EXPECT_EQ(ReadText(Path(L"d")), "new");
    WriteText(Path(L"ro"), "old");
    SetFileAttributesW(Path(L"ro").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    reboot = 7;
    EXPECT_EQ(CopyOneFile(Path(L"src").c_str(), Path(L"ro").c_str(), 0, &reboot), RESULT_OK);
    EXPECT_EQ(ReadText(Path(L"ro")), "new");
    EXPECT_EQ(reboot, 0);
    // Through the ANSI twin.
    EXPECT_EQ(CopyOneFileA(Narrow(Path(L"src")).c_str(), Narrow(Path(L"a")).c_str(), 0, nullptr),
              RESULT_OK);
    EXPECT_EQ(ReadText(Path(L"a")), "new");
}

TEST_F(FileOpsTest, CopyOneFileComparesVersions) {
    struct Case {
        const char* fault;
        const wchar_t* source;      // a fixture
        const wchar_t* destination; // a fixture copied to the destination, or null: a text file
        int32_t compare;
        bool replaced;
    };
    const Case cases[] = {
        {"a newer installed file replaced", L"fileact_v2000.dll", L"fileact_v2001.dll", 1, false},
        {"an older installed file kept", L"fileact_v2001.dll", L"fileact_v2000.dll", 1, true},
        {"an equal version not copied", L"fileact_vnotrans.dll", L"fileact_vnotrans.dll", 1, true},
        {"the versions compared without CmpVer", L"fileact_v2000.dll", L"fileact_v2001.dll", 0,
         true},
        {"an unreadable source version kept the file", L"fileact_vtag.dll", L"fileact_v2001.dll", 1,
         true},
        {"an installed file without a version kept", L"fileact_v2000.dll", nullptr, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::wstring destination = Path(L"installed.dll");
        if (c.destination) {
            ASSERT_TRUE(CopyFileW(HelperPath(c.destination).c_str(), destination.c_str(), FALSE));
        } else {
            WriteText(destination, "no version here");
        }
        // A kept file keeps its attributes; a replaced one takes the source's.
        SetFileAttributesW(destination.c_str(), FILE_ATTRIBUTE_READONLY);
        const std::string before = ReadText(destination);
        int32_t reboot = 7;
        EXPECT_EQ(
            CopyOneFile(HelperPath(c.source).c_str(), destination.c_str(), c.compare, &reboot),
            RESULT_OK);
        EXPECT_EQ(reboot, 0);
        if (c.replaced) {
            EXPECT_EQ(ReadText(destination), ReadText(HelperPath(c.source)));
            EXPECT_FALSE(Attributes(destination) & FILE_ATTRIBUTE_READONLY);
        } else {
            EXPECT_EQ(ReadText(destination), before);
            EXPECT_TRUE(Attributes(destination) & FILE_ATTRIBUTE_READONLY);
        }
        SetFileAttributesW(destination.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(destination.c_str());
    }
}

// Steps of CopyOneFile replaced by the tests.
std::vector<std::wstring> g_ended;
ResultCode RecordEnd(const wchar_t* path) {
    g_ended.push_back(path);
    return RESULT_OK;
}
// A deletion that leaves the file where it is, as for a file in use whose
// move to the temporary folder failed.
ResultCode KeepFile(const wchar_t*, int32_t* reboot) {
    if (reboot) *reboot = 0;
    return RESULT_OK;
}

TEST_F(FileOpsTest, ReplacingAProgramEndsItsProcessesFirst) {
    WriteText(Path(L"new"), "new");
    const CopyOneFileSteps steps = {nullptr, RecordEnd};
    g_ended.clear();
    for (const wchar_t* name : {L"tool.EXE", L"tool.dll", L"tool.exe.txt", L"tool.exe"}) {
        WriteText(Path(name), "old");
        EXPECT_EQ(CopyOneFileWith(Path(L"new").c_str(), Path(name).c_str(), 0, nullptr, &steps),
                  RESULT_OK);
        EXPECT_EQ(ReadText(Path(name)), "new");
    }
    // A new file runs nowhere, so only existing programs are looked for.
    EXPECT_EQ(CopyOneFileWith(Path(L"new").c_str(), Path(L"fresh.exe").c_str(), 0, nullptr, &steps),
              RESULT_OK);
    ASSERT_EQ(g_ended.size(), 2u);
    EXPECT_EQ(g_ended[0], Path(L"tool.EXE"));
    EXPECT_EQ(g_ended[1], Path(L"tool.exe"));
}

TEST_F(FileOpsTest, ARunningProgramIsEndedBeforeItIsReplaced) {
    const std::wstring program = Path(L"app.exe");
    ASSERT_TRUE(CopyFileW(HelperPath(L"fileact_helper.exe").c_str(), program.c_str(), FALSE));
    WriteText(Path(L"new"), "new");
    Helper running;
    ASSERT_TRUE(running.Start(program, L"wait", L""));
    int32_t reboot = 7;
    ASSERT_EQ(CopyOneFile(Path(L"new").c_str(), program.c_str(), 0, &reboot), RESULT_OK);
    EXPECT_EQ(WaitForSingleObject(running.Process(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(ReadText(program), "new");
    EXPECT_EQ(reboot, 0); // deleted, not moved aside
}

TEST_F(FileOpsTest, AFileThatCannotBeDeletedIsMovedAside) {
    const PendingRenamesGuard schedule;
    const CopyOneFileSteps steps = {KeepFile, nullptr};
    const std::wstring destination = Path(L"lib.dll");
    WriteText(Path(L"new"), "new");
    WriteText(destination, "old");
    WriteText(destination + L"_Discard_1", "taken"); // the first free name is used

    int32_t reboot = 7;
    ASSERT_EQ(CopyOneFileWith(Path(L"new").c_str(), destination.c_str(), 0, &reboot, &steps),
              RESULT_OK);
    EXPECT_EQ(ReadText(destination), "new");
    EXPECT_EQ(ReadText(destination + L"_Discard_1"), "taken");
    EXPECT_EQ(ReadText(destination + L"_Discard_2"), "old");
    // The old file is deleted at the next restart, once the new one is in place.
    const std::vector<std::wstring> added = schedule.Added();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0], Scheduled(destination + L"_Discard_2"));
    EXPECT_EQ(added[1], L"");
}

TEST_F(FileOpsTest, AFailedCopyAfterTheMovePutsTheOldFileBack) {
    const PendingRenamesGuard schedule;
    const CopyOneFileSteps steps = {KeepFile, nullptr};
    const std::wstring destination = Path(L"lib.dll");
    WriteText(Path(L"new"), "new");
    WriteText(destination, "old");
    // The source cannot be read while the helper holds it without sharing.
    Helper holder;
    ASSERT_TRUE(holder.Start(HelperPath(L"fileact_helper.exe"), L"hold", Path(L"new")));

    EXPECT_EQ(CopyOneFileWith(Path(L"new").c_str(), destination.c_str(), 0, nullptr, &steps),
              ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ReadText(destination), "old");
    EXPECT_FALSE(Exists(destination + L"_Discard_1"));
    EXPECT_TRUE(schedule.Added().empty()); // nothing doomed
}

TEST_F(FileOpsTest, AMovedAsideNameThatDoesNotFitFails) {
    const PendingRenamesGuard schedule;
    const CopyOneFileSteps steps = {KeepFile, nullptr};
    // A destination of 250 characters: "_Discard_1" would pass 259.
    const std::wstring destination = Path(std::wstring(250 - dir_.size() - 1, L'n'));
    ASSERT_EQ(destination.size(), 250u);
    WriteText(Path(L"new"), "new");
    WriteText(destination, "old");
    EXPECT_EQ(CopyOneFileWith(Path(L"new").c_str(), destination.c_str(), 0, nullptr, &steps),
              ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(ReadText(destination), "old");
    EXPECT_TRUE(schedule.Added().empty());
}

TEST_F(FileOpsTest, ALoadedLibraryIsMovedToTheTemporaryFolder) {
    const PendingRenamesGuard schedule;
    const std::wstring destination = Path(L"loaded.dll");
    ASSERT_TRUE(CopyFileW(HelperPath(L"fileact_v2000.dll").c_str(), destination.c_str(), FALSE));
    Helper loader;
    ASSERT_TRUE(loader.Start(HelperPath(L"fileact_helper.exe"), L"load", destination));
    if (DeleteFileW(destination.c_str())) GTEST_SKIP() << "a loaded library can be deleted here";

    int32_t reboot = 0;
    ASSERT_EQ(
        CopyOneFile(HelperPath(L"fileact_v2001.dll").c_str(), destination.c_str(), 0, &reboot),
        RESULT_OK);
    EXPECT_EQ(reboot, 1);
    EXPECT_EQ(ReadText(destination), ReadText(HelperPath(L"fileact_v2001.dll")));
    // The old library now lives under a temporary name, deleted at the next restart.
    const std::vector<std::wstring> added = schedule.Added();
    ASSERT_EQ(added.size(), 2u);
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring aside = std::wstring(windows) + L"\\TEMP\\_@";
    EXPECT_EQ(added[0].compare(0, aside.size() + 4, Scheduled(aside)), 0) << Narrow(added[0]);
    EXPECT_EQ(added[1], L"");
    EXPECT_EQ(ReadText(added[0].substr(4)), ReadText(HelperPath(L"fileact_v2000.dll")));
    loader.Stop();
    DeleteFileW(added[0].substr(4).c_str());
}

// Files held open without sharing: scheduled, and carried out at the next
// start of Wine.
TEST_F(FileOpsTest, FilesInUseAreHandledAtTheNextRestart) {
    const PendingRenamesGuard schedule;
    const std::wstring program = HelperPath(L"fileact_helper.exe");
    const std::wstring locked = Path(L"locked.dll");
    const std::wstring doomed = Path(L"doomed.txt");
    // Written with a lower-case drive letter: the Windows folder's drive does
    // not match it exactly, so the temporary name goes to the drive's root.
    std::wstring lower = Path(L"lower.txt");
    lower[0] = static_cast<wchar_t>(towlower(lower[0]));
    WriteText(Path(L"new"), "new");
    WriteText(locked, "old");
    WriteText(doomed, "doomed");
    WriteText(lower, "lower");
    Helper holders[3];
    ASSERT_TRUE(holders[0].Start(program, L"hold", locked));
    ASSERT_TRUE(holders[1].Start(program, L"hold", doomed));
    ASSERT_TRUE(holders[2].Start(program, L"hold", lower));

    int32_t reboot = 0;
    ASSERT_EQ(CopyOneFile(Path(L"new").c_str(), locked.c_str(), 0, &reboot), RESULT_OK);
    EXPECT_EQ(reboot, 1);
    EXPECT_EQ(ReadText(locked + L"_Discard_1"), "new"); // waits beside it
    reboot = 0;
    ASSERT_EQ(DeleteOneFile(doomed.c_str(), &reboot), RESULT_OK);
    EXPECT_EQ(reboot, 1);
    EXPECT_TRUE(Exists(doomed));
    ASSERT_EQ(DeleteOneFileA(Narrow(lower).c_str(), &reboot), RESULT_OK);
    EXPECT_EQ(reboot, 1);

    const std::vector<std::wstring> added = schedule.Added();
    ASSERT_EQ(added.size(), 16u);
    // The copy: the locked file goes to a temporary name that is then deleted;
    // the file itself is deleted; the new file takes its place.
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring temp = Scheduled(std::wstring(windows) + L"\\TEMP\\_@");
    EXPECT_EQ(added[0], Scheduled(locked));
    EXPECT_EQ(added[1].compare(0, temp.size(), temp), 0) << Narrow(added[1]);
    EXPECT_EQ(added[2], added[1]);
    EXPECT_EQ(added[3], L"");
    EXPECT_EQ(added[4], Scheduled(locked));
    EXPECT_EQ(added[5], L"");
    EXPECT_EQ(added[6], Scheduled(locked + L"_Discard_1"));
    EXPECT_EQ(added[7], L"!" + Scheduled(locked));
    // The deletions: moved to a temporary name at the restart, then deleted.
    EXPECT_EQ(added[8], Scheduled(doomed));
    EXPECT_EQ(added[9].compare(0, temp.size(), temp), 0) << Narrow(added[9]);
    EXPECT_EQ(added[10], added[9]);
    EXPECT_EQ(added[11], L"");
    EXPECT_EQ(added[12], Scheduled(lower));
    const std::wstring root = Scheduled(std::wstring(1, lower[0]) + L":\\_@");
    EXPECT_EQ(added[13].compare(0, root.size(), root), 0) << Narrow(added[13]);
    EXPECT_EQ(added[14], added[13]);
    EXPECT_EQ(added[15], L"");
    EXPECT_FALSE(Exists(added[9].substr(4))); // the temporary files are gone already

    if (!RunsUnderWine()) GTEST_SKIP() << "the restart is Wine's";
    for (Helper& h : holders)
        h.Stop();
    RestartWine();
    EXPECT_EQ(ReadText(locked), "new");
    EXPECT_FALSE(Exists(locked + L"_Discard_1"));
    EXPECT_FALSE(Exists(doomed));
    EXPECT_FALSE(Exists(lower));
    EXPECT_FALSE(Exists(added[1].substr(4)));
    EXPECT_FALSE(Exists(added[9].substr(4)));
    EXPECT_FALSE(Exists(added[13].substr(4)));
}

// ---------------------------------------------------------------------------
// Trees

TEST_F(FileOpsTest, CopyFolderTree) {
    const std::wstring source = Path(L"src");
    for (const wchar_t* folder :
         {L"src", L"src\\sub", L"src\\sub\\deeper", L"src\\App 1.0", L"src\\empty", L"dest"}) {
        CreateDirectoryW(Path(folder).c_str(), nullptr);
    }
    const wchar_t* files[] = {L"a.txt", L"sub\\b.txt", L"sub\\deeper\\c", L"App 1.0\\d.txt"};
    for (const wchar_t* f : files)
        WriteText(source + L"\\" + f, Narrow(f));
    // Slashes and no trailing separator: both sides are normalised.
    EXPECT_EQ(CopyFolderTree((dir_ + L"/src").c_str(), (dir_ + L"/dest").c_str()), RESULT_OK);
    for (const wchar_t* f : files)
        EXPECT_EQ(ReadText(Path(L"dest\\") + f), Narrow(f));
    EXPECT_TRUE(IsFolder(Path(L"dest\\empty")));

    EXPECT_EQ(CopyFolderTreeA(Narrow(source).c_str(), Narrow(Path(L"dest")).c_str()), RESULT_OK);
    EXPECT_EQ(CopyFolderTree(nullptr, Path(L"dest").c_str()), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(CopyFolderTree(source.c_str(), L""), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(CopyFolderTree(Path(L"missing").c_str(), Path(L"dest").c_str()),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(CopyFolderTree(Path(L"src\\a.txt").c_str(), Path(L"dest").c_str()),
              RESULT_INVALID_ARGUMENT);
    // The destination folder must exist beforehand.
    EXPECT_EQ(CopyFolderTree(Path(L"src\\sub\\deeper").c_str(), Path(L"nowhere").c_str()),
              ERROR_PATH_NOT_FOUND);
    // The first failure stops the walk and is returned: a folder where a file goes.
    CreateDirectoryW(Path(L"blocked").c_str(), nullptr);
    CreateDirectoryW(Path(L"blocked\\c").c_str(), nullptr);
    EXPECT_EQ(CopyFolderTree(Path(L"src\\sub\\deeper").c_str(), Path(L"blocked").c_str()),
              RESULT_INVALID_ARGUMENT);
}

TEST_F(FileOpsTest, DeleteOneFile) {
    WriteText(Path(L"plain"), "x");
    WriteText(Path(L"ro"), "x");
    SetFileAttributesW(Path(L"ro").c_str(), FILE_ATTRIBUTE_READONLY);
    CreateDirectoryW(Path(L"folder").c_str(), nullptr);
    int32_t reboot = 7;
    EXPECT_EQ(DeleteOneFile(Path(L"plain").c_str(), &reboot), RESULT_OK);
    EXPECT_EQ(reboot, 0);
    EXPECT_FALSE(Exists(Path(L"plain")));
    EXPECT_EQ(DeleteOneFile(Path(L"ro").c_str(), nullptr), RESULT_OK);
    EXPECT_FALSE(Exists(Path(L"ro")));
    EXPECT_EQ(DeleteOneFile(Path(L"missing").c_str(), &reboot), RESULT_OK);
    EXPECT_EQ(DeleteOneFile(Path(L"folder").c_str(), &reboot), RESULT_INVALID_ARGUMENT);
    EXPECT_TRUE(IsFolder(Path(L"folder")));
    EXPECT_EQ(DeleteOneFile(L"C:\\", &reboot), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(DeleteOneFile(nullptr, &reboot), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(DeleteOneFileA(nullptr, &reboot), RESULT_INVALID_ARGUMENT);
}

TEST_F(FileOpsTest, DeleteFolderTree) {
    for (const wchar_t* folder : {L"tree", L"tree\\sub", L"tree\\sub\\deeper", L"tree\\ro"})
        CreateDirectoryW(Path(folder).c_str(), nullptr);
    for (const wchar_t* file :
         {L"tree\\a", L"tree\\sub\\b", L"tree\\sub\\deeper\\c", L"tree\\ro\\d"})
        WriteText(Path(file), "x");
    SetFileAttributesW(Path(L"tree\\sub\\b").c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW(Path(L"tree\\ro").c_str(), FILE_ATTRIBUTE_READONLY);
    int32_t reboot = 7;
    EXPECT_EQ(DeleteFolderTree((Path(L"tree") + L"\\").c_str(), &reboot), RESULT_OK);
    EXPECT_EQ(reboot, 0);
    EXPECT_FALSE(Exists(Path(L"tree")));
    reboot = 7;
    EXPECT_EQ(DeleteFolderTree(Path(L"tree").c_str(), &reboot), RESULT_OK); // missing
    EXPECT_EQ(reboot, 0);
    CreateDirectoryW(Path(L"ansi").c_str(), nullptr);
    EXPECT_EQ(DeleteFolderTreeA(Narrow(Path(L"ansi")).c_str(), nullptr), RESULT_OK);
    EXPECT_FALSE(Exists(Path(L"ansi")));

    // A file is scheduled for deletion at the next restart.
    const PendingRenamesGuard schedule;
    WriteText(Path(L"file"), "x");
    EXPECT_EQ(DeleteFolderTree(Path(L"file").c_str(), &reboot), RESULT_OK);
    EXPECT_EQ(reboot, 1);
    const std::vector<std::wstring> added = schedule.Added();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0], Scheduled(Path(L"file")));
    EXPECT_EQ(added[1], L"");
}

TEST(DeleteTreePathAllowed, RootsAndRelativePathsAreRefused) {
    struct Case {
        const char* fault;
        const wchar_t* path;
        int allowed;
    };
    const Case cases[] = {
        {"a drive root allowed", L"C:\\", 0},
        {"a drive root with slashes allowed", L"c://", 0},
        {"a bare drive allowed", L"C:", 0},
        {"a drive-relative path allowed", L"C:dir", 0},
        {"the current drive's root allowed", L"\\", 0},
        {"a rooted path without a drive allowed", L"\\dir", 0},
        {"a relative path allowed", L"dir\\sub", 0},
        {"a dot allowed", L".", 0},
        {"an empty path allowed", L"", 0},
        {"a null path allowed", nullptr, 0},
        {"a root reached through '..' allowed", L"C:\\dir\\..", 0},
        {"a root reached through '.' allowed", L"C:\\.\\", 0},
        {"a share root allowed", L"\\\\server\\share", 0},
        {"a share root with a separator allowed", L"\\\\server\\share\\", 0},
        {"a server alone allowed", L"\\\\server", 0},
        {"a device-path drive root allowed", L"\\\\?\\C:\\", 0},
        {"a device-path share root allowed", L"\\\\?\\UNC\\server\\share", 0},
        {"a folder of a drive refused", L"C:\\dir", 1},
        {"a folder behind '..' refused", L"C:\\a\\..\\dir\\", 1},
        {"a folder of a share refused", L"\\\\server\\share\\dir", 1},
        {"a device-path folder refused", L"\\\\?\\C:\\dir", 1},
        {"a device-path share folder refused", L"\\\\?\\UNC\\server\\share\\dir", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(DeleteTreePathAllowed(c.path), c.allowed);
    }
}

TEST_F(FileOpsTest, DeleteFolderTreeRefusesARelativePath) {
    CreateDirectoryW(Path(L"keep").c_str(), nullptr);
    WriteText(Path(L"keep\\file"), "x");
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(dir_.c_str()));
    int32_t reboot = 7;
    const ResultCode rc = DeleteFolderTree(L"keep", &reboot);
    SetCurrentDirectoryW(saved);
    EXPECT_EQ(rc, RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(reboot, 0);
    EXPECT_EQ(ReadText(Path(L"keep\\file")), "x");
    EXPECT_EQ(DeleteFolderTree(nullptr, nullptr), RESULT_INVALID_ARGUMENT);
}

TEST_F(FileOpsTest, DeleteFolderTreeDoesNotFollowLinks) {
    CreateDirectoryW(Path(L"outside").c_str(), nullptr);
    WriteText(Path(L"outside\\precious"), "keep me");
    CreateDirectoryW(Path(L"tree").c_str(), nullptr);
    WriteText(Path(L"tree\\own"), "x");
    if (!MakeFolderLink(Path(L"tree"), L"link", L"..\\outside") ||
        !MakeFolderLink(dir_, L"toplink", L"outside")) {
        GTEST_SKIP() << "no folder links here";
    }
    const PendingRenamesGuard schedule;
    int32_t reboot = 0;
    // The link at the top: only the link goes.
    EXPECT_EQ(DeleteFolderTree(Path(L"toplink").c_str(), &reboot), RESULT_OK);
    EXPECT_EQ(ReadText(Path(L"outside\\precious")), "keep me");
    // A link inside the tree.
    EXPECT_EQ(DeleteFolderTree(Path(L"tree").c_str(), &reboot), RESULT_OK);
    EXPECT_EQ(ReadText(Path(L"outside\\precious")), "keep me");
    EXPECT_FALSE(Exists(Path(L"tree\\own")));
    // Where the system cannot remove a link (Wine), it is scheduled, and so
    // is the folder that holds it.
    if (Exists(Path(L"tree"))) {
        EXPECT_EQ(reboot, 1);
        const std::vector<std::wstring> added = schedule.Added();
        ASSERT_EQ(added.size(), 6u);
        EXPECT_EQ(added[0], Scheduled(Path(L"toplink")));
        EXPECT_EQ(added[2], Scheduled(Path(L"tree\\link")));
        EXPECT_EQ(added[4], Scheduled(Path(L"tree")));
    }
}

} // namespace
