// The call marshaller: turns the arguments of a remote call into a compact
// byte string driven by a signature text ("in,v,4;in,pz"), and a reply byte
// string back into the caller's variables, handing out reply buffers as
// guarded heap blocks whose overruns and changes can be detected.
// Portable; builds natively and for Windows.
//
// Length form (every length and size in the string): a value below 0x80 is
// one byte; otherwise 0x81, 0x82 or 0x83 followed by 1, 2 or 3 big-endian
// bytes. Values are limited to 24 bits; on reading, 0x80 stands for 0 and a
// first byte above 0x83 is refused.
//
// Element: flags byte, element length (bytes of what follows), input length
// (flag 0x08), output size (flag 0x04), input bytes. The optional function-name
// element comes first: 0x02, a length, the name and its NUL.
//
// Signature: entries separated by ";", fields by ","; direction "in", "out"
// or "inout"; kind "v" (value), "p" (buffer) or "pz" (NUL-terminated 8-bit
// text buffer); size; optional output size. Runs of separators count as one.
//
// Replies come from another process: LoadReply and Unpack never read past the
// reply, never copy more bytes into a block or variable than it holds, and
// refuse such a reply (false).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/base/byte_reader.h"

enum : uint8_t {
    MARSHAL_FLAG_INPUT = 0x80,
    MARSHAL_FLAG_OUTPUT = 0x40,
    MARSHAL_FLAG_BUFFER = 0x20,
    MARSHAL_FLAG_NULL_BUFFER = 0x10, // with MARSHAL_FLAG_BUFFER
    MARSHAL_FLAG_INPUT_LENGTH = 0x08,
    MARSHAL_FLAG_OUTPUT_SIZE = 0x04,
    MARSHAL_FUNCTION_NAME = 0x02, // the function-name element's flags byte
};

#define MARSHAL_LENGTH_LIMIT 0x1000000u // lengths are below 2^24
#define MARSHAL_BLOCK_MARKER 0x0DF0ADBAu
#define MARSHAL_PACK_INITIAL_CAPACITY 256u

// Writes value in the length form into out (4 bytes), *count := bytes
// written. false (nothing written) for a value of 2^24 or more, a null out or
// count.
bool MarshalEncodeLength(uint32_t value, uint8_t* out, uint32_t* count);
// Reads one length form from the available bytes at bytes. *value and *count
// (bytes read) on success; false when the form runs past available, has more
// than three length bytes, or an argument is null (outputs untouched).
bool MarshalDecodeLength(const uint8_t* bytes, uint32_t available, uint32_t* value,
                         uint32_t* count);

// A guarded reply block: [n][checksum flag][n data bytes][marker][checksum],
// the caller holding the address of the data. The marker 0x0DF0ADBA follows
// the data directly (little-endian, unaligned); the checksum is written when
// the flag is set and a source was given.
// The data address of a new block of length bytes (a copy of source, or zero
// bytes when source is null), or null when memory runs out or the block's
// size would not fit.
uint8_t* MarshalNewBlock(uint32_t length, const void* source, int checksumFlag);
// The data length of a block, 0 for null.
uint32_t MarshalBlockLength(const uint8_t* data);
// Reports whether the marker differs from 0x0DF0ADBA and, for a flagged
// block, whether the checksum no longer matches the data (1 or 0 each), and
// frees the block. A null data reports nothing damaged.
void MarshalCheckFreeBlock(uint8_t* data, int* markerDamaged, int* checksumDamaged);
// XOR of the data's whole little-endian 32-bit words, XORed with the 1 to 3
// bytes left over read big-endian (0 when none are left).
uint32_t MarshalChecksum(const uint8_t* data, uint32_t length);

// The marshaller's operations, in the order of their virtual slots.
class CallMarshallerBase {
public:
    virtual ~CallMarshallerBase() {}
    virtual bool SetFunctionName(const char* name) = 0;
    virtual bool Pack(const char* signature, ...) = 0;
    virtual bool GetPacked(void* destination, uint32_t* length) = 0;
    virtual bool LoadReply(const void* bytes, uint32_t length) = 0;
    virtual bool GetFunctionName(const char** name) = 0;
    virtual bool Unpack(int count, ...) = 0;
    virtual bool CheckBlocks(int* markerDamaged, int* checksumDamaged) = 0;
    virtual uint32_t BlockLength(const uint8_t* data) = 0;
};

