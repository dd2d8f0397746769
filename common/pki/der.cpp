// DER tree codec: header parsing, decoding, encoding, node handling.
#include "common/pki/der.h"

#include <cstring>

#include "common/base/byte_reader.h"
#include "common/base/core.h"
#include "common/pki/der_internal.h"

namespace der_internal {

bool ReadHeader(ByteReader* r, Header* h) {
    ByteReader in = *r;
    uint8_t b0 = 0, b1 = 0, l = 0;
    if (!in.ReadU8(&b0)) return false;
    h->tag = b0;
    h->constructed = (b0 & 0x20) ? 1 : 0;
    uint32_t header = 1;
    if ((b0 & 0x1F) == 0x1F) {
        if (!in.ReadU8(&b1)) return false;
        h->tag = static_cast<uint16_t>(b0 << 8 | b1);
        header = 2;
    }
    if (!in.ReadU8(&l)) return false;
    header += 1;
    uint32_t length = 0;
    if (l > 0x80) {
        const uint32_t n = l & 0x7F;
        // A length field wider than the encoder writes (DER_MAX_LENGTH_FIELD
        // octets) could not come back as it was: refused.
        if (n + 1 > DER_MAX_LENGTH_FIELD) return false;
        const uint8_t* octets = nullptr;
        if (!in.ReadBytes(n, &octets)) return false;
        header += n;
        uint32_t i = 0;
        while (i < n && octets[i] == 0)
            ++i;
        if (n - i > 4) return false;
        for (; i < n; ++i)
            length = length << 8 | octets[i];
    } else if (l < 0x80) {
        length = l;
    }
    // The check is made against what remains after the header, so that the
    // sum of header and length is never formed and cannot wrap.
    if (length > in.Remaining()) return false;
    h->length = length;
    h->headerLength = static_cast<uint8_t>(header);
    *r = in;
    return true;
}

} // namespace der_internal

using der_internal::Header;
using der_internal::ReadHeader;

