// The packaging tool: pack, list, extract.
#include "tools/pack_tool.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <system_error>

#include "installer/engine/package.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: ktpack pack FOLDER PACKAGE\n"
    "           pack the contents of FOLDER as PackageFiles into the container PACKAGE\n"
    "       ktpack list PACKAGE\n"
    "           list the entries of PACKAGE (files, and folders that are empty)\n"
    "       ktpack extract PACKAGE FOLDER [ENTRY]\n"
    "           extract PACKAGE, or only the entry whose path is ENTRY\n"
    "           (for example \\PackageFiles\\SetupScript.xml), below FOLDER\n";

// The setup program extracts the package below "<temporary folder>" +
// "KtKeyPackage_XXXXXXXX\", and a path on a system without long paths holds
// at most 259 characters before its NUL. The temporary folder is allowed 64
// characters ("C:\Users\<a name of 20 characters>\AppData\Local\Temp\" takes
// 49), so a path below the package folder ("PackageFiles\...") may have 173.
constexpr size_t kTempFolderAllowance = 64;
constexpr size_t kPackageFolderName = 22;
constexpr size_t kMaxRelativePath = 259 - kTempFolderAllowance - kPackageFolderName;

// One file or folder to pack.
struct PackNode {
    std::string name; // ASCII
    bool folder = false;
    fs::path source;
    uint64_t size = 0; // a file's length; a folder's region once laid out
    std::vector<PackNode> children;
};

fs::path PathFromUtf8(const std::string& text) {
#ifdef _WIN32
    PackageText units;
    if (!PackageTextFromUtf8(text.data(), text.size(), &units)) return fs::path(text);
    return fs::path(std::wstring(units.begin(), units.end()));
#else
    return fs::path(text);
#endif
}

std::string PathToUtf8(const fs::path& path) {
#ifdef _WIN32
    const std::wstring wide = path.wstring();
    return PackageTextToUtf8(PackageText(wide.begin(), wide.end()));
#else
    return path.string();
#endif
}

// The name of a directory entry as ASCII; false when it has other characters.
bool AsciiName(const fs::path& name, std::string* out) {
#ifdef _WIN32
    const std::wstring text = name.wstring();
#else
    const std::string text = name.string();
#endif
    std::string ascii;
    for (auto c : text) {
        const uint32_t unit = static_cast<uint32_t>(c) & (sizeof(c) == 1 ? 0xFFu : 0xFFFFu);
        if (unit >= 0x80) return false;
        ascii.push_back(static_cast<char>(unit));
    }
    *out = ascii;
    return true;
}

std::string FoldCase(const std::string& name) {
    std::string folded = name;
    for (char& c : folded) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return folded;
}

