// Test helpers of the package container: containers built byte by byte, in
// the layout the reader expects, independently of the packaging tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "installer/engine/package.h"

namespace package_testing {

// A container under construction: bytes appended in stored (forward) order.
struct ContainerBytes {
    std::vector<uint8_t> bytes;

    uint32_t Size() const { return static_cast<uint32_t>(bytes.size()); }
    ContainerBytes& U8(uint8_t value) {
        bytes.push_back(value);
        return *this;
    }
    ContainerBytes& U32(uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    ContainerBytes& Text(const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    // An entry: offset, size, flags, the name's bytes and the stored length.
    ContainerBytes& EntryWithLength(uint32_t offset, uint32_t size, uint8_t flags,
                                    const std::string& name, uint32_t length) {
        return U32(offset).U32(size).U8(flags).Text(name).U32(length);
    }
    ContainerBytes& Entry(uint32_t offset, uint32_t size, uint8_t flags, const std::string& name) {
        return EntryWithLength(offset, size, flags, name, static_cast<uint32_t>(name.size()));
    }
    // The end of a list: its base and its count.
    ContainerBytes& ListEnd(uint32_t base, uint32_t count) { return U32(base).U32(count); }
    // The trailer text and its length.
    ContainerBytes& Trailer() { return Text(PACKAGE_TRAILER_TEXT).U32(PACKAGE_TRAILER_LENGTH); }
};

// One entry of a tree laid out the way the packaged container is.
struct Node {
    std::string name;
    bool folder = false;
    std::string data;           // a file's bytes
    std::vector<Node> children; // a folder's entries in stored order
    int flags = -1;             // the stored flags; -1: 0x80 for a folder, 0 for a file
};

inline Node File(const std::string& name, const std::string& data) {
    Node node;
    node.name = name;
    node.data = data;
    return node;
}

inline Node Folder(const std::string& name, const std::vector<Node>& children) {
    Node node;
    node.name = name;
    node.folder = true;
    node.children = children;
    return node;
}

inline Node WithFlags(Node node, uint8_t flags) {
    node.flags = flags;
    return node;
}

// Writes the children's data back to back, then their list with the region's
// start as base. Returns the region's size.
inline uint32_t PutRegion(ContainerBytes* out, const std::vector<Node>& children) {
    const uint32_t base = out->Size();
    struct Record {
        uint32_t offset, size;
        uint8_t flags;
        std::string name;
    };
    std::vector<Record> records;
    for (const Node& child : children) {
        const uint32_t offset = out->Size() - base;
        uint32_t size = 0;
        if (child.folder) {
            size = PutRegion(out, child.children);
        } else {
            out->Text(child.data);
            size = static_cast<uint32_t>(child.data.size());
        }
        const uint8_t flags =
            child.flags >= 0 ? static_cast<uint8_t>(child.flags) : (child.folder ? 0x80 : 0x00);
        records.push_back({offset, size, flags, child.name});
    }
    for (const Record& r : records)
        out->Entry(r.offset, r.size, r.flags, r.name);
    out->ListEnd(base, static_cast<uint32_t>(records.size()));
    return out->Size() - base;
}

// A whole container: the root entries' data from 0, the root list (base 0)
// and the trailer.
inline std::vector<uint8_t> BuildContainer(const std::vector<Node>& root) {
    ContainerBytes out;
    PutRegion(&out, root);
    out.Trailer();
    return out.bytes;
}

// The packaged form: one root folder PackageFiles.
inline std::vector<uint8_t> BuildPackage(const std::vector<Node>& packageFiles) {
    return BuildContainer({Folder(PACKAGE_ROOT_FOLDER, packageFiles)});
}

inline PackageText Text16(const std::string& ascii) {
    return PackageText(ascii.begin(), ascii.end());
}

// ASCII text as it is, other units as \uXXXX: for assertions.
inline std::string Show(const PackageText& text) {
    std::string out;
    for (uint16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            static const char digits[] = "0123456789ABCDEF";
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out.push_back(digits[(c >> shift) & 15]);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Malformed containers, each with the fault the reader must report.

struct Malformed {
    const char* what;
    std::vector<uint8_t> bytes;
    PackageFault fault;
};

// A chain of levels: each level's region holds two folder entries that both
// point at the level below, so listing it naively would visit 2^levels folders.
inline std::vector<uint8_t> SharedRegions(int levels) {
    ContainerBytes out;
    out.ListEnd(0, 0); // level 0: an empty folder at [0, 8)
    uint32_t below = 0, belowSize = 8;
    for (int level = 1; level <= levels; ++level) {
        const uint32_t start = out.Size();
        out.Entry(below, belowSize, 0x80, "a").Entry(below, belowSize, 0x80, "b").ListEnd(0, 2);
        below = start;
        belowSize = out.Size() - start;
    }
    out.Entry(below, belowSize, 0x80, "PackageFiles").ListEnd(0, 1).Trailer();
    return out.bytes;
}

// PackageFiles whose list holds a folder entry for PackageFiles' own region.
inline std::vector<uint8_t> SelfContaining(uint32_t padding) {
    ContainerBytes out;
    out.bytes.assign(padding, 0);
    const uint32_t start = out.Size();
    out.Entry(0, 0, 0x80, "loop"); // size patched below
    out.ListEnd(start, 1);
    const uint32_t size = out.Size() - start;
    for (int i = 0; i < 4; ++i)
        out.bytes[start + 4 + i] = static_cast<uint8_t>(size >> (8 * i));
    out.Entry(start, size, 0x80, "PackageFiles").ListEnd(0, 1).Trailer();
    return out.bytes;
}

inline std::vector<Malformed> MalformedCases() {
    std::vector<Malformed> cases;
    auto add = [&](const char* what, const ContainerBytes& c, PackageFault fault) {
        cases.push_back({what, c.bytes, fault});
    };
    // Trailer.
    add("three bytes", ContainerBytes().U8(0).U8(0).U8(0), PACKAGE_FAULT_TRAILER);
    add("trailer text in other letter case",
        ContainerBytes().ListEnd(0, 0).Text("This is a File list .").U32(21),
        PACKAGE_FAULT_TRAILER);
    add("trailer length 260",
        ContainerBytes()
            .ListEnd(0, 0)
            .Text(std::string(260 - 21, ' '))
            .Text(PACKAGE_TRAILER_TEXT)
            .U32(260),
        PACKAGE_FAULT_TRAILER);
    add("trailer length past the start", ContainerBytes().Text(PACKAGE_TRAILER_TEXT).U32(30),
        PACKAGE_FAULT_TRAILER);
    add("trailer text without its last character",
        ContainerBytes().ListEnd(0, 0).Text("This is a file list ").U32(20), PACKAGE_FAULT_TRAILER);

    // Lists and entries.
    add("no bytes for the root list", ContainerBytes().Trailer(), PACKAGE_FAULT_SHORT_LIST);
    add("root list of 7 bytes", ContainerBytes().Text("1234567").Trailer(),
        PACKAGE_FAULT_SHORT_LIST);
    add("count larger than the list's bytes allow",
        ContainerBytes().Entry(0, 0, 0, "a").ListEnd(0, 2).Trailer(), PACKAGE_FAULT_SHORT_LIST);
    add("count of all bits set", ContainerBytes().ListEnd(0, 0xFFFFFFFFu).Trailer(),
        PACKAGE_FAULT_SHORT_LIST);
    add("entry with only 8 bytes before its name",
        ContainerBytes().U32(0).U32(0).Text("a").U32(1).ListEnd(0, 1).Trailer(),
        PACKAGE_FAULT_SHORT_ENTRY);
    add("name length 260",
        ContainerBytes()
            .Text(std::string(9, 0))
            .Text(std::string(260, 'a'))
            .U32(260)
            .ListEnd(0, 1)
            .Trailer(),
        PACKAGE_FAULT_NAME_LENGTH);
    add("name length past the start",
        ContainerBytes().Text(std::string(10, 'x')).U32(20).ListEnd(0, 1).Trailer(),
        PACKAGE_FAULT_NAME_LENGTH);

    // Positions and sizes.
    add("file data past the end", ContainerBytes().Entry(0, 100, 0, "f").ListEnd(0, 1).Trailer(),
        PACKAGE_FAULT_FILE_RANGE);
    add("file offset plus base wrapping around",
        ContainerBytes().Text("data").Entry(0x20, 4, 0, "f").ListEnd(0xFFFFFFF0u, 1).Trailer(),
        PACKAGE_FAULT_FILE_RANGE);
    add("file size wrapping around",
        ContainerBytes().Text("data").Entry(2, 0xFFFFFFFFu, 0, "f").ListEnd(0, 1).Trailer(),
        PACKAGE_FAULT_FILE_RANGE);
    add("folder region past the end",
        ContainerBytes().ListEnd(0, 0).Entry(0, 1000, 0x80, "PackageFiles").ListEnd(0, 1).Trailer(),
        PACKAGE_FAULT_FOLDER_RANGE);
    add("folder region shorter than a list",
        ContainerBytes().ListEnd(0, 0).Entry(1, 7, 0x80, "PackageFiles").ListEnd(0, 1).Trailer(),
        PACKAGE_FAULT_FOLDER_RANGE);
    add("folder region wrapping around",
        ContainerBytes()
            .ListEnd(0, 0)
            .Entry(0, 8, 0x80, "PackageFiles")
            .ListEnd(0xFFFFFFFCu, 1)
            .Trailer(),
        PACKAGE_FAULT_FOLDER_RANGE);
    cases.push_back({"file data past the end inside a folder",
                     [] {
                         ContainerBytes t;
                         t.Entry(0, 500, 0, "f").ListEnd(0, 1);
                         const uint32_t size = t.Size();
                         t.Entry(0, size, 0x80, "PackageFiles").ListEnd(0, 1).Trailer();
                         return t.bytes;
                     }(),
                     PACKAGE_FAULT_FILE_RANGE});
    cases.push_back({"a folder's list reaching below its region",
                     [] {
                         // The list's entry lies before the region that the
                         // folder entry gives, though inside the container.
                         ContainerBytes t;
                         t.Entry(0, 0, 0, "f");
                         const uint32_t start = t.Size();
                         t.ListEnd(0, 1);
                         t.Entry(start, 8, 0x80, "PackageFiles").ListEnd(0, 1).Trailer();
                         return t.bytes;
                     }(),
                     PACKAGE_FAULT_SHORT_LIST});

    {
        // 64 files naming one 4 KiB blob: a 5 KiB container that would write
        // 256 KiB (and a 13 MB one terabytes).
        ContainerBytes t;
        t.Text(std::string(4096, 'z'));
        for (int i = 0; i < 64; ++i)
            t.Entry(0, 4096, 0, "f" + std::to_string(i));
        t.ListEnd(0, 64).Trailer();
        cases.push_back({"files sharing data", t.bytes, PACKAGE_FAULT_SHARED_DATA});
    }

    // Flags and recursion.
    add("root entry with flags 0x81",
        ContainerBytes().ListEnd(0, 0).Entry(0, 8, 0x81, "PackageFiles").ListEnd(0, 1).Trailer(),
        PACKAGE_FAULT_ROOT_FLAGS);
    add("root entry with flags 0x01",
        ContainerBytes().Entry(0, 0, 0x01, "f").ListEnd(0, 1).Trailer(), PACKAGE_FAULT_ROOT_FLAGS);
    cases.push_back({"folder containing itself", SelfContaining(4000), PACKAGE_FAULT_DEPTH});
    cases.push_back(
        {"folder containing itself, small container", SelfContaining(0), PACKAGE_FAULT_TOO_MANY});
    cases.push_back({"sibling folders sharing regions", SharedRegions(40), PACKAGE_FAULT_TOO_MANY});
    {
        // 65 nested folders: one more than allowed.
        Node node = Folder("d", {});
        for (int i = 0; i < 63; ++i)
            node = Folder("d", {node});
        cases.push_back({"folders nested 65 deep", BuildPackage({node}), PACKAGE_FAULT_DEPTH});
    }

    // Names.
    const char* const unsafe[] = {
        "",     ".",      "..",   "a\\b",     "a/b",      "c:",        "x*",
        "why?", "\"q\"",  "<",    ">",        "a|b",      "tab\there", "\x7f",
        "dot.", "space ", "CON",  "con",      "nul.txt",  "Aux",       "PRN",
        "COM1", "com9",   "LPT1", "lpt9.log", "CON .txt", "NUL ",      "COM1.tar.gz"};
    for (const char* name : unsafe) {
        cases.push_back({name, BuildPackage({File(name, "x")}), PACKAGE_FAULT_NAME_UNSAFE});
    }
    cases.push_back({"unsafe folder name", BuildPackage({Folder("..", {File("f", "x")})}),
                     PACKAGE_FAULT_NAME_UNSAFE});
    cases.push_back(
        {"unsafe root name", BuildContainer({File("..", "x")}), PACKAGE_FAULT_NAME_UNSAFE});
    cases.push_back({"unsafe root folder name", BuildContainer({Folder("a:b", {})}),
                     PACKAGE_FAULT_NAME_UNSAFE});
    cases.push_back({"escape by two parent folders",
                     BuildContainer({Folder("..", {Folder("..", {File("escaped.txt", "x")})})}),
                     PACKAGE_FAULT_NAME_UNSAFE});
    cases.push_back({"byte outside ASCII for the ASCII decoder",
                     BuildPackage({File("caf\xe9", "x")}), PACKAGE_FAULT_NAME_DECODE});
    return cases;
}

} // namespace package_testing