class CallMarshaller : public CallMarshallerBase {
public:
    CallMarshaller();
    ~CallMarshaller() override;
    CallMarshaller(const CallMarshaller&) = delete;
    CallMarshaller& operator=(const CallMarshaller&) = delete;

    // false for a null or empty name (or when it cannot be stored); otherwise
    // the name is packed first by every later Pack, and every "out" entry also
    // travels as input.
    bool SetFunctionName(const char* name) override;
    // Appends one element per signature entry, the argument list holding one
    // address per entry: the value's address, or the address of the variable
    // that holds the buffer's pointer. A loaded reply is dropped first. false
    // for a null signature, an unknown direction or kind, a fifth field, a
    // null address, a size of 2^24 or more, or no memory; the entries before
    // the failing one stay packed. An empty signature packs nothing (true).
    bool Pack(const char* signature, ...) override;
    // *length := the packed length; the bytes are copied when destination is
    // given (it must hold them). false without a pack buffer or a null length.
    bool GetPacked(void* destination, uint32_t* length) override;
    // Takes a reply: drops the packed bytes, then checks that the elements
    // add up exactly to length, that every length form and field stays inside
    // its element and that a leading function-name element ends with a NUL.
    // A leading function-name element becomes the function name. false for a
    // null or malformed reply (nothing is then loaded).
    bool LoadReply(const void* bytes, uint32_t length) override;
    // true with the stored name when one is set and not empty; else false and
    // *name null.
    bool GetFunctionName(const char** name) override;
    // Stores the first count elements of the loaded reply into the variables
    // whose addresses follow: a null buffer becomes a null pointer; buffers
    // become reply blocks (owned by the marshaller until CheckBlocks or the
    // destructor); values are copied to the address, which must hold them.
    // false when fewer elements are loaded, an address is null, an in-and-out
    // buffer's input is longer than its output size, or memory runs out.
    // A count of 0 or less does nothing (true).
    bool Unpack(int count, ...) override;
    // Unpack with the size of each variable known: a value longer than its
    // variable is refused (false). sizes[i] is the variable's size in bytes
    // (buffers: the pointer variable's, not looked at). With valuesOnly every
    // element must be a value: a buffer (or a null buffer) where a number is
    // expected is refused, so a peer cannot make a field of its choosing out
    // of a block address.
    bool UnpackSized(uint32_t count, void* const* addresses, const uint32_t* sizes,
                     bool valuesOnly = false);
    // Checks and frees every reply block; the flags say whether any block's
    // marker or checksum was damaged. true.
    bool CheckBlocks(int* markerDamaged, int* checksumDamaged) override;
    uint32_t BlockLength(const uint8_t* data) override;

private:
    bool Reserve(uint64_t needed);
    bool Append(const uint8_t* bytes, uint32_t count);
    bool AppendElement(uint8_t flags, const uint8_t* fields, uint32_t fieldBytes,
                       const uint8_t* data, uint32_t size);
    bool AppendFunctionName();
    bool PackEntry(char* entry, void* address);
    void ClearPacked();
    bool UnpackOne(ByteReader* elements, void* address, uint32_t variableSize, bool valuesOnly);
    void FreeBlocks(int* markerDamaged, int* checksumDamaged);

    bool hasFunctionName_ = false;
    std::string functionName_;
    uint8_t* buffer_ = nullptr;
    uint32_t packedLength_ = 0;
    uint32_t capacity_ = 0;
    bool replyLoaded_ = false;
    std::vector<uint8_t*> replyBlocks_;
};

// A new marshaller, or null when memory runs out; delete it through its
// destructor.
CallMarshaller* CallMarshallerCreate();

// The first 16 bytes of every request to the shared-memory service,
// little-endian: process id at 0, thread id widened to 64 bits at 4, command
// at 12. Written byte by byte (a natural struct with a 64-bit field at offset
// 4 is 24 bytes in our build).
enum : uint32_t { SHM_SERVICE_CREATE = 1, SHM_SERVICE_RELEASE = 2 };
#define SERVICE_REQUEST_HEADER_SIZE 16u
struct ServiceRequestHeader {
    uint32_t processId;
    uint64_t threadId;
    uint32_t command;
};
void ServiceRequestHeaderWrite(const ServiceRequestHeader& header,
                               uint8_t out[SERVICE_REQUEST_HEADER_SIZE]);