// Collects the entries of dir (shown as display in messages; a folder at
// depth, PackageFiles being 1) into *children, sorted by name, and every reason
// to refuse one into *problems.
void Scan(const fs::path& dir, const std::string& display, uint32_t depth,
          std::vector<PackNode>* children, std::vector<std::string>* problems) {
    std::error_code error;
    std::vector<PackNode> nodes;
    fs::directory_iterator it(dir, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::directory_entry& entry = *it;
        PackNode node;
        const std::string shown = display + "\\" + PathToUtf8(entry.path().filename());
        if (!AsciiName(entry.path().filename(), &node.name)) {
            problems->push_back(shown +
                                ": the name is not ASCII (the setup program reads names in the "
                                "ANSI code page of the machine it runs on)");
            continue;
        }
        const PackageText units(node.name.begin(), node.name.end());
        const PackageNameFault fault =
            PackageCheckName(units.data(), static_cast<uint32_t>(units.size()));
        if (fault != PACKAGE_NAME_OK) {
            problems->push_back(shown + ": " + PackageNameFaultText(fault));
            continue;
        }
        if (shown.size() > kMaxRelativePath) {
            problems->push_back(shown + ": the path has " + std::to_string(shown.size()) +
                                " characters; below the setup program's package folder at most " +
                                std::to_string(kMaxRelativePath) + " fit in 260 (allowing " +
                                std::to_string(kTempFolderAllowance) +
                                " for the temporary folder)");
            continue;
        }
        std::error_code statusError;
        const fs::file_status status = entry.symlink_status(statusError);
        node.source = entry.path();
        if (statusError) {
            problems->push_back(shown + ": cannot be read: " + statusError.message());
        } else if (fs::is_symlink(status)) {
            problems->push_back(shown + ": is a link; copy what it points to instead");
        } else if (fs::is_directory(status)) {
            if (depth + 1 > PACKAGE_MAX_DEPTH) {
                problems->push_back(shown + ": folders are nested deeper than the reader allows");
                continue;
            }
            node.folder = true;
            Scan(entry.path(), shown, depth + 1, &node.children, problems);
            nodes.push_back(std::move(node));
        } else if (fs::is_regular_file(status)) {
            node.size = entry.file_size(statusError);
            if (statusError) {
                problems->push_back(shown + ": cannot be read: " + statusError.message());
            } else {
                nodes.push_back(std::move(node));
            }
        } else {
            problems->push_back(shown + ": is neither a file nor a folder");
        }
    }
    if (error) problems->push_back(display + ": cannot be listed: " + error.message());

    // Sorted ignoring case, as Windows lists a folder; names that differ only
    // in case are refused below, the byte order only keeps the sort total.
    std::sort(nodes.begin(), nodes.end(), [](const PackNode& a, const PackNode& b) {
        const std::string fa = FoldCase(a.name), fb = FoldCase(b.name);
        return fa != fb ? fa < fb : a.name < b.name;
    });
    // Windows folders ignore case: two such names would land on one file.
    std::map<std::string, std::string> seen;
    for (const PackNode& node : nodes) {
        const auto inserted = seen.emplace(FoldCase(node.name), node.name);
        if (!inserted.second) {
            problems->push_back(display + "\\" + node.name + ": clashes with " +
                                inserted.first->second + " when case is ignored");
        }
    }
    *children = std::move(nodes);
}

// Sets each folder's region size: its children's data, their entries, and the
// list's base and count. False when a region reaches 4 GiB.
bool Layout(std::vector<PackNode>* children, uint64_t* regionSize) {
    uint64_t total = 8;
    for (PackNode& child : *children) {
        if (child.folder && !Layout(&child.children, &child.size)) return false;
        total += child.size + PACKAGE_ENTRY_FIELD_BYTES + child.name.size();
        if (total > UINT32_MAX) return false;
    }
    *regionSize = total;
    return true;
}

class ContainerWriter {
public:
    explicit ContainerWriter(const fs::path& path)
        : out_(path, std::ios::binary | std::ios::out | std::ios::trunc) {}

    bool IsOpen() const { return out_.is_open(); }
    bool Good() const { return out_.good(); }
    uint32_t Position() const { return position_; }

    void Bytes(const void* data, size_t size) {
        out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        position_ += static_cast<uint32_t>(size);
    }
    void U32(uint32_t value) {
        const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(value >> 16),
                                  static_cast<uint8_t>(value >> 24)};
        Bytes(bytes, 4);
    }
    void U8(uint8_t value) { Bytes(&value, 1); }
    void Entry(uint32_t offset, uint32_t size, uint8_t flags, const std::string& name) {
        U32(offset);
        U32(size);
        U8(flags);
        Bytes(name.data(), name.size());
        U32(static_cast<uint32_t>(name.size()));
    }
    bool Close() {
        out_.close();
        return !out_.fail();
    }

private:
    std::ofstream out_;
    uint32_t position_ = 0;
};