namespace {

bool TagIsWritable(uint16_t tag) { return tag < 0x100 || (tag & 0x1F00) == 0x1F00; }

uint32_t TagConstructed(uint16_t tag) {
    const uint8_t first = tag < 0x100 ? static_cast<uint8_t>(tag) : static_cast<uint8_t>(tag >> 8);
    return (first & 0x20) ? 1 : 0;
}

DerNode* AllocNode() {
    void* p = nullptr;
    if (MemAlloc(&p, nullptr, sizeof(DerNode)) != 0) return nullptr;
    return static_cast<DerNode*>(p);
}

void FreeOne(DerNode* n) {
    MemFree(&n->content);
    MemSecureZero(n, sizeof(*n));
    MemFree(&n);
}

// Frees a chain of siblings and everything below them without recursion:
// each node's children are spliced in front of its next sibling before it
// goes, so the depth of a hand-built tree cannot exhaust the stack.
void FreeChain(DerNode* n) {
    while (n) {
        if (n->firstChild) {
            DerNode* last = n->firstChild;
            while (last->next)
                last = last->next;
            last->next = n->next;
            n->next = n->firstChild;
            n->firstChild = nullptr;
        }
        DerNode* next = n->next;
        FreeOne(n);
        n = next;
    }
}

ResultCode MakeNode(uint16_t tag, uint32_t headerLength, uint32_t length, const uint8_t* content,
                    uint32_t constructed, DerNode** out) {
    DerNode* n = AllocNode();
    if (!n) return RESULT_OUT_OF_MEMORY;
    n->tag = tag;
    n->length = length;
    n->constructed = constructed;
    if (content && length > 0) {
        if (MemAlloc(reinterpret_cast<void**>(&n->content), content, length) != 0) {
            FreeOne(n);
            return RESULT_OUT_OF_MEMORY;
        }
    }
    const uint32_t minimal = DerTagSize(tag, nullptr) + DerLengthField(length, 0, nullptr);
    n->headerLength = static_cast<uint8_t>(headerLength > minimal ? headerLength : minimal);
    *out = n;
    return RESULT_OK;
}

// Decodes the one element at the front of r into a new node. The children of
// a constructed element are read from a child reader over its content, so
// nothing is copied at the levels above the leaves.
ResultCode DecodeElement(ByteReader* r, uint32_t depth, DerNode** out) {
    if (depth > DER_MAX_DEPTH) return RESULT_BAD_DATA;
    Header h;
    if (!ReadHeader(r, &h)) return RESULT_BAD_DATA;
    ByteReader content;
    if (!r->ReadChild(h.length, &content)) return RESULT_BAD_DATA;
    DerNode* node = nullptr;
    ResultCode rc = MakeNode(h.tag, h.headerLength, h.length,
                             h.constructed ? nullptr : content.Data(), h.constructed, &node);
    if (rc != 0) return rc;
    if (h.constructed) {
        DerNode* last = nullptr;
        while (!content.AtEnd()) {
            DerNode* child = nullptr;
            rc = DecodeElement(&content, depth + 1, &child);
            if (rc != 0) {
                DerNodeFree(node);
                return rc;
            }
            child->parent = node;
            if (last)
                last->next = child;
            else
                node->firstChild = child;
            last = child;
        }
    }
    *out = node;
    return RESULT_OK;
}

// The node's encoded size, checking the tree as the encoder will write it.
ResultCode EncodedSize(const DerNode* node, uint32_t depth, uint32_t* total) {
    if (depth > DER_MAX_DEPTH) return RESULT_BAD_DATA;
    const uint32_t tagSize = DerTagSize(node->tag, nullptr);
    if (tagSize >= node->headerLength) return RESULT_BAD_DATA;
    const uint32_t field = DerLengthField(node->length, node->headerLength - tagSize, nullptr);
    if (node->constructed) {
        uint32_t sum = 0;
        for (const DerNode* c = node->firstChild; c; c = c->next) {
            uint32_t childSize = 0;
            const ResultCode rc = EncodedSize(c, depth + 1, &childSize);
            if (rc != 0) return rc;
            if (!SizeAdd(sum, childSize, &sum)) return RESULT_BAD_DATA;
        }
        // A length that disagrees with the children would leave bytes of the
        // output unwritten or write past the element.
        if (sum != node->length) return RESULT_BAD_DATA;
    } else if (node->length > 0 && !node->content) {
        return RESULT_BAD_DATA;
    }
    uint32_t t = 0;
    if (!SizeAdd(tagSize, field, &t) || !SizeAdd(t, node->length, &t)) return RESULT_BAD_DATA;
    *total = t;
    return RESULT_OK;
}

// Writes a node that EncodedSize has checked; returns the bytes written.
uint32_t WriteNode(const DerNode* node, uint8_t* out) {
    uint32_t at = DerTagSize(node->tag, out);
    const uint32_t tagSize = at;
    at += DerLengthField(node->length, node->headerLength - tagSize, out + at);
    if (node->constructed) {
        for (const DerNode* c = node->firstChild; c; c = c->next)
            at += WriteNode(c, out + at);
    } else if (node->length > 0) {
        std::memcpy(out + at, node->content, node->length);
        at += node->length;
    }
    return at;
}

} // namespace

uint32_t DerTagSize(uint16_t tag, uint8_t* out) {
    if (tag < 0x100) {
        if (out) out[0] = static_cast<uint8_t>(tag);
        return 1;
    }
    if (out) {
        out[0] = static_cast<uint8_t>(tag >> 8);
        out[1] = static_cast<uint8_t>(tag);
    }
    return 2;
}

uint32_t DerLengthField(uint32_t length, uint32_t width, uint8_t* out) {
    if (width > DER_MAX_LENGTH_FIELD) width = DER_MAX_LENGTH_FIELD;
    if (length < 0x80 && width <= 1) {
        if (out) out[0] = static_cast<uint8_t>(length);
        return 1;
    }
    uint32_t count = 1;
    while (count < 4 && (length >> (8 * count)) != 0)
        ++count;
    const uint32_t size = width > count + 1 ? width : count + 1;
    if (out) {
        out[0] = static_cast<uint8_t>(0x80 | (size - 1));
        for (uint32_t i = 1; i < size; ++i) {
            const uint32_t fromEnd = size - 1 - i; // 0 for the last octet
            out[i] = fromEnd < count ? static_cast<uint8_t>(length >> (8 * fromEnd)) : 0;
        }
    }
    return size;
}

