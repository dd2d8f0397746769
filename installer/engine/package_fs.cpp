// Package container: the portable file-system sink of the packaging tool and
// the native tests. The installer's own sink writes through the Windows file
// API, so this file (and the stream and file-system code it needs) is never
// linked into the program.
#include "installer/engine/package.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

namespace {

// The sink's path in the platform's form: UTF-16 as it is on Windows; UTF-8
// with "/" for "\" elsewhere.
std::filesystem::path ToPlatformPath(const PackageText& text) {
#ifdef _WIN32
    return std::filesystem::path(std::wstring(text.begin(), text.end()));
#else
    PackageText mapped = text;
    for (uint16_t& c : mapped) {
        if (c == '\\') c = '/';
    }
    return std::filesystem::path(PackageTextToUtf8(mapped));
#endif
}

class FileSystemSink : public PackageSink {
public:
    ResultCode MakeFolder(const PackageText& path) override {
        std::error_code error;
        const std::filesystem::path folder = ToPlatformPath(path);
        std::filesystem::create_directories(folder, error);
        if (error || !std::filesystem::is_directory(folder, error)) return RESULT_OPEN_FAILED;
        return RESULT_OK;
    }
    ResultCode OpenFile(const PackageText& path) override {
        if (file_.is_open()) file_.close();
        file_.clear();
        // The buffer is set before the open, where the stream takes it.
        file_.rdbuf()->pubsetbuf(buffer_, sizeof(buffer_));
        file_.open(ToPlatformPath(path), std::ios::binary | std::ios::out | std::ios::trunc);
        return file_.is_open() ? RESULT_OK : RESULT_OPEN_FAILED;
    }
    ResultCode WriteChunk(const uint8_t* data, uint32_t size) override {
        if (!file_.is_open()) return RESULT_INVALID_ARGUMENT;
        file_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return file_.good() ? RESULT_OK : RESULT_SHORT_WRITE;
    }
    ResultCode CloseFile() override {
        if (!file_.is_open()) return RESULT_INVALID_ARGUMENT;
        file_.close();
        // close() flushes the buffer: a failure there is lost data.
        const bool ok = !file_.fail();
        file_.clear();
        return ok ? RESULT_OK : RESULT_SHORT_WRITE;
    }

private:
    std::ofstream file_;
    char buffer_[PACKAGE_CHUNK_SIZE];
};

} // namespace

std::unique_ptr<PackageSink> PackageMakeFileSystemSink() {
    try {
        return std::unique_ptr<PackageSink>(new FileSystemSink());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
