// The packaging tool: the exact layout, determinism, refusals with reasons,
// and a round trip of a generated tree through pack, the reader and extract.
#include "tools/pack_tool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "installer/engine/package.h"
#include "installer/engine/package_test_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A new folder below the temporary folder, removed at the end.
class Sandbox : public kt_test::TempDir {
public:
    Sandbox() : TempDir("ktpacktool_") {}
};

void WriteFile(const fs::path& path, const std::string& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file and folder below root: relative path -> bytes, or "<folder>".
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        tree[relative] = entry.is_directory() ? "<folder>" : ReadFile(entry.path());
    }
    return tree;
}

std::string Utf8(const fs::path& path) {
#ifdef _WIN32
    const std::wstring wide = path.wstring();
    return PackageTextToUtf8(PackageText(wide.begin(), wide.end()));
#else
    return path.string();
#endif
}

// Runs the tool's command line; out and err receive what it printed.
int RunTool(const std::vector<std::string>& args, std::string* out = nullptr,
            std::string* err = nullptr) {
    std::FILE* o = std::tmpfile();
    std::FILE* e = std::tmpfile();
    const int code = PackToolMain(args, o, e);
    for (auto [file, text] : {std::pair{o, out}, std::pair{e, err}}) {
        std::string captured;
        std::rewind(file);
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
            captured.append(buffer, got);
        std::fclose(file);
        if (text != nullptr) *text = captured;
    }
    return code;
}

TEST(PackTool, SmallFolderGivesTheExactLayout) {
    Sandbox box;
    WriteFile(box.Root() / "in" / "a.txt", "abc");
    fs::create_directories(box.Root() / "in" / "E");
    const fs::path out = box.Root() / "package.bin";
    std::vector<std::string> problems;
    ASSERT_EQ(PackFolder(box.Root() / "in", out, &problems), RESULT_OK);
    EXPECT_TRUE(problems.empty());
    // a.txt ("abc") and the empty folder E inside PackageFiles, byte by byte.
    const std::string expected("abc"
                               "\x03\0\0\0\0\0\0\0"                  // E's list: base 3, count 0
                               "\0\0\0\0\x03\0\0\0\0a.txt\x05\0\0\0" // a.txt: 0, 3, file
                               "\x03\0\0\0\x08\0\0\0\x80"
                               "E\x01\0\0\0"                                  // E: 3, 8, folder
                               "\0\0\0\0\x02\0\0\0"                           // base 0, count 2
                               "\0\0\0\0\x33\0\0\0\x80PackageFiles\x0c\0\0\0" // the root entry
                               "\0\0\0\0\x01\0\0\0" // root list: base 0, count 1
                               "This is a file list .\x15\0\0\0",
                               109);
    EXPECT_EQ(ReadFile(out), expected);
}

TEST(PackTool, RoundTripOfAGeneratedTree) {
    Sandbox box;
    const fs::path in = box.Root() / "in";
    std::mt19937 random(20240601);
    // 300 files in folders up to five deep, of sizes around the chunk edges
    // among others, some without an extension, and a few empty folders.
    const uint32_t sizes[] = {0, 1, 13, 16383, 16384, 16385, 40000};
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 300; ++i) {
        std::string folder;
        const int depth = static_cast<int>(random() % 6);
        for (int d = 0; d < depth; ++d)
            folder += "dir" + std::to_string(random() % 3) + "/";
        const std::string name = (i % 4 == 0 ? "NOEXT" : "file") + std::to_string(i) +
                                 (i % 4 == 0   ? ""
                                  : i % 4 == 1 ? ".bin"
                                               : ".txt");
        std::string data(i % 10 == 0 ? sizes[i / 10 % 7] : random() % 3000, '\0');
        for (char& c : data)
            c = static_cast<char>(random());
        WriteFile(in / (folder + name), data);
        expected["PackageFiles/" + folder + name] = data;
    }
    for (const char* empty : {"empty", "dir0/empty", "dir1/dir2/nothing here"}) {
        fs::create_directories(in / empty);
    }
    for (const auto& entry : fs::recursive_directory_iterator(in)) {
        if (entry.is_directory()) {
            expected["PackageFiles/" + fs::relative(entry.path(), in).generic_string()] =
                "<folder>";
        }
    }
    expected["PackageFiles"] = "<folder>";

    const fs::path package = box.Root() / "package.bin";
    ASSERT_EQ(RunTool({"pack", Utf8(in), Utf8(package)}), 0);
    std::string listing;
    ASSERT_EQ(RunTool({"list", Utf8(package)}, &listing), 0);
    char line[128];
    std::snprintf(line, sizeof(line), "%-6s %10s  %s", "file", "13", "\\PackageFiles\\");
    EXPECT_NE(listing.find(line), std::string::npos) << listing;
    std::snprintf(line, sizeof(line), "%-6s %10s  %s\n", "folder", "-",
                  "\\PackageFiles\\dir1\\dir2\\nothing here\\");
    EXPECT_NE(listing.find(line), std::string::npos) << listing;

    const fs::path out = box.Root() / "out";
    ASSERT_EQ(RunTool({"extract", Utf8(package), Utf8(out)}), 0);
    EXPECT_EQ(Tree(out), expected);

    // The same folder packs to the same bytes.
    const fs::path again = box.Root() / "again.bin";
    ASSERT_EQ(RunTool({"pack", Utf8(in), Utf8(again)}), 0);
    EXPECT_EQ(ReadFile(again), ReadFile(package));
}

