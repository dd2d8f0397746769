// Package container: reading, name checks and the extraction plan, on
// containers built byte by byte.
#include "installer/engine/package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "installer/engine/package_test_support.h"

using namespace package_testing;

namespace {

struct Listed {
    std::string path;
    uint32_t offset;
    uint32_t size;
    uint8_t flags;
    bool operator==(const Listed& o) const {
        return path == o.path && offset == o.offset && size == o.size && flags == o.flags;
    }
};

std::ostream& operator<<(std::ostream& os, const Listed& e) {
    return os << "{" << e.path << ", " << e.offset << ", " << e.size << ", " << int(e.flags) << "}";
}

ResultCode Read(const std::vector<uint8_t>& bytes, std::vector<PackageItem>* items,
                PackageFault* fault = nullptr,
                const PackageDecoder& decoder = PackageAsciiDecoder()) {
    return PackageReadItems(bytes.data(), static_cast<uint32_t>(bytes.size()), decoder, items,
                            fault);
}

std::vector<Listed> List(const std::vector<uint8_t>& bytes) {
    std::vector<PackageItem> items;
    PackageFault fault = PACKAGE_FAULT_NONE;
    EXPECT_EQ(Read(bytes, &items, &fault), RESULT_OK) << PackageFaultText(fault);
    std::vector<Listed> listed;
    for (const PackageItem& item : items) {
        listed.push_back({Show(item.relativePath), item.offset, item.size, item.flags});
    }
    return listed;
}

// ---------------------------------------------------------------------------
// Layouts

// PackageFiles with the file a.txt ("abc") and the empty folder E, as the
// packaged layout stores it.
const uint8_t kSmallPackage[] = {
    0x61, 0x62, 0x63, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0x00, 0x00, 0x00, 0x00, 0x61, 0x2e, 0x74, 0x78, 0x74, 0x05, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00,
    0x00, 0x08, 0x00, 0x00, 0x00, 0x80, 0x45, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x33, 0x00, 0x00, 0x00, 0x80, 0x50, 0x61, 0x63, 0x6b,
    0x61, 0x67, 0x65, 0x46, 0x69, 0x6c, 0x65, 0x73, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x54, 0x68, 0x69, 0x73, 0x20, 0x69, 0x73, 0x20, 0x61, 0x20, 0x66, 0x69,
    0x6c, 0x65, 0x20, 0x6c, 0x69, 0x73, 0x74, 0x20, 0x2e, 0x15, 0x00, 0x00, 0x00};

TEST(PackageRead, SmallPackageByteForByte) {
    const std::vector<uint8_t> bytes(std::begin(kSmallPackage), std::end(kSmallPackage));
    // The test's builder lays it out the same way.
    EXPECT_EQ(BuildPackage({File("a.txt", "abc"), Folder("E", {})}), bytes);

    std::vector<PackageItem> items;
    ASSERT_EQ(Read(bytes, &items), RESULT_OK);
    ASSERT_EQ(items.size(), 2u);
    // Last stored first: the empty folder, then the file.
    EXPECT_EQ(Show(items[0].name), "E");
    EXPECT_EQ(Show(items[0].relativePath), "\\PackageFiles\\E\\");
    EXPECT_EQ(items[0].offset, 3u);
    EXPECT_EQ(items[0].size, 8u);
    EXPECT_EQ(items[0].flags, ENTRY_FLAG_FOLDER);
    EXPECT_EQ(Show(items[1].name), "a.txt");
    EXPECT_EQ(Show(items[1].relativePath), "\\PackageFiles\\a.txt");
    EXPECT_EQ(items[1].offset, 0u);
    EXPECT_EQ(items[1].size, 3u);
    EXPECT_EQ(items[1].flags, 0u);
}

TEST(PackageRead, OrderPathsAndFlags) {
    const std::string big(16385, 'x');
    struct Case {
        const char* what;
        std::vector<Node> root;
        std::vector<Listed> expected;
    };
    const std::vector<Case> cases = {
        {"a file of the root list has its bare name",
         {File("root.txt", "12"), Folder("PackageFiles", {File("in.txt", "3")})},
         {{"\\PackageFiles\\in.txt", 2, 1, 0}, {"root.txt", 0, 2, 0}}},
        {"each list last stored first, depth-first",
         {Folder("PackageFiles",
                 {File("1", "a"), Folder("d", {File("2", "b"), File("3", "c")}), File("4", "d")})},
         {{"\\PackageFiles\\4", 39, 1, 0},
          {"\\PackageFiles\\d\\3", 2, 1, 0},
          {"\\PackageFiles\\d\\2", 1, 1, 0},
          {"\\PackageFiles\\1", 0, 1, 0}}},
        {"an empty folder is listed with a closing separator, a full one is not",
         {Folder("PackageFiles", {Folder("Reg", {}), Folder("full", {Folder("deep", {})})})},
         {{"\\PackageFiles\\full\\deep\\", 8, 8, ENTRY_FLAG_FOLDER},
          {"\\PackageFiles\\Reg\\", 0, 8, ENTRY_FLAG_FOLDER}}},
        {"an empty root list lists nothing", {}, {}},
        {"an empty PackageFiles is an empty folder",
         {Folder("PackageFiles", {})},
         {{"\\PackageFiles\\", 0, 8, ENTRY_FLAG_FOLDER}}},
        {"an entry stored twice is listed twice",
         {Folder("PackageFiles", {File("same", "one"), File("same", "two")})},
         {{"\\PackageFiles\\same", 3, 3, 0}, {"\\PackageFiles\\same", 0, 3, 0}}},
        {"zero-size, 16384 and 16385-byte files",
         {Folder("PackageFiles",
                 {File("empty", ""), File("chunk", std::string(16384, 'c')), File("more", big)})},
         {{"\\PackageFiles\\more", 16384, 16385, 0},
          {"\\PackageFiles\\chunk", 0, 16384, 0},
          {"\\PackageFiles\\empty", 0, 0, 0}}},
        {"inside a folder bit 7 marks a folder, other bits do not matter",
         {Folder("PackageFiles",
                 {WithFlags(Folder("odd", {}), 0x81), WithFlags(File("plain", "p"), 0x01)})},
         {{"\\PackageFiles\\plain", 8, 1, 0}, {"\\PackageFiles\\odd\\", 0, 8, ENTRY_FLAG_FOLDER}}},
        {"names that only look like devices or dots are fine",
         {Folder("PackageFiles", {File("CONSOLE", ""), File("COM10", ""), File("LPT", ""),
                                  File(".profile", ""), File("a..b", ""), File("NULL.txt", "")})},
         {{"\\PackageFiles\\NULL.txt", 0, 0, 0},
          {"\\PackageFiles\\a..b", 0, 0, 0},
          {"\\PackageFiles\\.profile", 0, 0, 0},
          {"\\PackageFiles\\LPT", 0, 0, 0},
          {"\\PackageFiles\\COM10", 0, 0, 0},
          {"\\PackageFiles\\CONSOLE", 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(List(BuildContainer(c.root)), c.expected);
    }
}

TEST(PackageRead, NameLengthLimitAndNul) {
    // 259 bytes are a name; the root file keeps its bare name.
    const std::string longest(259, 'n');
    EXPECT_EQ(List(BuildContainer({File(longest, "z")})),
              (std::vector<Listed>{{longest, 0, 1, 0}}));
    // A name is taken up to its first NUL.
    ContainerBytes cut;
    cut.Text("data").Entry(0, 4, 0, std::string("abc\0def", 7)).ListEnd(0, 1).Trailer();
    EXPECT_EQ(List(cut.bytes), (std::vector<Listed>{{"abc", 0, 4, 0}}));
    // So is the trailer.
    ContainerBytes trailer;
    trailer.ListEnd(0, 0).Text(PACKAGE_TRAILER_TEXT).U8(0).U32(22);
    EXPECT_EQ(List(trailer.bytes), std::vector<Listed>{});
}

TEST(PackageRead, AppendsToTheListAndLeavesItAloneOnFailure) {
    std::vector<PackageItem> items(1);
    items[0].relativePath = Text16("kept");
    const std::vector<uint8_t> good = BuildPackage({File("a", "1")});
    ASSERT_EQ(Read(good, &items), RESULT_OK);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(Show(items[0].relativePath), "kept");
    EXPECT_EQ(Show(items[1].relativePath), "\\PackageFiles\\a");

    // Two good entries read before a bad one: none of them is appended.
    const std::vector<uint8_t> bad =
        BuildPackage({File("bad:name", "x"), File("b", "2"), File("c", "3")});
    EXPECT_EQ(Read(bad, &items), RESULT_BAD_DATA);
    EXPECT_EQ(items.size(), 2u);
}

TEST(PackageRead, Arguments) {
    std::vector<PackageItem> items;
    const uint8_t byte = 0;
    PackageFault fault = PACKAGE_FAULT_TRAILER;
    EXPECT_EQ(PackageReadItems(nullptr, 10, PackageAsciiDecoder(), &items, &fault),
              RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(fault, PACKAGE_FAULT_NONE);
    EXPECT_EQ(PackageReadItems(&byte, 0, PackageAsciiDecoder(), &items), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(PackageReadItems(&byte, 1, PackageAsciiDecoder(), nullptr), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(PackageReadItems(&byte, 1, PackageDecoder{nullptr, nullptr}, &items),
              RESULT_INVALID_ARGUMENT);
}

// ---------------------------------------------------------------------------
// Malformed containers

TEST(PackageRead, MalformedContainersFail) {
    for (const Malformed& c : MalformedCases()) {
        SCOPED_TRACE(c.what);
        std::vector<PackageItem> items;
        PackageFault fault = PACKAGE_FAULT_NONE;
        EXPECT_EQ(Read(c.bytes, &items, &fault), RESULT_BAD_DATA);
        EXPECT_EQ(fault, c.fault) << PackageFaultText(fault);
        EXPECT_TRUE(items.empty());
    }
}

TEST(PackageRead, FilesMayShareDataUpToTheContainersLength) {
    // Two entries naming the same 3 bytes: 6 bytes written from a container of
    // 70 bytes are no danger, and such a list is read as it stands.
    ContainerBytes small;
    small.Text("abc").Entry(0, 3, 0, "a").Entry(0, 3, 0, "b").ListEnd(0, 2).Trailer();
    std::vector<PackageItem> items;
    ASSERT_EQ(Read(small.bytes, &items), RESULT_OK);
    EXPECT_EQ(items.size(), 2u);
    // The limit is the container's own length: sizes adding up to exactly it
    // are read, one byte more is refused.
    for (uint32_t extra : {0u, 1u}) {
        ContainerBytes c;
        c.Text(std::string(40, 'z'));
        const uint32_t length = 40 + 2 * (PACKAGE_ENTRY_FIELD_BYTES + 1) + 8 + 25;
        c.Entry(0, 40, 0, "a").Entry(0, length - 40 + extra, 0, "b").ListEnd(0, 2).Trailer();
        ASSERT_EQ(c.Size(), length);
        items.clear();
        PackageFault fault = PACKAGE_FAULT_NONE;
        EXPECT_EQ(Read(c.bytes, &items, &fault), extra ? RESULT_BAD_DATA : RESULT_OK) << extra;
        EXPECT_EQ(fault, extra ? PACKAGE_FAULT_SHARED_DATA : PACKAGE_FAULT_NONE) << extra;
    }
}

// The bytes of one of MalformedCases, by its description.
std::vector<uint8_t> MalformedBytes(const std::string& what) {
    for (const Malformed& m : MalformedCases()) {
        if (what == m.what) return m.bytes;
    }
    ADD_FAILURE() << "no malformed case " << what;
    return {};
}

TEST(PackageRead, FailuresNameTheEntryAndTheReason) {
    struct Case {
        const char* fault;
        std::vector<uint8_t> bytes;
        const char* text;
    };
    const Case cases[] = {
        {"a device name reported as leaving the package folder",
         BuildPackage({Folder("bin", {File("CON.txt", "x")})}),
         "\\PackageFiles\\bin\\CON.txt: the name is a DOS device name (CON, PRN, AUX, NUL, "
         "COM1-9, LPT1-9)"},
        {"a trailing dot not named", BuildPackage({File("a.", "x")}),
         "\\PackageFiles\\a.: the name ends in a dot or a space"},
        {"a parent folder name not named", BuildContainer({Folder("..", {File("f", "x")})}),
         "\\..: the name is \".\" or \"..\""},
        {"bytes the code page cannot take not shown", BuildPackage({File("caf\xE9\\x", "x")}),
         "\\PackageFiles\\caf\\xE9\\x5Cx: a name cannot be converted from the code page"},
        {"a file past the end not named",
         [] {
             ContainerBytes t;
             t.Entry(0, 500, 0, "big.bin").ListEnd(0, 1);
             const uint32_t size = t.Size();
             t.Entry(0, size, 0x80, "PackageFiles").ListEnd(0, 1).Trailer();
             return t.bytes;
         }(),
         "\\PackageFiles\\big.bin: a file's data reaches outside the container"},
        {"a short list inside a folder not named after the folder",
         MalformedBytes("a folder's list reaching below its region"),
         "\\PackageFiles: a list has too few bytes for its count and entries"},
        {"the root list not named", ContainerBytes().Trailer().bytes,
         "the root list: a list has too few bytes for its count and entries"},
        {"the trailer given a path", ContainerBytes().U8(0).U8(0).U8(0).bytes,
         "the container does not end in its trailer text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        std::vector<PackageItem> items;
        PackageFailure failure;
        EXPECT_EQ(PackageReadItems(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()),
                                   PackageAsciiDecoder(), &items, nullptr, &failure),
                  RESULT_BAD_DATA);
        EXPECT_EQ(PackageFailureText(failure), c.text);
    }
    // Shared data names the file whose size passed the container's length.
    for (const Malformed& m : MalformedCases()) {
        if (m.fault != PACKAGE_FAULT_SHARED_DATA) continue;
        std::vector<PackageItem> items;
        PackageFailure failure;
        PackageReadItems(m.bytes.data(), static_cast<uint32_t>(m.bytes.size()),
                         PackageAsciiDecoder(), &items, nullptr, &failure);
        EXPECT_EQ(failure.fault, PACKAGE_FAULT_SHARED_DATA);
        EXPECT_EQ(Show(failure.path), "f62"); // read from the last stored entry
    }
    // A container that reads leaves the failure empty.
    std::vector<PackageItem> items;
    PackageFailure failure;
    failure.fault = PACKAGE_FAULT_DEPTH;
    const std::vector<uint8_t> good = BuildPackage({File("a", "b")});
    EXPECT_EQ(PackageReadItems(good.data(), static_cast<uint32_t>(good.size()),
                               PackageAsciiDecoder(), &items, nullptr, &failure),
              RESULT_OK);
    EXPECT_EQ(failure.fault, PACKAGE_FAULT_NONE);
    EXPECT_TRUE(failure.path.empty());
    EXPECT_EQ(PackageFailureText(failure), "");
}

TEST(PackageRead, EveryTruncationOfAGoodContainerFails) {
    // Cutting bytes off the front keeps the trailer but moves every position:
    // each cut must fail cleanly (or, rarely, read something else), never read
    // outside the bytes.
    const std::vector<uint8_t> good = BuildPackage(
        {File("a.txt", "hello"), Folder("sub", {File("LICENSE", "l"), Folder("E", {})})});
    for (size_t cut = 1; cut < good.size(); ++cut) {
        const std::vector<uint8_t> tail(good.begin() + static_cast<std::ptrdiff_t>(cut),
                                        good.end());
        std::vector<PackageItem> items;
        const ResultCode rc = Read(tail, &items);
        EXPECT_TRUE(rc == RESULT_OK || rc == RESULT_BAD_DATA) << cut;
        const std::vector<uint8_t> head(good.begin(),
                                        good.end() - static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(Read(head, &items), RESULT_BAD_DATA) << cut;
    }
}

// ---------------------------------------------------------------------------
// Names

TEST(PackageName, Checks) {
    struct Case {
        std::vector<uint16_t> name;
        PackageNameFault fault;
        const char* what;
    };
    const std::vector<Case> cases = {
        {{}, PACKAGE_NAME_EMPTY, "empty"},
        {{'.'}, PACKAGE_NAME_DOTS, "dot"},
        {{'.', '.'}, PACKAGE_NAME_DOTS, "two dots"},
        {{'a', 0x5C, 'b'}, PACKAGE_NAME_BAD_CHAR, "backslash"},
        {{'a', '/', 'b'}, PACKAGE_NAME_BAD_CHAR, "slash"},
        {{'C', ':'}, PACKAGE_NAME_BAD_CHAR, "colon (drive or stream)"},
        {{'a', 0x01}, PACKAGE_NAME_BAD_CHAR, "control character"},
        {{'a', 0x1F}, PACKAGE_NAME_BAD_CHAR, "last control character"},
        {{'a', 0x7F}, PACKAGE_NAME_BAD_CHAR, "delete"},
        {{'a', '.'}, PACKAGE_NAME_TRAILING, "trailing dot"},
        {{'a', ' '}, PACKAGE_NAME_TRAILING, "trailing space"},
        {{'c', 'O', 'n'}, PACKAGE_NAME_DEVICE, "device in mixed case"},
        {{'C', 'O', 'M', 0x00B9}, PACKAGE_NAME_DEVICE, "COM with superscript one"},
        {{'L', 'P', 'T', 0x00B3, '.', 'x'}, PACKAGE_NAME_DEVICE, "LPT with superscript three"},
        {{'N', 'U', 'L', ' ', ' ', '.', 'x'}, PACKAGE_NAME_DEVICE, "device, spaces, extension"},
        {{'C', 'O', 'M', '0'}, PACKAGE_NAME_OK, "COM0 is no device name"},
        {{'C', 'O', 'M', 0x00B4}, PACKAGE_NAME_OK, "acute accent is no digit"},
        {{'a', 0xFF3C, 'b'}, PACKAGE_NAME_OK, "fullwidth backslash is no separator"},
        {{0x6A4A, '.', 't', 'x', 't'}, PACKAGE_NAME_OK, "CJK character"},
        {{' ', 'a'}, PACKAGE_NAME_OK, "leading space"},
        {std::vector<uint16_t>(259, 'n'), PACKAGE_NAME_OK, "259 units"},
        {std::vector<uint16_t>(260, 'n'), PACKAGE_NAME_TOO_LONG, "260 units"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PackageCheckName(c.name.data(), static_cast<uint32_t>(c.name.size())), c.fault)
            << c.what;
    }
    EXPECT_EQ(PackageCheckName(nullptr, 0), PACKAGE_NAME_EMPTY);
    EXPECT_STREQ(PackageNameFaultText(PACKAGE_NAME_OK), "");
    EXPECT_NE(std::strlen(PackageNameFaultText(PACKAGE_NAME_DEVICE)), 0u);
}

// A double-byte code page in miniature: 0x95 starts a two-byte character,
// the rest is ASCII.
uint32_t DecodeDoubleByte(void*, const uint8_t* bytes, uint32_t size, uint16_t* out,
                          uint32_t capacity) {
    uint32_t units = 0;
    for (uint32_t i = 0; i < size; ++i) {
        if (units == capacity) return 0;
        if (bytes[i] == 0x95 && i + 1 < size) {
            out[units++] = static_cast<uint16_t>(0x6A00 | bytes[++i]);
        } else {
            out[units++] = bytes[i];
        }
    }
    return units;
}

TEST(PackageName, CheckedAfterConversion) {
    const PackageDecoder doubleByte{DecodeDoubleByte, nullptr};
    // The trail byte 0x5C belongs to a character: no separator.
    std::vector<PackageItem> items;
    ASSERT_EQ(Read(BuildPackage({File("\x95\x5C.txt", "x")}), &items, nullptr, doubleByte),
              RESULT_OK);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(Show(items[0].name), "\\u6A5C.txt");
    EXPECT_EQ(Show(items[0].relativePath), "\\PackageFiles\\\\u6A5C.txt");
    // The same byte on its own is a backslash.
    PackageFault fault = PACKAGE_FAULT_NONE;
    EXPECT_EQ(Read(BuildPackage({File("a\x5C.txt", "x")}), &items, &fault, doubleByte),
              RESULT_BAD_DATA);
    EXPECT_EQ(fault, PACKAGE_FAULT_NAME_UNSAFE);
}

uint32_t DecodeNothing(void*, const uint8_t*, uint32_t, uint16_t*, uint32_t) { return 0; }

TEST(PackageName, DecoderFailureFailsTheRead) {
    std::vector<PackageItem> items;
    PackageFault fault = PACKAGE_FAULT_NONE;
    // The trailer is decoded as well.
    EXPECT_EQ(Read(BuildPackage({}), &items, &fault, PackageDecoder{DecodeNothing, nullptr}),
              RESULT_BAD_DATA);
    EXPECT_EQ(fault, PACKAGE_FAULT_TRAILER);
}

// ---------------------------------------------------------------------------
// Extraction plan, on a sink that records what it is asked to do

struct RecordingSink : PackageSink {
    std::vector<std::string> log;
    std::map<std::string, std::string> files;
    std::string open;
    std::string failOn; // a log line whose call fails

    ResultCode Result(const std::string& line) {
        log.push_back(line);
        return line == failOn ? RESULT_SHORT_WRITE : RESULT_OK;
    }
    ResultCode MakeFolder(const PackageText& path) override {
        return Result("mkdir " + Show(path));
    }
    ResultCode OpenFile(const PackageText& path) override {
        open = Show(path);
        files[open].clear();
        return Result("open " + open);
    }
    ResultCode WriteChunk(const uint8_t* data, uint32_t size) override {
        files[open].append(reinterpret_cast<const char*>(data), size);
        return Result("write " + std::to_string(size));
    }
    ResultCode CloseFile() override { return Result("close"); }
};

struct Extraction {
    std::vector<uint8_t> bytes;
    std::vector<PackageItem> items;
    RecordingSink sink;

    explicit Extraction(const std::vector<uint8_t>& container) : bytes(container) {
        EXPECT_EQ(Read(bytes, &items), RESULT_OK);
    }
    ResultCode Run(const std::string& filter = "", const std::string& destination = "D:\\pkg\\") {
        return PackageExtractItems(bytes.data(), static_cast<uint32_t>(bytes.size()), items,
                                   Text16(filter), Text16(destination), &sink);
    }
};

TEST(PackageExtract, ChunksOfOneBufferEach) {
    struct Case {
        uint32_t size;
        std::vector<std::string> writes;
    };
    const std::vector<Case> cases = {
        {0, {}},
        {1, {"write 1"}},
        {16384, {"write 16384"}},
        {16385, {"write 16384", "write 1"}},
        {40000, {"write 16384", "write 16384", "write 7232"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string data(c.size, '\0');
        for (uint32_t i = 0; i < c.size; ++i)
            data[i] = static_cast<char>(i * 7 + 3);
        Extraction x(BuildPackage({File("f.bin", data)}));
        ASSERT_EQ(x.Run(), RESULT_OK);
        std::vector<std::string> expected = {"mkdir D:\\pkg\\PackageFiles",
                                             "open D:\\pkg\\PackageFiles\\f.bin"};
        expected.insert(expected.end(), c.writes.begin(), c.writes.end());
        expected.push_back("close");
        EXPECT_EQ(x.sink.log, expected);
        EXPECT_EQ(x.sink.files["D:\\pkg\\PackageFiles\\f.bin"], data);
    }
}

TEST(PackageExtract, TargetsAndFolders) {
    Extraction x(BuildContainer(
        {File("root.txt", "r"),
         Folder("PackageFiles", {Folder("Reg", {}), Folder("bin", {File("LICENSE", "lic")})})}));
    ASSERT_EQ(x.Run("", "D:\\pkg"), RESULT_OK); // no closing separator: one is added
    const std::vector<std::string> expected = {
        // A file without an extension: its parent is made, the file is written.
        "mkdir D:\\pkg\\PackageFiles\\bin", "open D:\\pkg\\PackageFiles\\bin\\LICENSE", "write 3",
        "close",
        // An empty folder is made whole; nothing is written.
        "mkdir D:\\pkg\\PackageFiles\\Reg",
        // A root file lands in the destination.
        "mkdir D:\\pkg", "open D:\\pkg\\root.txt", "write 1", "close"};
    EXPECT_EQ(x.sink.log, expected);

    // A destination ending in "/": a root file's folder is still made.
    Extraction slash(BuildContainer({File("root.txt", "r")}));
    ASSERT_EQ(slash.Run("", "D:/pkg/"), RESULT_OK);
    EXPECT_EQ(slash.sink.log, (std::vector<std::string>{"mkdir D:/pkg", "open D:/pkg/root.txt",
                                                        "write 1", "close"}));
}

TEST(PackageExtract, Filter) {
    const std::vector<uint8_t> bytes =
        BuildPackage({File("SetupScript.xml", "<x/>"), File("other", "o")});
    Extraction other(bytes);
    // Matched ignoring case; only that entry is written.
    ASSERT_EQ(other.Run("\\packagefiles\\SETUPSCRIPT.XML"), RESULT_OK);
    EXPECT_EQ(other.sink.log,
              (std::vector<std::string>{"mkdir D:\\pkg\\PackageFiles",
                                        "open D:\\pkg\\PackageFiles\\SetupScript.xml", "write 4",
                                        "close"}));
    // Nothing matches: nothing is written.
    Extraction none(bytes);
    EXPECT_EQ(none.Run("\\PackageFiles\\SetupScript.xm"), RESULT_NOT_FOUND);
    EXPECT_TRUE(none.sink.log.empty());
}

TEST(PackageExtract, DuplicatesAreWrittenInListOrder) {
    Extraction x(BuildPackage({File("same", "first stored"), File("same", "second stored")}));
    ASSERT_EQ(x.Run(), RESULT_OK);
    // The list holds the second stored copy first, so the first stored one is
    // written last and stays.
    EXPECT_EQ(x.sink.files["D:\\pkg\\PackageFiles\\same"], "first stored");
    EXPECT_EQ(std::count(x.sink.log.begin(), x.sink.log.end(), "open D:\\pkg\\PackageFiles\\same"),
              2);
}

TEST(PackageExtract, FirstFailureStops) {
    const std::vector<uint8_t> bytes =
        BuildPackage({File("c", "3"), Folder("b", {File("x", "2")}), File("a", "1")});
    struct Case {
        const char* failOn;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"mkdir D:\\pkg\\PackageFiles\\b",
         {"mkdir D:\\pkg\\PackageFiles", "open D:\\pkg\\PackageFiles\\a", "write 1", "close",
          "mkdir D:\\pkg\\PackageFiles\\b"}},
        // A failed write still closes the file, and nothing follows.
        {"write 1",
         {"mkdir D:\\pkg\\PackageFiles", "open D:\\pkg\\PackageFiles\\a", "write 1", "close"}},
        {"open D:\\pkg\\PackageFiles\\a",
         {"mkdir D:\\pkg\\PackageFiles", "open D:\\pkg\\PackageFiles\\a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failOn);
        Extraction x(bytes);
        x.sink.failOn = c.failOn;
        EXPECT_EQ(x.Run(), RESULT_SHORT_WRITE);
        EXPECT_EQ(x.sink.log, c.log);
    }
}

TEST(PackageExtract, ListsNotMadeByTheReaderAreChecked) {
    const std::vector<uint8_t> bytes = BuildPackage({File("a", "1")});
    auto item = [](const std::string& path, uint32_t offset, uint32_t size, uint8_t flags) {
        PackageItem i;
        i.relativePath = Text16(path);
        i.offset = offset;
        i.size = size;
        i.flags = flags;
        return i;
    };
    struct Case {
        const char* what;
        PackageItem item;
    };
    const std::vector<Case> cases = {
        {"parent folder", item("\\PackageFiles\\..\\..\\x", 0, 1, 0)},
        {"drive", item("C:\\x", 0, 1, 0)},
        {"empty component", item("\\PackageFiles\\\\x", 0, 1, 0)},
        {"empty path", item("", 0, 1, 0)},
        {"folder without closing separator", item("\\PackageFiles\\Reg", 0, 8, ENTRY_FLAG_FOLDER)},
        {"file with closing separator", item("\\PackageFiles\\x\\", 0, 1, 0)},
        {"data past the end",
         item("\\PackageFiles\\x", 0, static_cast<uint32_t>(bytes.size() + 1), 0)},
        {"offset wrapping around", item("\\PackageFiles\\x", 0xFFFFFFFFu, 2, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSink sink;
        EXPECT_EQ(PackageExtractItems(bytes.data(), static_cast<uint32_t>(bytes.size()), {c.item},
                                      PackageText(), Text16("D:\\pkg\\"), &sink),
                  RESULT_BAD_DATA);
        EXPECT_TRUE(sink.log.empty());
    }
}

TEST(PackageExtract, Arguments) {
    const std::vector<uint8_t> bytes = BuildPackage({File("a", "1")});
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    RecordingSink sink;
    EXPECT_EQ(PackageExtractItems(nullptr, size, {}, PackageText(), Text16("D:\\"), &sink),
              RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(PackageExtractItems(bytes.data(), size, {}, PackageText(), PackageText(), &sink),
              RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(PackageExtractItems(bytes.data(), size, {}, PackageText(), Text16("D:\\"), nullptr),
              RESULT_INVALID_ARGUMENT);
    // An empty list extracts nothing, successfully.
    EXPECT_EQ(PackageExtractItems(bytes.data(), size, {}, PackageText(), Text16("D:\\"), &sink),
              RESULT_OK);

    PackageItem folder;
    folder.flags = ENTRY_FLAG_FOLDER;
    EXPECT_EQ(PackageWriteEntry(bytes.data(), size, folder, Text16("D:\\f"), &sink),
              RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(PackageWriteEntry(bytes.data(), size, PackageItem(), PackageText(), &sink),
              RESULT_INVALID_ARGUMENT);
    EXPECT_TRUE(sink.log.empty());
}

} // namespace