ResultCode DerParseHeader(const uint8_t* bytes, uint32_t size, DerItem* item) {
    if (!bytes || !item) return RESULT_INVALID_ARGUMENT;
    ByteReader r(bytes, size);
    Header h;
    if (!ReadHeader(&r, &h)) return RESULT_BAD_DATA;
    item->tag = h.tag;
    item->length = h.length;
    item->content = nullptr;
    item->headerLength = h.headerLength;
    item->constructed = h.constructed;
    return RESULT_OK;
}

ResultCode DerParseOne(const uint8_t* bytes, uint32_t size, DerItem* item) {
    if (!item) return RESULT_INVALID_ARGUMENT;
    if (!bytes) {
        std::memset(item, 0, sizeof(*item));
        return RESULT_OK;
    }
    DerItem it;
    ResultCode rc = DerParseHeader(bytes, size, &it);
    if (rc != 0) return rc;
    if (it.length > 0) {
        rc = MemAlloc(reinterpret_cast<void**>(&it.content), bytes + it.headerLength, it.length);
        if (rc != 0) return rc;
    }
    *item = it;
    return RESULT_OK;
}

void DerItemFree(DerItem* item) {
    if (!item) return;
    MemFree(&item->content);
    std::memset(item, 0, sizeof(*item));
}

ResultCode DerReadHeader(const uint8_t* bytes, uint32_t size, uint16_t* tag, uint32_t* length,
                         uint32_t* headerLength) {
    if (!bytes || size == 0) return RESULT_INVALID_ARGUMENT;
    DerItem it;
    const ResultCode rc = DerParseHeader(bytes, size, &it);
    if (rc != 0) return rc;
    if (tag) *tag = it.tag;
    if (length) *length = it.length;
    if (headerLength) *headerLength = it.headerLength;
    return RESULT_OK;
}

uint32_t DerTlvTotalLength(const uint8_t* bytes, uint32_t size, uint32_t* lengthFieldSize) {
    if (!bytes) return 0;
    ByteReader r(bytes, size);
    uint8_t b0 = 0, b1 = 0, l = 0;
    if (!r.ReadU8(&b0)) return 0;
    uint32_t header = 1;
    if ((b0 & 0x1F) == 0x1F) {
        if (!r.ReadU8(&b1)) return 0;
        header = 2;
    }
    if (!r.ReadU8(&l)) return 0;
    uint32_t field = 1, length = 0;
    if (l > 0x80) {
        const uint32_t n = l & 0x7F;
        const uint8_t* octets = nullptr;
        if (!r.ReadBytes(n, &octets)) return 0;
        field += n;
        uint32_t i = 0;
        while (i < n && octets[i] == 0)
            ++i;
        if (n - i > 4) return 0;
        for (; i < n; ++i)
            length = length << 8 | octets[i];
    } else if (l < 0x80) {
        length = l;
    }
    uint32_t total = 0;
    if (!SizeAdd(header + field, length, &total)) return 0;
    if (lengthFieldSize) *lengthFieldSize = field;
    return total;
}

ResultCode DerDecode(const uint8_t* bytes, uint32_t size, DerNode** root) {
    if (!bytes || size == 0 || !root) return RESULT_INVALID_ARGUMENT;
    ByteReader r(bytes, size);
    DerNode* node = nullptr;
    const ResultCode rc = DecodeElement(&r, 1, &node);
    if (rc != 0) return rc;
    if (!r.AtEnd()) {
        DerNodeFree(node);
        return RESULT_BAD_DATA;
    }
    *root = node;
    return RESULT_OK;
}

ResultCode DerEncode(const DerNode* node, uint8_t* out, uint32_t* size) {
    if (!node || !size) return RESULT_INVALID_ARGUMENT;
    uint32_t total = 0;
    const ResultCode rc = EncodedSize(node, 1, &total);
    if (rc != 0) return rc;
    if (!out) {
        *size = total;
        return RESULT_OK;
    }
    if (*size < total) return RESULT_BUFFER_TOO_SMALL;
    WriteNode(node, out);
    *size = total;
    return RESULT_OK;
}

void DerNodeFree(DerNode* node) {
    if (!node) return;
    DerNode* children = node->firstChild;
    FreeOne(node);
    FreeChain(children);
}

