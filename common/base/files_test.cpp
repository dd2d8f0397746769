// File helpers over streams with 8-bit paths, and folder normalising.
#include "common/base/files.h"
#include "common/base/core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// A fresh folder per test, removed afterwards.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               (std::string("kt_files_") + info->test_suite_name() + "_" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    void Write(const std::string& name, const std::string& bytes) const {
        FILE* f = std::fopen(Path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }

    std::string Read(const std::string& name) const {
        std::string bytes;
        FILE* f = std::fopen(Path(name).c_str(), "rb");
        if (!f) return "<missing>";
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
            bytes.append(buf, n);
        std::fclose(f);
        return bytes;
    }

    // A file of size bytes that takes no disk space (all zeros).
    void MakeSparse(const std::string& name, uint64_t size) const {
        FILE* f = std::fopen(Path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
#ifdef _WIN32
        ASSERT_EQ(_fseeki64(f, static_cast<int64_t>(size - 1), SEEK_SET), 0);
#else
        ASSERT_EQ(fseeko(f, static_cast<off_t>(size - 1), SEEK_SET), 0);
#endif
        ASSERT_EQ(std::fputc(0, f), 0);
        std::fclose(f);
    }

    fs::path dir_;
};

// A stream that cannot seek or tell: the read end of a pipe holding "abc".
FILE* OpenPipeStream() {
    int fds[2];
#ifdef _WIN32
    if (_pipe(fds, 4096, _O_BINARY) != 0) return nullptr;
    _write(fds[1], "abc", 3);
    _close(fds[1]);
#else
    if (pipe(fds) != 0) return nullptr;
    if (write(fds[1], "abc", 3) != 3) return nullptr;
    close(fds[1]);
#endif
    return fdopen(fds[0], "rb");
}

// ---------------------------------------------------------------------------

TEST_F(FileTest, OpenAndClose) {
    FILE* f = reinterpret_cast<FILE*>(&f);
    EXPECT_EQ(FileOpenA(&f, Path("missing").c_str(), "rb"), RESULT_OPEN_FAILED);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(FileOpenA(nullptr, Path("x").c_str(), "wb"), RESULT_INVALID_ARGUMENT);

    ASSERT_EQ(FileOpenA(&f, Path("x").c_str(), "wb"), RESULT_OK);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FileClose(&f), RESULT_OK);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(FileClose(&f), RESULT_OK); // a cleared pointer is ignored
    EXPECT_EQ(FileClose(nullptr), RESULT_OK);
}

TEST_F(FileTest, ReadAllGivesBlockWithTrailingZero) {
    const std::string text("line 1\r\nline\0 2", 15);
    Write("t.txt", text);
    void* block = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(FileReadAllA(Path("t.txt").c_str(), &block, &size), RESULT_OK);
    ASSERT_EQ(size, text.size());
    EXPECT_EQ(std::memcmp(block, text.data(), size), 0);
    EXPECT_EQ(static_cast<char*>(block)[size], '\0');
    MemFree(&block);

    // An empty file is a 1-byte block holding 0.
    Write("empty", "");
    size = 77;
    ASSERT_EQ(FileReadAllA(Path("empty").c_str(), &block, &size), RESULT_OK);
    EXPECT_EQ(size, 0u);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<char*>(block)[0], '\0');
    MemFree(&block);
}

