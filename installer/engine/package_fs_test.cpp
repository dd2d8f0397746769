// Package container: extraction into real folders through the file-system
// sink, and the UTF-8 conversions.
#include "installer/engine/package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "installer/engine/package_test_support.h"
#include "tests/support/test_support.h"

using namespace package_testing;
namespace fs = std::filesystem;

namespace {

// A new folder below the temporary folder, removed at the end. Its path has
// no dot, so that nothing here leans on a dot to tell files from folders.
class Sandbox : public kt_test::TempDir {
public:
    Sandbox() : TempDir("ktpackage_") {}

    // Every file and folder below the root: relative path (with "/") -> the
    // file's bytes, or "<folder>".
    std::map<std::string, std::string> Contents() const {
        std::map<std::string, std::string> contents;
        for (const auto& entry : fs::recursive_directory_iterator(Root())) {
            std::string relative = fs::relative(entry.path(), Root()).generic_string();
            if (entry.is_directory()) {
                contents[relative] = "<folder>";
            } else {
                std::ifstream in(entry.path(), std::ios::binary);
                contents[relative].assign(std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>());
            }
        }
        return contents;
    }
};

PackageText Destination(const fs::path& folder) {
#ifdef _WIN32
    const std::wstring wide = folder.wstring();
    return PackageText(wide.begin(), wide.end());
#else
    PackageText text;
    const std::string utf8 = folder.string();
    EXPECT_TRUE(PackageTextFromUtf8(utf8.data(), utf8.size(), &text));
    return text;
#endif
}

// Reads the container and extracts all of it into folder with the file-system sink.
ResultCode ReadAndExtract(const std::vector<uint8_t>& bytes, const fs::path& folder) {
    std::vector<PackageItem> items;
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    ResultCode rc = PackageReadItems(bytes.data(), size, PackageAsciiDecoder(), &items);
    if (rc != RESULT_OK) return rc;
    std::unique_ptr<PackageSink> sink = PackageMakeFileSystemSink();
    return PackageExtractItems(bytes.data(), size, items, PackageText(), Destination(folder),
                               sink.get());
}

TEST(PackageFileSystem, ExtractsIntoAFolderWithoutDots) {
    Sandbox box;
    ASSERT_FALSE(box.Root().empty());
    const fs::path out = box.Root() / "out";
    ASSERT_EQ(box.Root().string().find('.'), std::string::npos) << box.Root();

    std::string big(16385, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31 + 7);
    const std::vector<uint8_t> bytes = BuildContainer(
        {File("root.txt", "root"),
         Folder("PackageFiles",
                {File("LICENSE", "license text"), File("empty", ""),
                 File("chunk.bin", std::string(16384, 'c')), File("big.bin", big),
                 Folder("Reg", {}),
                 Folder("bin", {File("README", "read me"), Folder("deeper", {File("x", "y")})}),
                 File("same", "first stored"), File("same", "second stored")})});
    ASSERT_EQ(ReadAndExtract(bytes, out), RESULT_OK);

    const std::map<std::string, std::string> expected = {
        {"out", "<folder>"},
        {"out/root.txt", "root"},
        {"out/PackageFiles", "<folder>"},
        {"out/PackageFiles/LICENSE", "license text"},
        {"out/PackageFiles/empty", ""},
        {"out/PackageFiles/chunk.bin", std::string(16384, 'c')},
        {"out/PackageFiles/big.bin", big},
        {"out/PackageFiles/Reg", "<folder>"},
        {"out/PackageFiles/bin", "<folder>"},
        {"out/PackageFiles/bin/README", "read me"},
        {"out/PackageFiles/bin/deeper", "<folder>"},
        {"out/PackageFiles/bin/deeper/x", "y"},
        // Written twice; the first stored copy is written last.
        {"out/PackageFiles/same", "first stored"},
    };
    EXPECT_EQ(box.Contents(), expected);

    // Extracting again over the same folder replaces the files.
    ASSERT_EQ(ReadAndExtract(BuildPackage({File("LICENSE", "v2")}), out), RESULT_OK);
    EXPECT_EQ(box.Contents()["out/PackageFiles/LICENSE"], "v2");
}

TEST(PackageFileSystem, MalformedContainersWriteNothing) {
    for (const Malformed& c : MalformedCases()) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        ASSERT_FALSE(box.Root().empty());
        // The target lies two levels down, so that an escape by ".." would
        // still land inside the sandbox, where it would be seen.
        const fs::path out = box.Root() / "a" / "out";
        fs::create_directories(out);
        EXPECT_EQ(ReadAndExtract(c.bytes, out), RESULT_BAD_DATA);
        EXPECT_EQ(box.Contents(),
                  (std::map<std::string, std::string>{{"a", "<folder>"}, {"a/out", "<folder>"}}));
    }
}