TEST(PackTool, ExtractsOneEntry) {
    Sandbox box;
    WriteFile(box.Root() / "in" / "SetupScript.xml", "<Config/>");
    WriteFile(box.Root() / "in" / "bin" / "tool.exe", "MZ");
    const fs::path package = box.Root() / "p.bin";
    ASSERT_EQ(RunTool({"pack", Utf8(box.Root() / "in"), Utf8(package)}), 0);
    const fs::path out = box.Root() / "out";
    ASSERT_EQ(RunTool({"extract", Utf8(package), Utf8(out), "\\packagefiles\\setupscript.xml"}), 0);
    EXPECT_EQ(Tree(out),
              (std::map<std::string, std::string>{{"PackageFiles", "<folder>"},
                                                  {"PackageFiles/SetupScript.xml", "<Config/>"}}));
    std::string err;
    EXPECT_EQ(RunTool({"extract", Utf8(package), Utf8(out), "\\PackageFiles\\none"}, nullptr, &err),
              1);
    EXPECT_NE(err.find("no entry \\PackageFiles\\none"), std::string::npos) << err;
}

TEST(PackTool, RefusesWithReasons) {
    struct Case {
        const char* what;
        std::vector<std::string> files; // below the packed folder
        std::string reason;
    };
#ifdef _WIN32
    GTEST_SKIP() << "Windows cannot make these names";
#else
    const std::vector<Case> cases = {
        {"device name", {"bin/CON"}, "PackageFiles\\bin\\CON: the name is a DOS device name"},
        {"device name with extension", {"nul.txt"}, "PackageFiles\\nul.txt: the name is a DOS"},
        {"colon", {"a:b"}, "PackageFiles\\a:b: the name holds one of"},
        {"backslash", {"a\\b"}, "PackageFiles\\a\\b: the name holds one of"},
        {"trailing dot", {"dir./x"}, "PackageFiles\\dir.: the name ends in a dot or a space"},
        {"trailing space", {"x "}, "PackageFiles\\x : the name ends in a dot or a space"},
        {"control character", {"a\tb"}, "the name holds one of"},
        {"case clash",
         {"Readme.txt", "README.TXT"},
         "PackageFiles\\Readme.txt: clashes with README.TXT when case is ignored"},
        {"case clash of folders",
         {"Bin/a", "bin/b"},
         "PackageFiles\\bin: clashes with Bin when case is ignored"},
        {"name outside ASCII",
         {"caf\xc3\xa9.txt"},
         "PackageFiles\\caf\xc3\xa9.txt: the name is not ASCII"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        for (const std::string& file : c.files)
            WriteFile(box.Root() / "in" / file, "x");
        const fs::path package = box.Root() / "p.bin";
        std::string err;
        EXPECT_EQ(RunTool({"pack", Utf8(box.Root() / "in"), Utf8(package)}, nullptr, &err), 1);
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_NE(err.find("was not written"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(package));
    }
#endif
}

TEST(PackTool, RefusesEveryProblemAtOnceAndLinks) {
#ifdef _WIN32
    GTEST_SKIP() << "the names and links of this test cannot be made on Windows";
#else
    Sandbox box;
    const fs::path in = box.Root() / "in";
    WriteFile(in / "ok.txt", "x");
    WriteFile(in / "a" / "CON", "x");
    WriteFile(in / "b" / "...", "x");
    fs::create_directory_symlink(in / "a", in / "link");
    std::vector<std::string> problems;
    EXPECT_EQ(PackFolder(in, box.Root() / "p.bin", &problems), RESULT_INVALID_ARGUMENT);
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_NE(problems[0].find("PackageFiles\\a\\CON: "), std::string::npos);
    EXPECT_NE(problems[1].find("PackageFiles\\b\\...: "), std::string::npos);
    EXPECT_NE(problems[2].find("PackageFiles\\link: is a link"), std::string::npos);
#endif
}

TEST(PackTool, RefusesPathsTooLongForThePackageFolder) {
    // 173 characters below the package folder fit (with 64 allowed for the
    // temporary folder and 22 for the package folder's own name, 259 in all);
    // one more is refused, named, and nothing is written.
    Sandbox box;
    const fs::path in = box.Root() / "in";
    const std::string folder(40, 'd');
    const std::string prefix = "PackageFiles\\" + folder + "\\";
    const std::string fits(173 - prefix.size(), 'f');
    const std::string tooLong(174 - prefix.size(), 'g');
    WriteFile(in / folder / fits, "x");
    std::vector<std::string> problems;
    EXPECT_EQ(PackFolder(in, box.Root() / "ok.bin", &problems), RESULT_OK);
    EXPECT_TRUE(problems.empty());
    WriteFile(in / folder / tooLong, "x");
    const fs::path package = box.Root() / "p.bin";
    EXPECT_EQ(PackFolder(in, package, &problems), RESULT_INVALID_ARGUMENT);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], prefix + tooLong +
                               ": the path has 174 characters; below the setup program's package "
                               "folder at most 173 fit in 260 (allowing 64 for the temporary "
                               "folder)");
    EXPECT_FALSE(fs::exists(package));
}