// Copies one file; false when it cannot be read or no longer has the size it
// had when the folder was scanned.
bool CopyFile(const PackNode& node, ContainerWriter* writer) {
    std::ifstream in(node.source, std::ios::binary);
    if (!in.is_open()) return false;
    std::vector<char> buffer(PACKAGE_CHUNK_SIZE * 4);
    uint64_t copied = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        copied += static_cast<uint64_t>(got);
        if (copied > node.size) return false;
        writer->Bytes(buffer.data(), static_cast<size_t>(got));
    }
    return in.eof() && copied == node.size;
}

// Writes a folder's region: the children's data back to back, then the list
// with the region's start as base.
ResultCode WriteRegion(const std::vector<PackNode>& children, ContainerWriter* writer,
                       const std::string& display, std::vector<std::string>* problems) {
    const uint32_t base = writer->Position();
    std::vector<uint32_t> offsets;
    for (const PackNode& child : children) {
        offsets.push_back(writer->Position() - base);
        if (child.folder) {
            const ResultCode rc =
                WriteRegion(child.children, writer, display + "\\" + child.name, problems);
            if (rc != RESULT_OK) return rc;
        } else if (!CopyFile(child, writer)) {
            problems->push_back(display + "\\" + child.name +
                                ": could not be read whole, or changed while it was packed");
            return RESULT_BAD_DATA;
        }
        if (!writer->Good()) return RESULT_SHORT_WRITE;
    }
    for (size_t i = 0; i < children.size(); ++i) {
        const PackNode& child = children[i];
        writer->Entry(offsets[i], static_cast<uint32_t>(child.size),
                      child.folder ? ENTRY_FLAG_FOLDER : 0, child.name);
    }
    writer->U32(base);
    writer->U32(static_cast<uint32_t>(children.size()));
    return writer->Good() ? RESULT_OK : RESULT_SHORT_WRITE;
}

bool IsInside(const fs::path& path, const fs::path& folder) {
    std::error_code error;
    const fs::path full = fs::weakly_canonical(fs::absolute(path, error), error);
    const fs::path root = fs::weakly_canonical(fs::absolute(folder, error), error);
    const fs::path relative = full.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

bool ReadWholeFile(const fs::path& path, std::vector<uint8_t>* bytes, std::string* why) {
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    if (error) {
        *why = error.message();
        return false;
    }
    if (size > UINT32_MAX) {
        *why = "a container has less than 4 GiB";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes->resize(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size))) {
        *why = "cannot be read";
        return false;
    }
    return true;
}

PackageDecoder NameDecoder() {
#ifdef _WIN32
    // As the setup program reads them.
    return PackageCodePageDecoder(CP_ACP);
#else
    return PackageAsciiDecoder();
#endif
}

// Reads a container's file list; false with a message on err.
bool ReadList(const std::string& name, std::vector<uint8_t>* bytes, std::vector<PackageItem>* items,
              std::FILE* err) {
    std::string why;
    if (!ReadWholeFile(PathFromUtf8(name), bytes, &why)) {
        std::fprintf(err, "ktpack: %s: %s\n", name.c_str(), why.c_str());
        return false;
    }
    PackageFailure failure;
    const ResultCode rc =
        bytes->empty() ? RESULT_BAD_DATA
                       : PackageReadItems(bytes->data(), static_cast<uint32_t>(bytes->size()),
                                          NameDecoder(), items, nullptr, &failure);
    if (rc != RESULT_OK) {
        std::fprintf(err, "ktpack: %s: not a valid package: %s\n", name.c_str(),
                     bytes->empty()          ? "the file is empty"
                     : rc == RESULT_BAD_DATA ? PackageFailureText(failure).c_str()
                                             : "out of memory");
        return false;
    }
    return true;
}

// What a result code of the extraction means, in words.
std::string ResultWords(ResultCode rc) {
    switch (rc) {
    case RESULT_OPEN_FAILED:
        return "it cannot be created";
    case RESULT_SHORT_WRITE:
        return "not all of it could be written (is the disk full?)";
    case RESULT_OUT_OF_MEMORY:
        return "out of memory";
    case RESULT_BAD_DATA:
        return "its entry is malformed";
    default:
        break;
    }
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(rc));
    return std::string("error ") + code;
}