TEST_F(FileTest, ReadAllFailures) {
    void* block = &block;
    uint32_t size = 77;
    EXPECT_EQ(FileReadAllA(Path("missing").c_str(), &block, &size), RESULT_OPEN_FAILED);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(FileReadAllA(nullptr, &block, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(FileReadAllA(Path("missing").c_str(), nullptr, &size), RESULT_INVALID_ARGUMENT);
    Write("t", "x");
    EXPECT_EQ(FileReadAllA(Path("t").c_str(), &block, nullptr), RESULT_INVALID_ARGUMENT);
}

TEST_F(FileTest, ReadStreamRefusesSizesItCannotKnowOrHold) {
    // A stream whose position cannot be told (a pipe).
    FILE* pipeStream = OpenPipeStream();
    ASSERT_NE(pipeStream, nullptr);
    void* block = &block;
    uint32_t size = 77;
    EXPECT_EQ(FileReadStream(pipeStream, &block, &size), RESULT_BAD_DATA);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 77u);
    std::fclose(pipeStream);

    // Sizes whose block (size + 1) would not fit 32 bits. The 32-bit ftell of
    // the Windows run-time library reads 4 GiB + 5 as 5.
    const uint64_t sizes[] = {0xFFFFFFFFull, 0x100000005ull};
    for (uint64_t big : sizes) {
        MakeSparse("big", big);
        block = &block;
        EXPECT_EQ(FileReadAllA(Path("big").c_str(), &block, &size), RESULT_BAD_DATA) << big;
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(size, 77u);
    }
}

TEST_F(FileTest, WriteAllAppendsOrReplaces) {
    const std::string p = Path("w.bin");
    // Appending to a missing file creates it.
    ASSERT_EQ(FileWriteAllA(p.c_str(), "abc", 3, 1), RESULT_OK);
    ASSERT_EQ(FileWriteAllA(p.c_str(), "de", 2, 1), RESULT_OK);
    EXPECT_EQ(Read("w.bin"), "abcde");
    // Any mode other than 1 replaces the contents.
    ASSERT_EQ(FileWriteAllA(p.c_str(), "XY", 2, 0), RESULT_OK);
    EXPECT_EQ(Read("w.bin"), "XY");
    ASSERT_EQ(FileWriteAllA(p.c_str(), "Z", 1, 2), RESULT_OK);
    EXPECT_EQ(Read("w.bin"), "Z");

    EXPECT_EQ(FileWriteAllA(p.c_str(), nullptr, 1, 0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(FileWriteAllA(p.c_str(), "abc", 0, 0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(Read("w.bin"), "Z");
    EXPECT_EQ(FileWriteAllA(Path("no/such/folder/f").c_str(), "a", 1, 0), RESULT_OPEN_FAILED);
}

TEST_F(FileTest, WriteStreamSeeksByMode) {
    Write("s", "12345");
    FILE* f = nullptr;
    ASSERT_EQ(FileOpenA(&f, Path("s").c_str(), "r+b"), RESULT_OK);
    EXPECT_EQ(FileWriteStream(f, "ab", 2, 0), RESULT_OK); // at the start
    EXPECT_EQ(FileWriteStream(f, "cd", 2, 1), RESULT_OK); // at the end
    EXPECT_EQ(FileWriteStream(f, nullptr, 2, 0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(FileWriteStream(nullptr, "x", 1, 0), RESULT_INVALID_ARGUMENT);
    FileClose(&f);
    EXPECT_EQ(Read("s"), "ab345cd");

    // A stream that cannot take the bytes.
    ASSERT_EQ(FileOpenA(&f, Path("s").c_str(), "rb"), RESULT_OK);
    EXPECT_EQ(FileWriteStream(f, "x", 1, 0), RESULT_SHORT_WRITE);
    FileClose(&f);
    EXPECT_EQ(Read("s"), "ab345cd");
}

TEST_F(FileTest, ReadAtReadsExactlyOrFails) {
    Write("r", "0123456789");
    char buf[8];
    std::memset(buf, kSentinel, sizeof(buf));
    ASSERT_EQ(FileReadAtA(Path("r").c_str(), 3, buf, 4), RESULT_OK);
    EXPECT_EQ(std::string(buf, 4), "3456");
    EXPECT_EQ(static_cast<uint8_t>(buf[4]), kSentinel);

    const struct {
        uint32_t offset, size;
        ResultCode expected;
        const char* fault;
    } cases[] = {
        {8, 2, RESULT_OK, "the last bytes"},
        {8, 3, RESULT_BAD_DATA, "a read past the end is short"},
        {10, 1, RESULT_BAD_DATA, "at the end"},
        {0xFFFFFFF0u, 1, RESULT_BAD_DATA, "an offset far past the end"},
        {0, 0, RESULT_INVALID_ARGUMENT, "size 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileReadAtA(Path("r").c_str(), c.offset, buf, c.size), c.expected) << c.fault;
    }
    EXPECT_EQ(FileReadAtA(Path("r").c_str(), 0, nullptr, 1), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(FileReadAtA(Path("missing").c_str(), 0, buf, 1), RESULT_OPEN_FAILED);
    EXPECT_EQ(FileReadAtStream(nullptr, 0, buf, 1), RESULT_INVALID_ARGUMENT);
}

TEST_F(FileTest, PatchStreamBuildsNewContents) {
    Write("p", "abcd");
    const struct {
        uint32_t offset;
        std::string data;
        std::string expected;
        const char* fault;
    } cases[] = {
        {10, "XY", std::string("abcd\0\0\0\0\0\0XY", 12), "the gap past the end is zeros"},
        {1, "XY", "aXYd", "inside the file keeps its size"},
        {3, "XY", "abcXY", "across the end grows it"},
        {4, "XY", "abcdXY", "right at the end"},
        {0, "", "abcd", "nothing to copy"},
    };
    for (const auto& c : cases) {
        FILE* f = nullptr;
        ASSERT_EQ(FileOpenA(&f, Path("p").c_str(), "rb"), RESULT_OK);
        void* block = nullptr;
        uint32_t blockSize = 0;
        ASSERT_EQ(FilePatchStream(f, c.offset, c.data.data(), static_cast<uint32_t>(c.data.size()),
                                  &block, &blockSize),
                  RESULT_OK)
            << c.fault;
        EXPECT_EQ(std::string(static_cast<char*>(block), blockSize), c.expected) << c.fault;
        MemFree(&block);
        FileClose(&f);
    }
}

TEST_F(FileTest, PatchStreamFailures) {
    Write("p", "abcd");
    FILE* f = nullptr;
    ASSERT_EQ(FileOpenA(&f, Path("p").c_str(), "rb"), RESULT_OK);
    void* block = &block;
    uint32_t blockSize = 77;
    // offset + size wrapping 32 bits would give a block smaller than the copy.
    EXPECT_EQ(FilePatchStream(f, 0xFFFFFFFEu, "XYZ", 3, &block, &blockSize),
              RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(blockSize, 77u);
    EXPECT_EQ(FilePatchStream(f, 0, nullptr, 1, &block, &blockSize), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(FilePatchStream(f, 0, "X", 1, nullptr, &blockSize), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(FilePatchStream(f, 0, "X", 1, &block, nullptr), RESULT_INVALID_ARGUMENT);
    FileClose(&f);

    FILE* pipeStream = OpenPipeStream();
    ASSERT_NE(pipeStream, nullptr);
    block = &block;
    EXPECT_EQ(FilePatchStream(pipeStream, 0, "X", 1, &block, &blockSize), RESULT_BAD_DATA);
    EXPECT_EQ(block, nullptr);
    std::fclose(pipeStream);
}

TEST_F(FileTest, ExistsA) {
    Write("e", "x");
    EXPECT_EQ(FileExistsA(Path("e").c_str()), 1);
    EXPECT_EQ(FileExistsA(dir_.string().c_str()), 1); // folders exist too
    EXPECT_EQ(FileExistsA(Path("missing").c_str()), 0);
    EXPECT_EQ(FileExistsA(""), 0);
    EXPECT_EQ(FileExistsA(nullptr), 0);
}

TEST(DirNormalize, TurnsSlashesAndEndsWithSeparator) {
    const struct {
        const char* source;
        uint32_t capacity;
        ResultCode expected;
        const char* result; // null: destination untouched
    } cases[] = {
        {"C:/x", 6, RESULT_OK, "C:\\x\\"},
        {"C:/x", 5, RESULT_BUFFER_TOO_SMALL, nullptr}, // the NUL needs the sixth byte
        {"C:\\x\\", 6, RESULT_OK, "C:\\x\\"},
        {"C:/x/", 6, RESULT_OK, "C:\\x\\"}, // a trailing '/' is the separator
        {"a", 3, RESULT_OK, "a\\"},
        {"\\", 2, RESULT_OK, "\\"},
        {"", 10, RESULT_INVALID_ARGUMENT, nullptr}, // no last character to look at
        {"abc", 0, RESULT_INVALID_ARGUMENT, nullptr},
        {"abcdefgh", 4, RESULT_BUFFER_TOO_SMALL, nullptr},
    };
    for (const auto& c : cases) {
        char dst[16];
        std::memset(dst, kSentinel, sizeof(dst));
        EXPECT_EQ(DirNormalizeA(c.source, dst, c.capacity), c.expected) << c.source;
        if (c.result) {
            EXPECT_STREQ(dst, c.result) << c.source;
        } else {
            EXPECT_EQ(static_cast<uint8_t>(dst[0]), kSentinel) << c.source;
        }
    }
    char dst[8];
    EXPECT_EQ(DirNormalizeA(nullptr, dst, sizeof(dst)), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(DirNormalizeA("a", nullptr, 8), RESULT_INVALID_ARGUMENT);

    // In place.
    char text[8] = "a/b";
    EXPECT_EQ(DirNormalizeA(text, text, sizeof(text)), RESULT_OK);
    EXPECT_STREQ(text, "a\\b\\");
}

// ---------------------------------------------------------------------------
// Path pieces

TEST(PathPieces, JoinKeepsExactlyOneSeparator) {
    const struct {
        const char* folder;
        const char* name;
        const char* joined;
    } cases[] = {
        {"C:\\out", "a.txt", "C:\\out\\a.txt"},     // neither side has one: "\" added
        {"C:\\out\\", "a.txt", "C:\\out\\a.txt"},   // the folder's kept
        {"C:\\out", "\\a.txt", "C:\\out\\a.txt"},   // the name's kept
        {"C:\\out\\", "\\a.txt", "C:\\out\\a.txt"}, // both: one dropped, not doubled
        {"C:/out/", "\\a", "C:/out/a"},             // "/" counts as a separator
        {"C:\\out", "", "C:\\out\\"},               // an empty name: the folder with its separator
        {"", "a", "a"},                             // no folder: the name alone
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathJoinOne(std::string(c.folder), std::string(c.name)), c.joined)
            << c.folder << " + " << c.name;
    }
    // The same rule for the portable UTF-16 units the package code holds.
    const std::vector<uint16_t> folder = {'D', ':', '\\'};
    const std::vector<uint16_t> name = {'\\', 'x'};
    EXPECT_EQ(PathJoinOne(folder, name), (std::vector<uint16_t>{'D', ':', '\\', 'x'}));
}

TEST(PathPieces, DotEntriesAndSeparators) {
    EXPECT_TRUE(PathIsDotEntry("."));
    EXPECT_TRUE(PathIsDotEntry(L".."));
    // Names that only start with dots are children like any other.
    for (const char* name : {"...", ".a", "..a", "a.", ""}) {
        EXPECT_FALSE(PathIsDotEntry(name)) << name;
    }
    EXPECT_TRUE(PathIsSeparator('\\'));
    EXPECT_TRUE(PathIsSeparator(L'/'));
    EXPECT_FALSE(PathIsSeparator(':'));
    // 0x5C only as a whole unit: the low byte of another UTF-16 unit is none.
    EXPECT_FALSE(PathIsSeparator(uint16_t{0x815C}));
}

} // namespace