void DerNodeRelease(DerNode** node) {
    if (!node) return;
    DerNodeFree(*node);
    *node = nullptr;
}

ResultCode DerNodeNew(uint16_t tag, DerNode** node) {
    if (!node || !TagIsWritable(tag)) return RESULT_INVALID_ARGUMENT;
    return MakeNode(tag, 0, 0, nullptr, TagConstructed(tag), node);
}

ResultCode DerNodeNewParsed(uint16_t tag, uint8_t headerLength, uint32_t length,
                            const uint8_t* content, DerNode** node) {
    if (!node || !TagIsWritable(tag)) return RESULT_INVALID_ARGUMENT;
    return MakeNode(tag, headerLength, length, content, TagConstructed(tag), node);
}

ResultCode DerNodeSetContent(DerNode* node, const uint8_t* content, uint32_t size) {
    if (!node) return RESULT_INVALID_ARGUMENT;
    if (content) {
        uint8_t* copy = nullptr;
        if (size > 0 && MemAlloc(reinterpret_cast<void**>(&copy), content, size) != 0)
            return RESULT_OUT_OF_MEMORY;
        MemFree(&node->content);
        node->content = copy;
        node->length = size;
    }
    DerNodeUpdateHeader(node);
    return RESULT_OK;
}

void DerNodeUpdateHeader(DerNode* node) {
    if (node) node->headerLength = static_cast<uint8_t>(DerNodeMinHeaderLength(node));
}

uint32_t DerNodeMinHeaderLength(const DerNode* node) {
    if (!node) return 0;
    return DerTagSize(node->tag, nullptr) + DerLengthField(node->length, 0, nullptr);
}

ResultCode DerAppendChild(DerNode* parent, DerNode* child) {
    if (!parent || !child || !parent->constructed) return RESULT_INVALID_ARGUMENT;
    uint32_t length = 0;
    if (!SizeAdd<uint32_t>(parent->length, child->headerLength, &length) ||
        !SizeAdd(length, child->length, &length))
        return RESULT_BAD_DATA;
    DerNode** link = &parent->firstChild;
    while (*link)
        link = &(*link)->next;
    *link = child;
    child->parent = parent;
    parent->length = length;
    DerNodeUpdateHeader(parent);
    return RESULT_OK;
}

ResultCode DerGetChildren(const DerNode* node, DerNode** array, uint32_t* count) {
    if (!node || !count) return RESULT_INVALID_ARGUMENT;
    uint32_t n = 0;
    for (DerNode* c = node->firstChild; c; c = c->next) {
        if (array && n < *count) array[n] = c;
        ++n;
    }
    if (!array) {
        *count = n;
        return RESULT_OK;
    }
    const bool more = n > *count;
    *count = n;
    return more ? RESULT_BUFFER_TOO_SMALL : RESULT_OK;
}

ResultCode DerGetChildrenAlloc(const DerNode* node, DerNode*** array, uint32_t* count) {
    if (!node || !array || !count) return RESULT_INVALID_ARGUMENT;
    uint32_t n = 0;
    DerGetChildren(node, nullptr, &n);
    if (n == 0) {
        *array = nullptr;
        *count = 0;
        return RESULT_OK;
    }
    uint32_t bytes = 0;
    if (!SizeMul<uint32_t>(n, sizeof(DerNode*), &bytes)) return RESULT_OUT_OF_MEMORY;
    DerNode** list = nullptr;
    if (MemAlloc(reinterpret_cast<void**>(&list), nullptr, bytes) != 0) return RESULT_OUT_OF_MEMORY;
    DerGetChildren(node, list, &n);
    *array = list;
    *count = n;
    return RESULT_OK;
}

int DerNodeEqual(const DerNode* a, const DerNode* b) {
    if (!a || !b) return 0;
    if (a->tag != b->tag || a->length != b->length) return 0;
    if (!a->constructed) {
        if (a->length == 0) return 1;
        if (!a->content || !b->content) return 0;
        return std::memcmp(a->content, b->content, a->length) == 0 ? 1 : 0;
    }
    const DerNode* x = a->firstChild;
    const DerNode* y = b->firstChild;
    for (; x && y; x = x->next, y = y->next) {
        if (!DerNodeEqual(x, y)) return 0;
    }
    return (!x && !y) ? 1 : 0;
}