// The file-system sink, remembering the step that failed first, so that a
// failed extraction can say which folder or file it could not make.
class WatchedSink : public PackageSink {
public:
    explicit WatchedSink(std::unique_ptr<PackageSink> inner) : inner_(std::move(inner)) {}

    ResultCode MakeFolder(const PackageText& path) override {
        return Note(inner_->MakeFolder(path), "the folder", path);
    }
    ResultCode OpenFile(const PackageText& path) override {
        file_ = path;
        return Note(inner_->OpenFile(path), "the file", path);
    }
    ResultCode WriteChunk(const uint8_t* data, uint32_t size) override {
        return Note(inner_->WriteChunk(data, size), "writing the file", file_);
    }
    ResultCode CloseFile() override { return Note(inner_->CloseFile(), "closing the file", file_); }

    // "<what> <path>: <reason>", or "" when nothing failed.
    const std::string& Failure() const { return failure_; }

private:
    ResultCode Note(ResultCode rc, const char* what, const PackageText& path) {
        if (rc != RESULT_OK && failure_.empty()) {
            failure_ = std::string(what) + " " + PackageTextToUtf8(path) + ": " + ResultWords(rc);
        }
        return rc;
    }

    std::unique_ptr<PackageSink> inner_;
    PackageText file_;
    std::string failure_;
};

int RunPack(const std::string& folder, const std::string& output, std::FILE* err) {
    std::vector<std::string> problems;
    const ResultCode rc = PackFolder(PathFromUtf8(folder), PathFromUtf8(output), &problems);
    for (const std::string& problem : problems)
        std::fprintf(err, "ktpack: %s\n", problem.c_str());
    if (rc != RESULT_OK) {
        std::fprintf(err, "ktpack: %s was not written\n", output.c_str());
        return 1;
    }
    return 0;
}

int RunList(const std::string& name, std::FILE* out, std::FILE* err) {
    std::vector<uint8_t> bytes;
    std::vector<PackageItem> items;
    if (!ReadList(name, &bytes, &items, err)) return 1;
    for (const PackageItem& item : items) {
        const bool folder = (item.flags & ENTRY_FLAG_FOLDER) != 0;
        const std::string size = folder ? "-" : std::to_string(item.size);
        std::fprintf(out, "%-6s %10s  %s\n", folder ? "folder" : "file", size.c_str(),
                     PackageTextToUtf8(item.relativePath).c_str());
    }
    return 0;
}

int RunExtract(const std::string& name, const std::string& folder, const std::string* entry,
               std::FILE* err) {
    PackageText destination, filter;
    if (!PackageTextFromUtf8(folder.data(), folder.size(), &destination) ||
        (entry != nullptr && !PackageTextFromUtf8(entry->data(), entry->size(), &filter))) {
        std::fprintf(err, "ktpack: the folder and the entry must be UTF-8 text\n");
        return 1;
    }
#ifndef _WIN32
    // Package paths use "\" as their separator, which the sink turns into "/".
    if (folder.find('\\') != std::string::npos) {
        std::fprintf(err, "ktpack: %s: a folder whose path holds \"\\\" is not supported\n",
                     folder.c_str());
        return 1;
    }
#endif
    if (destination.empty() || (entry != nullptr && filter.empty())) {
        std::fprintf(err, "%s", kUsage);
        return 2;
    }
    std::vector<uint8_t> bytes;
    std::vector<PackageItem> items;
    if (!ReadList(name, &bytes, &items, err)) return 1;
    std::unique_ptr<PackageSink> fileSystem = PackageMakeFileSystemSink();
    if (!fileSystem) {
        std::fprintf(err, "ktpack: out of memory\n");
        return 1;
    }
    WatchedSink sink(std::move(fileSystem));
    const ResultCode rc = PackageExtractItems(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                              items, filter, destination, &sink);
    if (rc == RESULT_NOT_FOUND) {
        std::fprintf(err, "ktpack: %s: no entry %s\n", name.c_str(), entry->c_str());
        return 1;
    }
    if (rc != RESULT_OK) {
        // A step of the sink, or else the plan itself (a list entry refused).
        const std::string why = sink.Failure().empty() ? ResultWords(rc) : sink.Failure();
        std::fprintf(err, "ktpack: %s: extracting below %s failed: %s (0x%08X)\n", name.c_str(),
                     folder.c_str(), why.c_str(), static_cast<unsigned>(rc));
        return 1;
    }
    return 0;
}

} // namespace

