// Fuzz target of the container reader: the file list of arbitrary bytes, then
// the extraction of whatever was listed, on a sink that checks that every path
// stays below the destination and every write comes from inside the input.
// The seeds in package_reader_fuzz_corpus/ are small valid and malformed
// containers.
#include "installer/engine/package.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {

// Every byte is a unit (ISO 8859-1), so that names outside ASCII reach the
// name checks as well.
uint32_t DecodeLatin1(void*, const uint8_t* bytes, uint32_t size, uint16_t* out,
                      uint32_t capacity) {
    if (size > capacity) return 0;
    for (uint32_t i = 0; i < size; ++i)
        out[i] = bytes[i];
    return size;
}

const uint16_t kDestination[] = {'D', ':', '\\', 'o', 'u', 't', '\\'};

class CheckingSink : public PackageSink {
public:
    CheckingSink(const uint8_t* begin, size_t size) : begin_(begin), end_(begin + size) {}

    ResultCode MakeFolder(const PackageText& path) override {
        CheckPath(path);
        return RESULT_OK;
    }
    ResultCode OpenFile(const PackageText& path) override {
        if (open_) std::abort();
        CheckPath(path);
        open_ = true;
        return RESULT_OK;
    }
    ResultCode WriteChunk(const uint8_t* data, uint32_t size) override {
        if (!open_ || size == 0 || size > PACKAGE_CHUNK_SIZE || data < begin_ ||
            size > static_cast<size_t>(end_ - data)) {
            std::abort();
        }
        return RESULT_OK;
    }
    ResultCode CloseFile() override {
        if (!open_) std::abort();
        open_ = false;
        return RESULT_OK;
    }

private:
    // The destination without its closing "\", then safe components only.
    static void CheckPath(const PackageText& path) {
        const size_t base = sizeof(kDestination) / sizeof(kDestination[0]) - 1;
        if (path.size() < base) std::abort();
        for (size_t i = 0; i < base; ++i) {
            if (path[i] != kDestination[i]) std::abort();
        }
        if (path.size() == base) return; // the destination itself
        if (path[base] != '\\') std::abort();
        size_t start = base + 1;
        for (size_t i = start; i <= path.size(); ++i) {
            if (i < path.size() && path[i] != '\\') continue;
            if (PackageCheckName(path.data() + start, static_cast<uint32_t>(i - start)) !=
                PACKAGE_NAME_OK) {
                std::abort();
            }
            start = i + 1;
        }
    }

    const uint8_t* begin_;
    const uint8_t* end_;
    bool open_ = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > UINT32_MAX) return 0;
    const uint32_t length = static_cast<uint32_t>(size);
    std::vector<PackageItem> items;
    const ResultCode rc =
        PackageReadItems(data, length, PackageDecoder{DecodeLatin1, nullptr}, &items);
    if (rc != RESULT_OK) {
        if (!items.empty()) std::abort(); // a failed read appends nothing
        return 0;
    }
    // Whatever the reader lists, the extraction accepts and keeps inside the
    // destination.
    CheckingSink sink(data, size);
    const PackageText destination(std::begin(kDestination), std::end(kDestination));
    if (PackageExtractItems(data, length, items, PackageText(), destination, &sink) != RESULT_OK) {
        std::abort();
    }
    return 0;
}