TEST(PackTool, ListAndExtractSayWhatIsWrong) {
    using namespace package_testing;
    Sandbox box;
    struct Case {
        const char* fault;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const Case cases[] = {
        {"a device name not named", BuildPackage({Folder("bin", {File("CON", "x")})}),
         "not a valid package: \\PackageFiles\\bin\\CON: the name is a DOS device name"},
        {"a trailing space not named", BuildPackage({File("x ", "x")}),
         "not a valid package: \\PackageFiles\\x : the name ends in a dot or a space"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const fs::path package = box.Root() / "bad.bin";
        WriteFile(package, std::string(c.bytes.begin(), c.bytes.end()));
        for (const char* command : {"list", "extract"}) {
            std::string err;
            std::vector<std::string> args = {command, Utf8(package)};
            if (args[0] == "extract") args.push_back(Utf8(box.Root() / "out"));
            EXPECT_EQ(RunTool(args, nullptr, &err), 1);
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
            EXPECT_FALSE(fs::exists(box.Root() / "out"));
        }
    }

    // An extraction that fails names the step and says why in words.
    WriteFile(box.Root() / "in" / "a.txt", "a");
    const fs::path package = box.Root() / "p.bin";
    ASSERT_EQ(RunTool({"pack", Utf8(box.Root() / "in"), Utf8(package)}), 0);
    WriteFile(box.Root() / "blocked" / "PackageFiles", "a file where a folder must go");
    std::string err;
    EXPECT_EQ(RunTool({"extract", Utf8(package), Utf8(box.Root() / "blocked")}, nullptr, &err), 1);
    EXPECT_NE(err.find("failed: the folder "), std::string::npos) << err;
    EXPECT_NE(err.find("PackageFiles: it cannot be created"), std::string::npos) << err;
}

TEST(PackTool, OtherFailures) {
    Sandbox box;
    std::string err;
    // The package cannot be written into the folder it packs.
    WriteFile(box.Root() / "in" / "a", "x");
    EXPECT_EQ(RunTool({"pack", Utf8(box.Root() / "in"), Utf8(box.Root() / "in" / "p.bin")}, nullptr,
                      &err),
              1);
    EXPECT_NE(err.find("cannot lie inside the folder"), std::string::npos) << err;
    EXPECT_EQ(
        RunTool({"pack", Utf8(box.Root() / "missing"), Utf8(box.Root() / "p.bin")}, nullptr, &err),
        1);
    EXPECT_NE(err.find("is not a folder"), std::string::npos) << err;

    // Not a package.
    WriteFile(box.Root() / "junk.bin", "this is no package at all");
    EXPECT_EQ(RunTool({"list", Utf8(box.Root() / "junk.bin")}, nullptr, &err), 1);
    EXPECT_NE(err.find("not a valid package: the container does not end in its trailer text"),
              std::string::npos)
        << err;
    WriteFile(box.Root() / "empty.bin", "");
    EXPECT_EQ(RunTool({"list", Utf8(box.Root() / "empty.bin")}, nullptr, &err), 1);
    EXPECT_EQ(RunTool({"list", Utf8(box.Root() / "none.bin")}, nullptr, &err), 1);

    // Usage.
    std::string out;
    EXPECT_EQ(RunTool({}, nullptr, &err), 2);
    EXPECT_NE(err.find("usage: ktpack pack FOLDER PACKAGE"), std::string::npos);
    EXPECT_EQ(RunTool({"pack", "only-one"}), 2);
    EXPECT_EQ(RunTool({"unknown", "a", "b"}), 2);
    EXPECT_EQ(RunTool({"help"}, &out), 0);
    EXPECT_NE(out.find("ktpack extract PACKAGE FOLDER [ENTRY]"), std::string::npos);
}

} // namespace
