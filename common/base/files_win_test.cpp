// File and folder helpers that need Windows: the UTF-16 forms, the patch,
// folder tests and chains, and enumeration.
#include "common/base/files.h"
#include "common/base/core.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/test_support_win.h"

namespace {

// A fresh folder per test under the temporary folder, removed afterwards.
class WinFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = kt_test::TestFolderPath(L"kt_files_");
        kt_test::RemoveTree(L"\\\\?\\" + dir_);
        ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr)) << GetLastError();
        dirA_ = std::string(dir_.begin(), dir_.end());
    }
    void TearDown() override { kt_test::RemoveTree(L"\\\\?\\" + dir_); }

    std::wstring Path(const std::wstring& name) const { return dir_ + L"\\" + name; }
    std::string PathA(const std::string& name) const { return dirA_ + "\\" + name; }

    void Write(const std::wstring& name, const std::string& bytes) const {
        ASSERT_EQ(
            FileWriteAllW(Path(name).c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()), 0),
            RESULT_OK);
    }

    std::string Read(const std::wstring& name) const {
        void* block = nullptr;
        uint32_t size = 0;
        if (FileReadAllW(Path(name).c_str(), &block, &size) != RESULT_OK) return "<missing>";
        std::string bytes(static_cast<char*>(block), size);
        MemFree(&block);
        return bytes;
    }

    // The names in the test folder.
    std::set<std::wstring> Entries() const {
        std::set<std::wstring> names;
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((dir_ + L"\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            const std::wstring name = data.cFileName;
            if (name != L"." && name != L"..") names.insert(name);
        } while (FindNextFileW(find, &data));
        FindClose(find);
        return names;
    }

    bool IsFolder(const std::wstring& path) const {
        const DWORD a = GetFileAttributesW(path.c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    }
    bool IsFile(const std::wstring& path) const {
        const DWORD a = GetFileAttributesW(path.c_str());
        return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
    }

    std::wstring dir_;
    std::string dirA_;
};

// ---------------------------------------------------------------------------
// UTF-16 stream forms

TEST_F(WinFileTest, WideFormsWorkOnUnicodeNames) {
    const std::wstring name = L"\u6587\u4EF6-\u00E9.bin"; // not in the ANSI code page
    const std::wstring path = Path(name);
    ASSERT_EQ(FileWriteAllW(path.c_str(), "abc", 3, 1), RESULT_OK); // creates it
    ASSERT_EQ(FileWriteAllW(path.c_str(), "def", 3, 1), RESULT_OK);
    EXPECT_EQ(Read(name), "abcdef");
    ASSERT_EQ(FileWriteAllW(path.c_str(), "XY", 2, 0), RESULT_OK);
    EXPECT_EQ(Read(name), "XY");
    EXPECT_EQ(FileExistsW(path.c_str()), 1);

    char two[2];
    EXPECT_EQ(FileReadAtW(path.c_str(), 0, two, 2), RESULT_OK);
    EXPECT_EQ(std::string(two, 2), "XY");
    EXPECT_EQ(FileReadAtW(path.c_str(), 1, two, 2), RESULT_BAD_DATA);
    EXPECT_EQ(FileReadAtW(path.c_str(), 0, two, 0), RESULT_INVALID_ARGUMENT);

    FILE* f = reinterpret_cast<FILE*>(&f);
    EXPECT_EQ(FileOpenW(&f, Path(L"missing").c_str(), L"rb"), RESULT_OPEN_FAILED);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(FileOpenW(nullptr, path.c_str(), L"rb"), RESULT_INVALID_ARGUMENT);

    void* block = &block;
    uint32_t size = 5;
    EXPECT_EQ(FileReadAllW(Path(L"missing").c_str(), &block, &size), RESULT_OPEN_FAILED);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(FileWriteAllW(path.c_str(), nullptr, 1, 0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(FileWriteAllW(path.c_str(), "a", 0, 0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(Read(name), "XY");
}

TEST_F(WinFileTest, ExistsWChecksItsArgument) {
    Write(L"e", "x");
    EXPECT_EQ(FileExistsW(Path(L"e").c_str()), 1);
    EXPECT_EQ(FileExistsW(dir_.c_str()), 1);
    EXPECT_EQ(FileExistsW(Path(L"missing").c_str()), 0);
    EXPECT_EQ(FileExistsW(L""), 0);
    EXPECT_EQ(FileExistsW(nullptr), 0);
}

TEST_F(WinFileTest, ReadAllAReadsAFileAnotherProgramWrites) {
    // Another program writes the file and shares only reading. The run-time
    // library's fopen denies nothing, so the first open reads it; the second,
    // deny-none open of FileReadAllA is not reached here.
    HANDLE writer = CreateFileW(Path(L"busy").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer, "busy", 4, &written, nullptr));
    void* block = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(FileReadAllA(PathA("busy").c_str(), &block, &size), RESULT_OK);
    EXPECT_EQ(size, 4u);
    MemFree(&block);
    CloseHandle(writer);
}

// ---------------------------------------------------------------------------
// Patch

TEST_F(WinFileTest, PatchWritesAtOffsetAndGrowsWithZeros) {
    const struct {
        uint32_t offset;
        std::string data;
        std::string expected;
    } cases[] = {
        {10, "XY", std::string("abcd\0\0\0\0\0\0XY", 12)}, // 4 old bytes, 6 zeros, 2 new
        {1, "XY", "aXYd"},
        {3, "XYZ", "abcXYZ"},
    };
    for (const auto& c : cases) {
        Write(L"p.bin", "abcd");
        ASSERT_EQ(FilePatchW(Path(L"p.bin").c_str(), c.offset, c.data.data(),
                             static_cast<uint32_t>(c.data.size())),
                  RESULT_OK);
        EXPECT_EQ(Read(L"p.bin"), c.expected) << c.offset;
        Write(L"q.bin", "abcd");
        ASSERT_EQ(FilePatchA(PathA("q.bin").c_str(), c.offset, c.data.data(),
                             static_cast<uint32_t>(c.data.size())),
                  RESULT_OK);
        EXPECT_EQ(Read(L"q.bin"), c.expected) << c.offset;
    }
    // No temporary file is left beside them.
    EXPECT_EQ(Entries(), (std::set<std::wstring>{L"p.bin", L"q.bin"}));
}

TEST_F(WinFileTest, PatchThatFailsMidwayKeepsTheOldBytes) {
    Write(L"kept.bin", "old contents");
    // Another handle holds the file without sharing deletion: the new
    // contents are built and written, but cannot take the file's place.
    HANDLE holder =
        CreateFileW(Path(L"kept.bin").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const ResultCode rc = FilePatchW(Path(L"kept.bin").c_str(), 0, "NEW", 3);
    CloseHandle(holder);
    EXPECT_TRUE(rc == ERROR_ACCESS_DENIED || rc == ERROR_SHARING_VIOLATION) << rc;
    EXPECT_EQ(Read(L"kept.bin"), "old contents");
    EXPECT_EQ(Entries(), std::set<std::wstring>{L"kept.bin"}); // the temporary file is gone

    // Once the holder is gone the same patch works.
    ASSERT_EQ(FilePatchW(Path(L"kept.bin").c_str(), 0, "NEW", 3), RESULT_OK);
    EXPECT_EQ(Read(L"kept.bin"), "NEW contents");
}

TEST_F(WinFileTest, PatchFailures) {
    Write(L"p.bin", "abcd");
    const std::wstring p = Path(L"p.bin");
    EXPECT_EQ(FilePatchW(p.c_str(), 0, nullptr, 1), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(FilePatchW(p.c_str(), 0, "X", 0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(FilePatchW(nullptr, 0, "X", 1), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(FilePatchA(nullptr, 0, "X", 1), RESULT_INVALID_ARGUMENT);
    // offset + size beyond 32 bits.
    EXPECT_EQ(FilePatchW(p.c_str(), 0xFFFFFFFFu, "XY", 2), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(FilePatchA(PathA("p.bin").c_str(), 0xFFFFFFFEu, "XYZ", 3), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(FilePatchW(Path(L"missing").c_str(), 0, "X", 1), RESULT_OPEN_FAILED);
    EXPECT_EQ(Read(L"p.bin"), "abcd");
    EXPECT_EQ(Entries(), std::set<std::wstring>{L"p.bin"});
}

// ---------------------------------------------------------------------------
// Folder tests and creation

TEST_F(WinFileTest, IsDirectoryBothFormsCheckTheirArguments) {
    Write(L"f.txt", "x");
    const std::wstring file = Path(L"f.txt");
    const std::wstring missing = Path(L"missing");
    const struct {
        const wchar_t* path;
        bool giveOut;
        ResultCode expected;
        int isFolder;
    } cases[] = {
        {dir_.c_str(), true, RESULT_OK, 1},
        {file.c_str(), true, RESULT_OK, 0},
        {missing.c_str(), true, RESULT_INVALID_ARGUMENT, 0}, // out set to 0, not left as is
        {L"", true, RESULT_INVALID_ARGUMENT, 0},
        {nullptr, true, RESULT_INVALID_ARGUMENT, 0},
        {dir_.c_str(), false, RESULT_INVALID_ARGUMENT, 0},
    };
    for (const auto& c : cases) {
        const std::wstring w = c.path ? c.path : L"";
        const std::string a(w.begin(), w.end());
        int outW = 7, outA = 7;
        EXPECT_EQ(FileIsDirectoryW(c.path, c.giveOut ? &outW : nullptr), c.expected);
        EXPECT_EQ(FileIsDirectoryA(c.path ? a.c_str() : nullptr, c.giveOut ? &outA : nullptr),
                  c.expected);
        const int expectedOut = c.giveOut ? c.isFolder : 7;
        EXPECT_EQ(outW, expectedOut);
        EXPECT_EQ(outA, expectedOut);
    }
}

TEST_F(WinFileTest, CreateEmptyAndMakeDir) {
    EXPECT_EQ(FileCreateEmptyW(Path(L"n.txt").c_str()), RESULT_OK);
    EXPECT_TRUE(IsFile(Path(L"n.txt")));
    EXPECT_EQ(FileCreateEmptyW(Path(L"n.txt").c_str()), static_cast<ResultCode>(ERROR_FILE_EXISTS));
    EXPECT_EQ(FileCreateEmptyA(PathA("m.txt").c_str()), RESULT_OK);
    EXPECT_EQ(FileCreateEmptyA(PathA("m.txt").c_str()), static_cast<ResultCode>(ERROR_FILE_EXISTS));
    EXPECT_EQ(Read(L"m.txt"), "");
    EXPECT_EQ(FileCreateEmptyA(nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(FileCreateEmptyW(nullptr), RESULT_INVALID_ARGUMENT);

    EXPECT_EQ(FileMakeDirA(PathA("d").c_str()), RESULT_OK);
    EXPECT_TRUE(IsFolder(Path(L"d")));
    EXPECT_EQ(FileMakeDirA(PathA("d").c_str()), static_cast<ResultCode>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(FileMakeDirA(PathA("x\\y").c_str()), static_cast<ResultCode>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(FileMakeDirA(nullptr), RESULT_INVALID_ARGUMENT);
}

TEST_F(WinFileTest, MakePathACreatesTheChain) {
    // Forward slashes count as separators; the drive prefix is skipped as
    // existing.
    std::string path = dirA_ + "/a/b/c.txt";
    std::replace(path.begin(), path.end(), '\\', '/');
    ASSERT_EQ(FileMakePathA(path.c_str(), 0), RESULT_OK);
    EXPECT_TRUE(IsFolder(Path(L"a")));
    EXPECT_TRUE(IsFolder(Path(L"a\\b")));
    EXPECT_TRUE(IsFile(Path(L"a\\b\\c.txt")));
    Write(L"a\\b\\c.txt", "keep");
    EXPECT_EQ(FileMakePathA(path.c_str(), 0), RESULT_OK); // exists: nothing changes
    EXPECT_EQ(Read(L"a\\b\\c.txt"), "keep");

    // Any non-zero lastIsFolder makes a folder in the 8-bit form.
    ASSERT_EQ(FileMakePathA(PathA("a\\d").c_str(), 2), RESULT_OK);
    EXPECT_TRUE(IsFolder(Path(L"a\\d")));
}

TEST_F(WinFileTest, MakePathAFailures) {
    // Longer than the 260-byte buffer: refused, and not even the first
    // folder is made (a cut path would make another one).
    std::string tooLong = PathA("first\\") + std::string(300, 'x');
    EXPECT_EQ(FileMakePathA(tooLong.c_str(), 0), RESULT_INVALID_ARGUMENT);
    EXPECT_FALSE(IsFolder(Path(L"first")));
    EXPECT_EQ(FileMakePathA(nullptr, 0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(FileMakePathA("", 0), RESULT_INVALID_ARGUMENT);

    // A file where a folder should be: the walk stops there, keeping the
    // folders made before it.
    ASSERT_EQ(FileMakePathA(PathA("made\\blocker").c_str(), 0), RESULT_OK);
    const ResultCode rc = FileMakePathA(PathA("made\\blocker\\x\\y.txt").c_str(), 0);
    EXPECT_EQ(rc, static_cast<ResultCode>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(IsFolder(Path(L"made")));
    EXPECT_TRUE(IsFile(Path(L"made\\blocker")));
}

TEST_F(WinFileTest, MakePathWWorksInPlace) {
    std::wstring path = Path(L"a\\b\\c.txt");
    const std::wstring original = path;
    ASSERT_EQ(FileMakePathW(&path[0], 0), RESULT_OK);
    EXPECT_EQ(path, original); // every separator put back
    EXPECT_TRUE(IsFolder(Path(L"a\\b")));
    EXPECT_TRUE(IsFile(Path(L"a\\b\\c.txt")));
    EXPECT_EQ(FileMakePathW(&path[0], 0), RESULT_OK);

    // Only exactly 1 makes a folder in the UTF-16 form.
    std::wstring two = Path(L"a\\two");
    ASSERT_EQ(FileMakePathW(&two[0], 2), RESULT_OK);
    EXPECT_TRUE(IsFile(two));
    std::wstring one = Path(L"a\\one");
    ASSERT_EQ(FileMakePathW(&one[0], 1), RESULT_OK);
    EXPECT_TRUE(IsFolder(one));

    // A failure also leaves the text whole.
    std::wstring blocked = Path(L"a\\two\\x\\y");
    const std::wstring blockedCopy = blocked;
    EXPECT_EQ(FileMakePathW(&blocked[0], 0), static_cast<ResultCode>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(blocked, blockedCopy);

    EXPECT_EQ(FileMakePathW(nullptr, 0), RESULT_INVALID_ARGUMENT);
    wchar_t empty[1] = {0};
    EXPECT_EQ(FileMakePathW(empty, 0), RESULT_INVALID_ARGUMENT);
}

TEST(DirNormalizeW, TurnsSlashesAndEndsWithSeparator) {
    wchar_t dst[8];
    EXPECT_EQ(DirNormalizeW(L"C:/x", dst, 6), RESULT_OK);
    EXPECT_STREQ(dst, L"C:\\x\\");
    std::fill(std::begin(dst), std::end(dst), L'#');
    EXPECT_EQ(DirNormalizeW(L"C:/x", dst, 5), RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(dst[0], L'#');
    EXPECT_EQ(DirNormalizeW(L"", dst, 8), RESULT_INVALID_ARGUMENT); // no last character
    EXPECT_EQ(dst[0], L'#');
    EXPECT_EQ(DirNormalizeW(nullptr, dst, 8), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(DirNormalizeW(L"a", nullptr, 8), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(DirNormalizeW(L"a", dst, 0), RESULT_INVALID_ARGUMENT);
}

// ---------------------------------------------------------------------------
// Enumeration

std::set<std::wstring> Collect(DirEnumW* e) {
    std::set<std::wstring> paths;
    for (const wchar_t* p = DirFirstW(e); p; p = DirNextW(e))
        paths.insert(p);
    return paths;
}

TEST_F(WinFileTest, EnumerationListsFullPathsWithoutDotEntries) {
    Write(L"x.txt", "1");
    Write(L"y.bin", "2");
    ASSERT_TRUE(CreateDirectoryW(Path(L"sub").c_str(), nullptr));
    const std::wstring folder = dir_ + L"\\";

    DirEnumW* e = nullptr;
    ASSERT_EQ(DirOpenW(dir_.c_str(), L"", &e), RESULT_OK); // empty pattern: everything
    EXPECT_EQ(Collect(e),
              (std::set<std::wstring>{folder + L"sub", folder + L"x.txt", folder + L"y.bin"}));
    // A second DirFirst starts over.
    EXPECT_EQ(Collect(e).size(), 3u);
    EXPECT_EQ(DirNextW(e), nullptr); // after the end
    EXPECT_EQ(DirCloseW(&e), RESULT_OK);
    EXPECT_EQ(e, nullptr);

    // The folder is normalised and the pattern applies.
    std::wstring slashed = dir_ + L"/";
    std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
    ASSERT_EQ(DirOpenW(slashed.c_str(), L"*.txt", &e), RESULT_OK);
    EXPECT_EQ(Collect(e), std::set<std::wstring>{folder + L"x.txt"});
    DirCloseW(&e);

    // The 8-bit form.
    DirEnumA* a = nullptr;
    ASSERT_EQ(DirOpenA(dirA_.c_str(), nullptr, &a), RESULT_OK);
    std::set<std::string> names;
    for (const char* p = DirFirstA(a); p; p = DirNextA(a))
        names.insert(p);
    const std::string folderA = dirA_ + "\\";
    EXPECT_EQ(names,
              (std::set<std::string>{folderA + "sub", folderA + "x.txt", folderA + "y.bin"}));
    EXPECT_EQ(DirCloseA(&a), RESULT_OK);
    EXPECT_EQ(a, nullptr);
}

TEST_F(WinFileTest, EnumerationWithNothingFoundOrNotStarted) {
    DirEnumW* e = nullptr;
    ASSERT_EQ(DirOpenW(dir_.c_str(), L"*.none", &e), RESULT_OK);
    EXPECT_EQ(DirNextW(e), nullptr); // before any search
    EXPECT_EQ(DirFirstW(e), nullptr);
    EXPECT_EQ(DirNextW(e), nullptr);
    EXPECT_EQ(DirCloseW(&e), RESULT_OK);

    // A record whose search never started has no handle to close: closing it
    // must not hand FindClose a null handle (which would set error 6).
    ASSERT_EQ(DirOpenW(dir_.c_str(), nullptr, &e), RESULT_OK);
    SetLastError(12345);
    EXPECT_EQ(DirCloseW(&e), RESULT_OK);
    EXPECT_EQ(GetLastError(), 12345u);
    DirEnumA* a = nullptr;
    ASSERT_EQ(DirOpenA(dirA_.c_str(), nullptr, &a), RESULT_OK);
    SetLastError(12345);
    EXPECT_EQ(DirCloseA(&a), RESULT_OK);
    EXPECT_EQ(GetLastError(), 12345u);

    EXPECT_EQ(DirCloseW(nullptr), RESULT_OK);
    EXPECT_EQ(DirFirstW(nullptr), nullptr);
    EXPECT_EQ(DirNextW(nullptr), nullptr);
}

TEST_F(WinFileTest, EnumerationOpenFailures) {
    DirEnumW* sentinel = reinterpret_cast<DirEnumW*>(&sentinel);
    DirEnumW* e = sentinel;
    const std::wstring longFolder(519, L'f'); // 520 with its '\' and no room for the NUL
    const std::wstring fitsFolder(518, L'f');
    const struct {
        const wchar_t* folder;
        const wchar_t* pattern;
        ResultCode expected;
    } cases[] = {
        {nullptr, nullptr, RESULT_INVALID_ARGUMENT},
        {L"", nullptr, RESULT_INVALID_ARGUMENT},
        {longFolder.c_str(), nullptr, RESULT_BUFFER_TOO_SMALL},
        {fitsFolder.c_str(), L"*", RESULT_INVALID_ARGUMENT}, // folder + pattern cut
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DirOpenW(c.folder, c.pattern, &e), c.expected);
        EXPECT_EQ(e, sentinel); // untouched
    }
    EXPECT_EQ(DirOpenW(dir_.c_str(), nullptr, nullptr), RESULT_INVALID_ARGUMENT);
    // The longest folder that opens: with its '\', the "*" and the NUL the
    // search text takes all 520 units.
    const std::wstring longest(517, L'f');
    ASSERT_EQ(DirOpenW(longest.c_str(), nullptr, &e), RESULT_OK);
    EXPECT_EQ(e->search[518], L'*');
    DirCloseW(&e);
}

TEST_F(WinFileTest, EnumerationSkipsEntriesWhosePathDoesNotFit) {
    // A folder whose path, in its long form and with its '\', is 504 units:
    // "a.txt" fits the 520-unit entry path, a 30-character name does not.
    const size_t target = 499; // without the "\\?\" prefix and the '\'
    std::wstring deep = dir_;
    while (target - deep.size() > 60) {
        deep += L"\\" + std::wstring(50, L'd');
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr)) << GetLastError();
    }
    deep += L"\\" + std::wstring(target - deep.size() - 1, L'e');
    deep = L"\\\\?\\" + deep;
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << GetLastError();
    ASSERT_EQ(deep.size(), 4 + target);

    const std::wstring longName(30, L'n');
    for (const std::wstring& name : {std::wstring(L"a.txt"), longName}) {
        const std::wstring p = deep + L"\\" + name;
        ASSERT_EQ(FileCreateEmptyW(p.c_str()), RESULT_OK) << GetLastError();
    }

    DirEnumW* e = nullptr;
    ASSERT_EQ(DirOpenW(deep.c_str(), nullptr, &e), RESULT_OK);
    const std::wstring folder = deep + L"\\";
    // Only the entry whose whole path fits; never a cut path.
    EXPECT_EQ(Collect(e), std::set<std::wstring>{folder + L"a.txt"});
    DirCloseW(&e);
}

} // namespace