TEST(PackageFileSystem, HandMadeListCannotLeaveTheTarget) {
    Sandbox box;
    const fs::path out = box.Root() / "a" / "out";
    fs::create_directories(out);
    const std::vector<uint8_t> bytes = BuildPackage({File("f", "data")});
    PackageItem item;
    item.relativePath = Text16("\\..\\..\\escaped.txt");
    item.offset = 0;
    item.size = 4;
    std::unique_ptr<PackageSink> sink = PackageMakeFileSystemSink();
    EXPECT_EQ(PackageExtractItems(bytes.data(), static_cast<uint32_t>(bytes.size()), {item},
                                  PackageText(), Destination(out), sink.get()),
              RESULT_BAD_DATA);
    EXPECT_EQ(box.Contents(),
              (std::map<std::string, std::string>{{"a", "<folder>"}, {"a/out", "<folder>"}}));
}

TEST(PackageFileSystem, FailuresAreReported) {
    Sandbox box;
    const fs::path out = box.Root() / "out";
    // A file where the folder PackageFiles must go.
    fs::create_directories(out);
    std::ofstream(out / "PackageFiles") << "in the way";
    EXPECT_EQ(ReadAndExtract(BuildPackage({File("a", "1")}), out), RESULT_OPEN_FAILED);
    // A folder where a file must go.
    const fs::path other = box.Root() / "other";
    fs::create_directories(other / "PackageFiles" / "a");
    EXPECT_EQ(ReadAndExtract(BuildPackage({File("a", "1")}), other), RESULT_OPEN_FAILED);

    std::unique_ptr<PackageSink> sink = PackageMakeFileSystemSink();
    const uint8_t byte = 1;
    EXPECT_EQ(sink->WriteChunk(&byte, 1), RESULT_INVALID_ARGUMENT); // nothing open
    EXPECT_EQ(sink->CloseFile(), RESULT_INVALID_ARGUMENT);
}

TEST(PackageText, Utf8Conversions) {
    struct Case {
        std::string utf8;
        std::vector<uint16_t> units;
    };
    const std::vector<Case> good = {
        {"", {}},
        {"abc", {'a', 'b', 'c'}},
        {"caf\xc3\xa9", {'c', 'a', 'f', 0xE9}},
        {"\xe6\xa9\x8a", {0x6A4A}},
        {"\xf0\x9f\x98\x80", {0xD83D, 0xDE00}},
        {"\xef\xbf\xbd", {0xFFFD}},
    };
    for (const Case& c : good) {
        PackageText text;
        EXPECT_TRUE(PackageTextFromUtf8(c.utf8.data(), c.utf8.size(), &text)) << c.utf8;
        EXPECT_EQ(text, c.units) << c.utf8;
        EXPECT_EQ(PackageTextToUtf8(c.units), c.utf8);
    }
    const std::vector<std::string> bad = {
        "\x80",             // a trail byte alone
        "\xc3",             // a lead byte at the end
        "\xc0\xaf",         // overlong "/"
        "\xe0\x80\xaf",     // overlong "/" in three bytes
        "\xed\xa0\x80",     // a surrogate
        "\xf4\x90\x80\x80", // above U+10FFFF
        "\xff",
    };
    for (const std::string& b : bad) {
        PackageText text = {'k'};
        EXPECT_FALSE(PackageTextFromUtf8(b.data(), b.size(), &text));
        EXPECT_EQ(text, (PackageText{'k'})); // unchanged
    }
    // A lone surrogate becomes U+FFFD on the way out.
    EXPECT_EQ(PackageTextToUtf8({'a', 0xD800, 'b'}), "a\xef\xbf\xbd"
                                                     "b");
    EXPECT_EQ(PackageTextToUtf8({0xDC00}), "\xef\xbf\xbd");
}

} // namespace
