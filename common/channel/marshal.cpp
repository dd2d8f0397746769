// The call marshaller: packing by signature, reply loading and unpacking, and
// the guarded reply blocks.
#include "common/channel/marshal.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/base/core.h"
#include "common/base/strings.h"

namespace {

const uint32_t kBlockHeader = 8;  // data length and checksum flag
const uint32_t kBlockTrailer = 8; // marker and checksum
const uint32_t kGrowByHalfAbove = 65536;

void PutU32Le(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32Le(const uint8_t* in) {
    ByteReader reader(in, 4);
    uint32_t v = 0;
    reader.ReadU32Le(&v);
    return v;
}

bool ReadLength(ByteReader* reader, uint32_t* value) {
    uint32_t count = 0;
    if (!MarshalDecodeLength(reader->Data(), static_cast<uint32_t>(reader->Remaining()), value,
                             &count)) {
        return false;
    }
    return reader->Skip(count);
}

// One argument element as it stands in a packed string or a reply.
struct Element {
    uint8_t flags = 0;
    uint32_t inputLength = 0;
    uint32_t outputSize = 0;
    const uint8_t* input = nullptr;
};

// Reads the flags and the element length and takes the element's bytes as a
// child, so that nothing inside an element can reach past it. The input bytes
// must lie inside the element; bytes after them are skipped with it.
bool ReadElement(ByteReader* reader, Element* element) {
    uint8_t flags = 0;
    uint32_t length = 0;
    ByteReader body;
    if (!reader->ReadU8(&flags) || !ReadLength(reader, &length) ||
        !reader->ReadChild(length, &body)) {
        return false;
    }
    Element e;
    e.flags = flags;
    if ((flags & MARSHAL_FLAG_INPUT_LENGTH) && !ReadLength(&body, &e.inputLength)) return false;
    if ((flags & MARSHAL_FLAG_OUTPUT_SIZE) && !ReadLength(&body, &e.outputSize)) return false;
    if (!body.ReadBytes(e.inputLength, &e.input)) return false;
    *element = e;
    return true;
}

// The function-name element at the front of a reply: *name points at its
// NUL-terminated text inside the reply.
bool ReadFunctionName(ByteReader* reader, const char** name) {
    uint8_t flags = 0;
    uint32_t length = 0;
    const uint8_t* text = nullptr;
    if (!reader->ReadU8(&flags) || flags != MARSHAL_FUNCTION_NAME || !ReadLength(reader, &length) ||
        !reader->ReadBytes(length, &text)) {
        return false;
    }
    if (length == 0 || !std::memchr(text, 0, length)) return false;
    *name = reinterpret_cast<const char*>(text);
    return true;
}

// A decimal field of a signature entry; false for 2^24 or more, which the
// length form cannot carry.
bool ParseSize(const char* field, uint32_t* value) {
    if (!field) {
        *value = 0;
        return true;
    }
    const unsigned long long v = std::strtoull(field, nullptr, 10);
    if (v >= MARSHAL_LENGTH_LIMIT) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

} // namespace

bool MarshalEncodeLength(uint32_t value, uint8_t* out, uint32_t* count) {
    if (!out || !count || value >= MARSHAL_LENGTH_LIMIT) return false;
    if (value < 0x80) {
        out[0] = static_cast<uint8_t>(value);
        *count = 1;
        return true;
    }
    const uint32_t bytes = value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : 3;
    out[0] = static_cast<uint8_t>(0x80 | bytes);
    for (uint32_t i = 0; i < bytes; ++i)
        out[1 + i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
    *count = 1 + bytes;
    return true;
}

bool MarshalDecodeLength(const uint8_t* bytes, uint32_t available, uint32_t* value,
                         uint32_t* count) {
    if (!bytes || !value || !count) return false;
    ByteReader reader(bytes, available);
    uint8_t first = 0;
    if (!reader.ReadU8(&first)) return false;
    if (first < 0x80) {
        *value = first;
        *count = 1;
        return true;
    }
    const uint32_t n = first & 0x7F;
    if (n > 3) return false; // would not fit the 24-bit form
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t b = 0;
        if (!reader.ReadU8(&b)) return false;
        v = (v << 8) | b;
    }
    *value = v;
    *count = 1 + n;
    return true;
}

uint32_t MarshalChecksum(const uint8_t* data, uint32_t length) {
    ByteReader reader(data, length);
    uint32_t sum = 0, word = 0;
    while (reader.ReadU32Le(&word))
        sum ^= word;
    uint32_t tail = 0;
    uint8_t b = 0;
    while (reader.ReadU8(&b))
        tail = tail * 256 + b;
    return sum ^ tail;
}

uint8_t* MarshalNewBlock(uint32_t length, const void* source, int checksumFlag) {
    uint32_t total = 0;
    if (!SizeAdd<uint32_t>(length, kBlockHeader + kBlockTrailer, &total)) return nullptr;
    void* raw = nullptr;
    if (MemAlloc(&raw, nullptr, total) != RESULT_OK) return nullptr;
    uint8_t* block = static_cast<uint8_t*>(raw);
    uint8_t* data = block + kBlockHeader;
    PutU32Le(block, length);
    PutU32Le(block + 4, checksumFlag ? 1 : 0);
    if (source && length) std::memcpy(data, source, length);
    PutU32Le(data + length, MARSHAL_BLOCK_MARKER);
    if (checksumFlag && source) PutU32Le(data + length + 4, MarshalChecksum(data, length));
    return data;
}

uint32_t MarshalBlockLength(const uint8_t* data) {
    return data ? GetU32Le(data - kBlockHeader) : 0;
}

void MarshalCheckFreeBlock(uint8_t* data, int* markerDamaged, int* checksumDamaged) {
    int marker = 0, checksum = 0;
    if (data) {
        uint8_t* block = data - kBlockHeader;
        const uint32_t length = GetU32Le(block);
        const uint32_t flag = GetU32Le(block + 4);
        marker = GetU32Le(data + length) != MARSHAL_BLOCK_MARKER;
        checksum = flag == 1 && GetU32Le(data + length + 4) != MarshalChecksum(data, length);
        void* raw = block;
        MemFree(&raw);
    }
    if (markerDamaged) *markerDamaged = marker;
    if (checksumDamaged) *checksumDamaged = checksum;
}

CallMarshaller* CallMarshallerCreate() { return new (std::nothrow) CallMarshaller(); }

CallMarshaller::CallMarshaller() {
    buffer_ = new (std::nothrow) uint8_t[MARSHAL_PACK_INITIAL_CAPACITY]();
    if (buffer_) capacity_ = MARSHAL_PACK_INITIAL_CAPACITY;
}

CallMarshaller::~CallMarshaller() {
    delete[] buffer_;
    FreeBlocks(nullptr, nullptr);
}

bool CallMarshaller::SetFunctionName(const char* name) {
    if (!name || !*name) return false;
    try {
        functionName_ = name;
    } catch (...) {
        return false;
    }
    hasFunctionName_ = true;
    return true;
}

bool CallMarshaller::GetFunctionName(const char** name) {
    if (!name) return false;
    if (hasFunctionName_ && !functionName_.empty()) {
        *name = functionName_.c_str();
        return true;
    }
    *name = nullptr;
    return false;
}

bool CallMarshaller::Reserve(uint64_t needed) {
    if (capacity_ > needed) return true;
    uint64_t capacity = capacity_ ? capacity_ : MARSHAL_PACK_INITIAL_CAPACITY;
    while (capacity <= needed)
        capacity = capacity > kGrowByHalfAbove ? capacity / 2 * 3 : capacity * 2;
    if (capacity > UINT32_MAX) return false;
    uint8_t* grown = new (std::nothrow) uint8_t[capacity]();
    if (!grown) return false;
    if (buffer_ && packedLength_) std::memcpy(grown, buffer_, packedLength_);
    delete[] buffer_;
    buffer_ = grown;
    capacity_ = static_cast<uint32_t>(capacity);
    return true;
}

bool CallMarshaller::Append(const uint8_t* bytes, uint32_t count) {
    if (count) std::memcpy(buffer_ + packedLength_, bytes, count);
    packedLength_ += count;
    return true;
}

bool CallMarshaller::AppendElement(uint8_t flags, const uint8_t* fields, uint32_t fieldBytes,
                                   const uint8_t* data, uint32_t size) {
    const uint64_t elementLength = static_cast<uint64_t>(fieldBytes) + size;
    if (elementLength >= MARSHAL_LENGTH_LIMIT) return false;
    uint8_t length[4];
    uint32_t lengthBytes = 0;
    MarshalEncodeLength(static_cast<uint32_t>(elementLength), length, &lengthBytes);
    // The whole element fits before any of it is written.
    if (!Reserve(static_cast<uint64_t>(packedLength_) + 1 + lengthBytes + elementLength)) {
        return false;
    }
    Append(&flags, 1);
    Append(length, lengthBytes);
    Append(fields, fieldBytes);
    return Append(data, size);
}

bool CallMarshaller::AppendFunctionName() {
    const uint32_t size = static_cast<uint32_t>(functionName_.size()) + 1;
    return AppendElement(MARSHAL_FUNCTION_NAME, nullptr, 0,
                         reinterpret_cast<const uint8_t*>(functionName_.c_str()), size);
}

void CallMarshaller::ClearPacked() {
    if (buffer_) std::memset(buffer_, 0, packedLength_);
    packedLength_ = 0;
    replyLoaded_ = false;
}

bool CallMarshaller::PackEntry(char* entry, void* address) {
    char* fields[4] = {};
    uint32_t count = 0;
    char* cursor = nullptr;
    for (char* field = StrTokenize(entry, ",", &cursor); field;
         field = StrTokenize(nullptr, ",", &cursor)) {
        if (count == 4) return false; // a fifth field
        fields[count++] = field;
    }
    if (count < 2) return false;
    bool input = false, output = false;
    if (!std::strcmp(fields[0], "in")) {
        input = true;
    } else if (!std::strcmp(fields[0], "out")) {
        output = true;
        input = hasFunctionName_;
    } else if (!std::strcmp(fields[0], "inout")) {
        input = output = true;
    } else {
        return false;
    }
    bool buffer = false, text = false;
    if (!std::strcmp(fields[1], "pz")) {
        buffer = text = true;
    } else if (!std::strcmp(fields[1], "p")) {
        buffer = true;
    } else if (std::strcmp(fields[1], "v")) {
        return false;
    }
    uint32_t size = 0, outputSize = 0;
    if (!ParseSize(fields[2], &size) || !ParseSize(fields[3], &outputSize)) return false;
    if (!input) {
        outputSize = size;
        size = 0;
    } else if (output && outputSize == 0) {
        outputSize = size;
    }
    if (!address) return false;

    uint8_t flags = 0;
    const uint8_t* data = static_cast<const uint8_t*>(address);
    if (buffer) {
        void* pointer = nullptr;
        std::memcpy(&pointer, address, sizeof(pointer));
        data = static_cast<const uint8_t*>(pointer);
        flags |= data ? MARSHAL_FLAG_BUFFER : MARSHAL_FLAG_BUFFER | MARSHAL_FLAG_NULL_BUFFER;
        if (text && data) {
            const size_t length = std::strlen(reinterpret_cast<const char*>(data));
            if (length + 1 >= MARSHAL_LENGTH_LIMIT) return false;
            size = outputSize = static_cast<uint32_t>(length + 1);
        }
    }
    uint8_t fieldBytes[8];
    uint32_t used = 0, n = 0;
    if (input) {
        flags |= MARSHAL_FLAG_INPUT;
        if (data) {
            flags |= MARSHAL_FLAG_INPUT_LENGTH;
            MarshalEncodeLength(size, fieldBytes + used, &n);
            used += n;
        } else {
            size = 0;
        }
    }
    if (output) {
        flags |= MARSHAL_FLAG_OUTPUT;
        if (data) {
            flags |= MARSHAL_FLAG_OUTPUT_SIZE;
            MarshalEncodeLength(outputSize, fieldBytes + used, &n);
            used += n;
        }
    }
    return AppendElement(flags, fieldBytes, used, data, size);
}

bool CallMarshaller::Pack(const char* signature, ...) {
    if (!signature || !buffer_) return false;
    if (replyLoaded_) ClearPacked();
    if (hasFunctionName_ && !AppendFunctionName()) return false;
    std::vector<char> copy;
    try {
        copy.assign(signature, signature + std::strlen(signature) + 1);
    } catch (...) {
        return false;
    }
    va_list arguments;
    va_start(arguments, signature);
    bool ok = true;
    char* cursor = nullptr;
    for (char* entry = StrTokenize(copy.data(), ";", &cursor); entry && ok;
         entry = StrTokenize(nullptr, ";", &cursor)) {
        void* address = va_arg(arguments, void*);
        ok = PackEntry(entry, address);
    }
    va_end(arguments);
    return ok;
}

bool CallMarshaller::GetPacked(void* destination, uint32_t* length) {
    if (!buffer_ || !length) return false;
    *length = packedLength_;
    if (destination && packedLength_) std::memcpy(destination, buffer_, packedLength_);
    return true;
}

bool CallMarshaller::LoadReply(const void* bytes, uint32_t length) {
    if (!bytes) return false;
    ClearPacked();
    replyLoaded_ = true;
    ByteReader reply(bytes, length);
    const char* name = nullptr;
    uint8_t first = 0;
    if (reply.PeekU8(&first) && first == MARSHAL_FUNCTION_NAME &&
        !ReadFunctionName(&reply, &name)) {
        return false;
    }
    const uint8_t* rest = reply.Data();
    const uint32_t restLength = static_cast<uint32_t>(reply.Remaining());
    for (ByteReader walk = reply; !walk.AtEnd();) {
        Element element;
        if (!ReadElement(&walk, &element)) return false;
    }
    if (!Reserve(length)) return false;
    if (name) {
        try {
            functionName_ = name;
        } catch (...) {
            return false;
        }
    }
    hasFunctionName_ = name != nullptr;
    if (restLength) std::memcpy(buffer_, rest, restLength);
    packedLength_ = restLength;
    return true;
}

bool CallMarshaller::UnpackOne(ByteReader* elements, void* address, uint32_t variableSize,
                               bool valuesOnly) {
    Element e;
    if (!address || !ReadElement(elements, &e)) return false;
    if (valuesOnly && (e.flags & (MARSHAL_FLAG_BUFFER | MARSHAL_FLAG_NULL_BUFFER))) return false;
    const uint8_t kind = e.flags & (MARSHAL_FLAG_INPUT | MARSHAL_FLAG_OUTPUT | MARSHAL_FLAG_BUFFER);
    // A buffer fills a pointer variable; a smaller one cannot take it.
    if ((e.flags & MARSHAL_FLAG_BUFFER) && variableSize < sizeof(void*)) return false;
    uint8_t* block = nullptr;
    if ((e.flags & (MARSHAL_FLAG_BUFFER | MARSHAL_FLAG_NULL_BUFFER)) ==
        (MARSHAL_FLAG_BUFFER | MARSHAL_FLAG_NULL_BUFFER)) {
        void* none = nullptr;
        std::memcpy(address, &none, sizeof(none));
        return true;
    } else if (kind == (MARSHAL_FLAG_INPUT | MARSHAL_FLAG_OUTPUT | MARSHAL_FLAG_BUFFER)) {
        if (e.inputLength > e.outputSize) return false;
        block = MarshalNewBlock(e.outputSize, nullptr, 0);
        if (block && e.inputLength) std::memcpy(block, e.input, e.inputLength);
    } else if (kind == (MARSHAL_FLAG_INPUT | MARSHAL_FLAG_BUFFER)) {
        block = MarshalNewBlock(e.inputLength, e.input, 1);
    } else if (kind == (MARSHAL_FLAG_OUTPUT | MARSHAL_FLAG_BUFFER)) {
        block = MarshalNewBlock(e.outputSize, nullptr, 0);
    } else {
        if (e.inputLength > variableSize) return false;
        if (e.inputLength) std::memcpy(address, e.input, e.inputLength);
        return true;
    }
    if (!block) return false;
    try {
        replyBlocks_.push_back(block);
    } catch (...) {
        MarshalCheckFreeBlock(block, nullptr, nullptr);
        return false;
    }
    std::memcpy(address, &block, sizeof(block));
    return true;
}

bool CallMarshaller::Unpack(int count, ...) {
    if (count <= 0) return true;
    ByteReader elements(buffer_, packedLength_);
    va_list arguments;
    va_start(arguments, count);
    bool ok = true;
    for (int i = 0; i < count && ok; ++i)
        ok = UnpackOne(&elements, va_arg(arguments, void*), UINT32_MAX, false);
    va_end(arguments);
    return ok;
}

bool CallMarshaller::UnpackSized(uint32_t count, void* const* addresses, const uint32_t* sizes,
                                 bool valuesOnly) {
    if (count == 0) return true;
    if (!addresses || !sizes) return false;
    ByteReader elements(buffer_, packedLength_);
    for (uint32_t i = 0; i < count; ++i) {
        if (!UnpackOne(&elements, addresses[i], sizes[i], valuesOnly)) return false;
    }
    return true;
}

void CallMarshaller::FreeBlocks(int* markerDamaged, int* checksumDamaged) {
    int anyMarker = 0, anyChecksum = 0;
    for (uint8_t* block : replyBlocks_) {
        int marker = 0, checksum = 0;
        MarshalCheckFreeBlock(block, &marker, &checksum);
        anyMarker |= marker;
        anyChecksum |= checksum;
    }
    replyBlocks_.clear();
    if (markerDamaged) *markerDamaged = anyMarker;
    if (checksumDamaged) *checksumDamaged = anyChecksum;
}

bool CallMarshaller::CheckBlocks(int* markerDamaged, int* checksumDamaged) {
    FreeBlocks(markerDamaged, checksumDamaged);
    return true;
}

uint32_t CallMarshaller::BlockLength(const uint8_t* data) { return MarshalBlockLength(data); }

void ServiceRequestHeaderWrite(const ServiceRequestHeader& header,
                               uint8_t out[SERVICE_REQUEST_HEADER_SIZE]) {
    PutU32Le(out, header.processId);
    PutU32Le(out + 4, static_cast<uint32_t>(header.threadId));
    PutU32Le(out + 8, static_cast<uint32_t>(header.threadId >> 32));
    PutU32Le(out + 12, header.command);
}
