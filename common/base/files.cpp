// File helpers over the run-time library's streams (8-bit paths), and folder
// normalising: the parts that need nothing but the run-time library.
#include "common/base/files.h"
#include "common/base/core.h"
#include "common/base/files_internal.h"

#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

namespace {

// 64-bit seek and tell: the 32-bit ones of the Windows run-time library wrap
// for files of 4 GiB and more, which would read as small files.
int Seek64(FILE* file, int64_t offset, int origin) {
#ifdef _WIN32
    return _fseeki64(file, offset, origin);
#else
    return fseeko(file, static_cast<off_t>(offset), origin);
#endif
}

int64_t Tell64(FILE* file) {
#ifdef _WIN32
    return _ftelli64(file);
#else
    return static_cast<int64_t>(ftello(file));
#endif
}

// The stream's size by seeking to its end. RESULT_BAD_DATA when the stream
// cannot seek or tell (pipes, devices) or its size + 1 does not fit 32 bits,
// so that no short block is ever allocated for it.
ResultCode StreamSize(FILE* file, uint32_t* size) {
    if (Seek64(file, 0, SEEK_END) != 0) return RESULT_BAD_DATA;
    const int64_t end = Tell64(file);
    if (end < 0 || end >= int64_t(0xFFFFFFFF)) return RESULT_BAD_DATA;
    *size = static_cast<uint32_t>(end);
    return RESULT_OK;
}

} // namespace

ResultCode FileOpenA(FILE** file, const char* path, const char* mode) {
    if (!file) return RESULT_INVALID_ARGUMENT;
    *file = nullptr;
    if (!path || !mode) return RESULT_INVALID_ARGUMENT;
    FILE* opened = std::fopen(path, mode);
    if (!opened) return RESULT_OPEN_FAILED;
    *file = opened;
    return RESULT_OK;
}

ResultCode FileClose(FILE** file) {
    if (file && *file) {
        std::fclose(*file);
        *file = nullptr;
    }
    return RESULT_OK;
}

ResultCode FileReadStream(FILE* file, void** block, uint32_t* size) {
    if (!block) return RESULT_INVALID_ARGUMENT;
    *block = nullptr;
    if (!file || !size) return RESULT_INVALID_ARGUMENT;
    uint32_t length = 0;
    ResultCode rc = StreamSize(file, &length);
    if (rc != RESULT_OK) return rc;
    void* data = nullptr;
    rc = MemAlloc(&data, nullptr, length + 1);
    if (rc != RESULT_OK) return rc;
    if (Seek64(file, 0, SEEK_SET) != 0 || std::fread(data, 1, length, file) != length) {
        MemFree(&data);
        return FILE_RESULT_SHORT_READ;
    }
    *block = data;
    *size = length;
    return RESULT_OK;
}

ResultCode FileReadAllA(const char* path, void** block, uint32_t* size) {
    if (!block) return RESULT_INVALID_ARGUMENT;
    *block = nullptr;
    if (!path || !size) return RESULT_INVALID_ARGUMENT;
    FILE* file = nullptr;
    if (FileOpenA(&file, path, "rb") != RESULT_OK) {
#ifdef _WIN32
        // A second open that denies nothing. The run-time library this
        // program links opens every stream that way already, so a file that
        // another program holds open for writing is read by the first open;
        // this one only differs under a run-time library whose fopen denies
        // writers.
        file = _fsopen(path, "rb", _SH_DENYNO);
#endif
        if (!file) return RESULT_OPEN_FAILED;
    }
    const ResultCode rc = FileReadStream(file, block, size);
    FileClose(&file);
    return rc;
}

ResultCode FileWriteStream(FILE* file, const void* data, uint32_t size, int mode) {
    if (!file || (!data && size > 0)) return RESULT_INVALID_ARGUMENT;
    if (Seek64(file, 0, mode == 1 ? SEEK_END : SEEK_SET) != 0) return RESULT_SHORT_WRITE;
    if (size > 0 && std::fwrite(data, 1, size, file) != size) return RESULT_SHORT_WRITE;
    // Bytes still in the stream's buffer have not been written: a failure
    // there (a full disk) must not be reported as success.
    if (std::fflush(file) != 0) return RESULT_SHORT_WRITE;
    return RESULT_OK;
}

ResultCode FileWriteAllA(const char* path, const void* data, uint32_t size, int mode) {
    if (!path || !data || size == 0) return RESULT_INVALID_ARGUMENT;
    FILE* file = nullptr;
    ResultCode rc = FileOpenA(&file, path, mode == 1 ? "a+b" : "wb");
    if (rc != RESULT_OK) return rc;
    rc = FileWriteStream(file, data, size, mode);
    FileClose(&file);
    return rc;
}

ResultCode FileReadAtStream(FILE* file, uint32_t offset, void* buffer, uint32_t size) {
    if (!file || !buffer) return RESULT_INVALID_ARGUMENT;
    if (Seek64(file, offset, SEEK_SET) != 0) return RESULT_BAD_DATA;
    if (std::fread(buffer, 1, size, file) != size) return RESULT_BAD_DATA;
    return RESULT_OK;
}

ResultCode FileReadAtA(const char* path, uint32_t offset, void* buffer, uint32_t size) {
    if (!path || !buffer || size == 0) return RESULT_INVALID_ARGUMENT;
    FILE* file = nullptr;
    ResultCode rc = FileOpenA(&file, path, "rb");
    if (rc != RESULT_OK) return rc;
    rc = FileReadAtStream(file, offset, buffer, size);
    FileClose(&file);
    return rc;
}

ResultCode FilePatchStream(FILE* file, uint32_t offset, const void* data, uint32_t size,
                           void** block, uint32_t* blockSize) {
    if (!block) return RESULT_INVALID_ARGUMENT;
    *block = nullptr;
    if (!file || !blockSize || (!data && size > 0)) return RESULT_INVALID_ARGUMENT;
    // offset + size past 32 bits would make the block smaller than the copy.
    if (size > 0xFFFFFFFFu - offset) return RESULT_INVALID_ARGUMENT;
    uint32_t fileSize = 0;
    if (StreamSize(file, &fileSize) != RESULT_OK) return RESULT_BAD_DATA;
    const uint32_t end = offset + size;
    const uint32_t total = fileSize > end ? fileSize : end;
    void* contents = nullptr;
    ResultCode rc = MemAlloc(&contents, nullptr, total);
    if (rc != RESULT_OK) return rc;
    if (Seek64(file, 0, SEEK_SET) != 0 || std::fread(contents, 1, fileSize, file) != fileSize) {
        MemFree(&contents);
        return RESULT_BAD_DATA;
    }
    if (size > 0) std::memcpy(static_cast<uint8_t*>(contents) + offset, data, size);
    *block = contents;
    *blockSize = total;
    return RESULT_OK;
}

int FileExistsA(const char* path) {
    if (!path) return 0;
#ifdef _WIN32
    return _access(path, 0) == 0 ? 1 : 0;
#else
    return access(path, F_OK) == 0 ? 1 : 0;
#endif
}

ResultCode DirNormalizeA(const char* source, char* destination, uint32_t capacity) {
    return DirNormalizeT(source, destination, capacity);
}
