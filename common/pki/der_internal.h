// Private helpers of the DER and PKI modules.
#pragma once

#include <cstdint>

#include "common/base/byte_reader.h"
#include "common/pki/der.h"

namespace der_internal {

struct Header {
    uint16_t tag;
    uint32_t length;
    uint8_t headerLength;
    uint32_t constructed;
};

// Reads one TLV header at the front of r; the content must fit what remains.
// On success r stands at the content; on failure r is unchanged.
bool ReadHeader(ByteReader* r, Header* h);

// Reads a whole TLV: its header and a child reader over its content.
inline bool ReadTlv(ByteReader* r, Header* h, ByteReader* content) {
    ByteReader in = *r;
    if (!ReadHeader(&in, h) || !in.ReadChild(h->length, content)) return false;
    *r = in;
    return true;
}

// Frees a tree when the holder goes out of scope.
class NodeHolder {
public:
    NodeHolder() = default;
    explicit NodeHolder(DerNode* n) : n_(n) {}
    ~NodeHolder() { DerNodeFree(n_); }
    NodeHolder(const NodeHolder&) = delete;
    NodeHolder& operator=(const NodeHolder&) = delete;
    DerNode* get() const { return n_; }
    DerNode** out() {
        DerNodeFree(n_);
        n_ = nullptr;
        return &n_;
    }
    DerNode* release() {
        DerNode* n = n_;
        n_ = nullptr;
        return n;
    }

private:
    DerNode* n_ = nullptr;
};

// Appends child to parent, freeing the child when that fails.
inline ResultCode AppendOrFree(DerNode* parent, DerNode* child) {
    const ResultCode rc = DerAppendChild(parent, child);
    if (rc != 0) DerNodeFree(child);
    return rc;
}

// A node's whole encoding into a new HeapBlock (MemFree).
ResultCode EncodeAlloc(const DerNode* node, uint8_t** out, uint32_t* size);

} // namespace der_internal
