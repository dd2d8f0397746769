// Package container: the portable file-system sink and the UTF-8 conversions
// it and the packaging tool use.
#include "installer/engine/package.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

namespace {

bool IsTrail(unsigned char c) { return (c & 0xC0) == 0x80; }

void AppendUtf8(std::string* out, uint32_t code) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (code >> 18)));
        out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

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

bool PackageTextFromUtf8(const char* text, size_t size, PackageText* out) {
    if (out == nullptr || (text == nullptr && size != 0)) return false;
    PackageText result;
    result.reserve(size);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = p[i];
        uint32_t code = 0;
        size_t extra = 0;
        uint32_t least = 0;
        if (lead < 0x80) {
            code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            code = lead & 0x1F;
            extra = 1;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            code = lead & 0x0F;
            extra = 2;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            code = lead & 0x07;
            extra = 3;
            least = 0x10000;
        } else {
            return false;
        }
        if (size - i - 1 < extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if (!IsTrail(p[i + k])) return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        if (code >= 0x10000) {
            code -= 0x10000;
            result.push_back(static_cast<uint16_t>(0xD800 | (code >> 10)));
            result.push_back(static_cast<uint16_t>(0xDC00 | (code & 0x3FF)));
        } else {
            result.push_back(static_cast<uint16_t>(code));
        }
        i += extra + 1;
    }
    *out = std::move(result);
    return true;
}

std::string PackageTextToUtf8(const PackageText& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        AppendUtf8(&out, code);
    }
    return out;
}

std::unique_ptr<PackageSink> PackageMakeFileSystemSink() {
    try {
        return std::unique_ptr<PackageSink>(new FileSystemSink());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