ResultCode PackFolder(const fs::path& folder, const fs::path& output,
                      std::vector<std::string>* problems) {
    if (problems == nullptr) return RESULT_INVALID_ARGUMENT;
    problems->clear();
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        problems->push_back(PathToUtf8(folder) + ": is not a folder");
        return RESULT_INVALID_ARGUMENT;
    }
    if (IsInside(output, folder)) {
        problems->push_back(PathToUtf8(output) + ": the package cannot lie inside the folder");
        return RESULT_INVALID_ARGUMENT;
    }
    std::vector<PackNode> children;
    Scan(folder, PACKAGE_ROOT_FOLDER, 1, &children, problems);
    uint64_t region = 0;
    if (problems->empty() && !Layout(&children, &region)) {
        problems->push_back("the package would reach 4 GiB");
    }
    const std::string rootName = PACKAGE_ROOT_FOLDER;
    const uint64_t total =
        region + PACKAGE_ENTRY_FIELD_BYTES + rootName.size() + 8 + PACKAGE_TRAILER_LENGTH + 4;
    if (problems->empty() && total > UINT32_MAX)
        problems->push_back("the package would reach 4 GiB");
    if (!problems->empty()) {
        std::sort(problems->begin(), problems->end());
        return RESULT_INVALID_ARGUMENT;
    }

    ResultCode rc = RESULT_OK;
    {
        ContainerWriter writer(output);
        if (!writer.IsOpen()) {
            problems->push_back(PathToUtf8(output) + ": cannot be created");
            return RESULT_OPEN_FAILED;
        }
        // PackageFiles' region from 0, then the root list with base 0 and
        // one entry, then the trailer.
        rc = WriteRegion(children, &writer, PACKAGE_ROOT_FOLDER, problems);
        if (rc == RESULT_OK) {
            writer.Entry(0, static_cast<uint32_t>(region), ENTRY_FLAG_FOLDER, rootName);
            writer.U32(0);
            writer.U32(1);
            writer.Bytes(PACKAGE_TRAILER_TEXT, PACKAGE_TRAILER_LENGTH);
            writer.U32(PACKAGE_TRAILER_LENGTH);
            if (writer.Position() != total) rc = RESULT_BAD_DATA;
        }
        if (!writer.Close() && rc == RESULT_OK) rc = RESULT_SHORT_WRITE;
    }
    if (rc != RESULT_OK) {
        if (rc == RESULT_SHORT_WRITE) problems->push_back(PathToUtf8(output) + ": write failed");
        fs::remove(output, error);
    }
    return rc;
}

int PackToolMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    const size_t count = args.size();
    const std::string command = count > 0 ? args[0] : std::string();
    if (command == "pack" && count == 3) return RunPack(args[1], args[2], err);
    if (command == "list" && count == 2) return RunList(args[1], out, err);
    if (command == "extract" && (count == 3 || count == 4)) {
        return RunExtract(args[1], args[2], count == 4 ? &args[3] : nullptr, err);
    }
    if (count == 1 && (command == "help" || command == "--help" || command == "-h")) {
        std::fprintf(out, "%s", kUsage);
        return 0;
    }
    std::fprintf(err, "%s", kUsage);
    return 2;
}
