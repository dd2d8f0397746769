// DER builders, primitive readers and the flat TLV helpers.
#include <cstring>

#include "common/base/byte_reader.h"
#include "common/base/core.h"
#include "common/pki/der.h"
#include "common/pki/der_internal.h"
#include "common/pki/oid.h"

using der_internal::Header;
using der_internal::NodeHolder;
using der_internal::ReadHeader;

namespace {

// Big-endian bytes as minimal INTEGER content: leading zeros dropped, 00 in
// front of a set top bit, 00 for nothing. *extra is 1 when 00 goes in front.
void IntegerShape(const uint8_t* bytes, uint32_t size, const uint8_t** start, uint32_t* count,
                  uint32_t* extra) {
    uint32_t skip = 0;
    while (skip < size && bytes[skip] == 0)
        ++skip;
    *start = bytes + skip;
    *count = size - skip;
    *extra = (*count == 0 || ((*start)[0] & 0x80)) ? 1 : 0;
}

ResultCode NewWithPrefix(uint16_t tag, uint8_t prefix, const uint8_t* bytes, uint32_t size,
                         DerNode** node) {
    uint32_t total = 0;
    if (!SizeAdd<uint32_t>(size, 1, &total)) return RESULT_OUT_OF_MEMORY;
    uint8_t* buf = nullptr;
    if (MemAlloc(reinterpret_cast<void**>(&buf), nullptr, total) != 0) return RESULT_OUT_OF_MEMORY;
    buf[0] = prefix;
    if (size) std::memcpy(buf + 1, bytes, size);
    const ResultCode rc = DerNewPrimitive(tag, buf, total, node);
    MemFree(&buf);
    return rc;
}

ResultCode NewText(uint16_t tag, const char* text, DerNode** node) {
    if (!text) return RESULT_INVALID_ARGUMENT;
    const size_t n = std::strlen(text);
    if (n > 0xFFFFFFFFu) return RESULT_INVALID_ARGUMENT;
    return DerNewPrimitive(tag, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(n),
                           node);
}

} // namespace

namespace der_internal {

ResultCode EncodeAlloc(const DerNode* node, uint8_t** out, uint32_t* size) {
    uint32_t n = 0;
    ResultCode rc = DerEncode(node, nullptr, &n);
    if (rc != 0) return rc;
    uint8_t* buf = nullptr;
    if (MemAlloc(reinterpret_cast<void**>(&buf), nullptr, n ? n : 1) != 0)
        return RESULT_OUT_OF_MEMORY;
    rc = DerEncode(node, buf, &n);
    if (rc != 0) {
        MemFree(&buf);
        return rc;
    }
    *out = buf;
    *size = n;
    return RESULT_OK;
}

} // namespace der_internal

// ---------------------------------------------------------------------------
// Builders

ResultCode DerNewPrimitive(uint16_t tag, const uint8_t* content, uint32_t size, DerNode** node) {
    if (!node) return RESULT_INVALID_ARGUMENT;
    DerNode* n = nullptr;
    ResultCode rc = DerNodeNew(tag, &n);
    if (rc != 0) return rc;
    if (content) {
        rc = DerNodeSetContent(n, content, size);
        if (rc != 0) {
            DerNodeFree(n);
            return rc;
        }
    }
    *node = n;
    return RESULT_OK;
}

ResultCode DerNewInteger(const uint8_t* bytes, uint32_t size, DerNode** node) {
    if (!node || (!bytes && size)) return RESULT_INVALID_ARGUMENT;
    const uint8_t* start = bytes;
    uint32_t count = 0, extra = 0;
    IntegerShape(bytes, size, &start, &count, &extra);
    if (extra) return NewWithPrefix(DER_TAG_INTEGER, 0, start, count, node);
    return DerNewPrimitive(DER_TAG_INTEGER, start, count, node);
}

ResultCode DerNewIntegerU32(uint32_t value, DerNode** node) {
    const uint8_t be[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                           static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return DerNewInteger(be, 4, node);
}

ResultCode DerNewBitString(const uint8_t* bytes, uint32_t size, DerNode** node) {
    if (!node || (!bytes && size)) return RESULT_INVALID_ARGUMENT;
    return NewWithPrefix(DER_TAG_BIT_STRING, 0, bytes, size, node);
}

ResultCode DerNewOctetString(const uint8_t* bytes, uint32_t size, DerNode** node) {
    if (!bytes && size) return RESULT_INVALID_ARGUMENT;
    return DerNewPrimitive(DER_TAG_OCTET_STRING, bytes, size, node);
}

ResultCode DerNewNull(DerNode** node) { return DerNewPrimitive(DER_TAG_NULL, nullptr, 0, node); }

ResultCode DerNewOid(const char* dottedText, DerNode** node) {
    if (!dottedText || !node) return RESULT_INVALID_ARGUMENT;
    uint8_t der[OID_DER_MAX_SIZE];
    uint32_t size = 0;
    const ResultCode rc = OidTextToDer(dottedText, der, &size);
    if (rc != 0) return rc;
    return DerNewPrimitive(DER_TAG_OID, der + 2, size - 2, node);
}

ResultCode DerNewUtf8String(const uint8_t* bytes, uint32_t size, DerNode** node) {
    if (!bytes && size) return RESULT_INVALID_ARGUMENT;
    return DerNewPrimitive(DER_TAG_UTF8_STRING, bytes, size, node);
}

ResultCode DerNewPrintableString(const char* text, DerNode** node) {
    return NewText(DER_TAG_PRINTABLE_STRING, text, node);
}
ResultCode DerNewUtcTime(const char* text, DerNode** node) {
    return NewText(DER_TAG_UTC_TIME, text, node);
}
ResultCode DerNewGeneralizedTime(const char* text, DerNode** node) {
    return NewText(DER_TAG_GENERALIZED_TIME, text, node);
}
ResultCode DerNewSequence(DerNode** node) { return DerNodeNew(DER_TAG_SEQUENCE, node); }
ResultCode DerNewSet(DerNode** node) { return DerNodeNew(DER_TAG_SET, node); }

ResultCode DerNewAlgorithmId(const char* dottedOid, DerNode* parameters, DerNode** sequence) {
    if (!dottedOid || !sequence) return RESULT_INVALID_ARGUMENT;
    ResultCode rc = DerNewSequence(sequence);
    if (rc != 0) return rc;
    DerNode* oid = nullptr;
    rc = DerNewOid(dottedOid, &oid);
    if (rc != 0) return rc;
    rc = der_internal::AppendOrFree(*sequence, oid);
    if (rc != 0) return rc;
    if (parameters) return DerAppendChild(*sequence, parameters);
    DerNode* null = nullptr;
    rc = DerNewNull(&null);
    if (rc != 0) return rc;
    return der_internal::AppendOrFree(*sequence, null);
}

namespace {

// A new constructed node of the tag holding a and then b (b may be null). On
// failure the children are given back unlinked and the new node is freed.
ResultCode Enclose(uint16_t tag, DerNode* a, DerNode* b, DerNode** node) {
    DerNode* outer = nullptr;
    ResultCode rc = DerNodeNew(tag, &outer);
    if (rc != 0) return rc;
    if (!outer->constructed) {
        DerNodeFree(outer);
        return RESULT_INVALID_ARGUMENT;
    }
    rc = DerAppendChild(outer, a);
    if (rc == 0 && b) rc = DerAppendChild(outer, b);
    if (rc != 0) {
        a->next = nullptr;
        a->parent = nullptr;
        outer->firstChild = nullptr;
        DerNodeFree(outer);
        return rc;
    }
    *node = outer;
    return RESULT_OK;
}

} // namespace

ResultCode DerWrapOne(uint16_t tag, DerNode** node) {
    if (!node || !*node) return RESULT_INVALID_ARGUMENT;
    return Enclose(tag, *node, nullptr, node);
}

ResultCode DerWrapTwo(uint16_t tag, DerNode** b, DerNode** a) {
    if (!a || !b || !*a || !*b) return RESULT_INVALID_ARGUMENT;
    const ResultCode rc = Enclose(tag, *a, *b, a);
    if (rc == 0) *b = nullptr;
    return rc;
}

ResultCode DerJoinTwo(uint16_t tag, DerNode* a, DerNode* b, DerNode** node) {
    if (!a || !b || !node) return RESULT_INVALID_ARGUMENT;
    return Enclose(tag, a, b, node);
}

// ---------------------------------------------------------------------------
// Primitive readers

ResultCode DerIntegerToInt(const DerNode* node, int32_t* value) {
    if (!node || !value || node->tag != DER_TAG_INTEGER) return RESULT_BAD_DATA;
    if (node->length == 0 || !node->content) {
        *value = 0;
        return RESULT_OK;
    }
    if (node->length > 4) {
        *value = -1;
        return RESULT_OK;
    }
    uint32_t v = (node->content[0] & 0x80) ? 0xFFFFFFFFu : 0;
    for (uint32_t i = 0; i < node->length; ++i)
        v = v << 8 | node->content[i];
    *value = static_cast<int32_t>(v);
    return RESULT_OK;
}

ResultCode DerBitStringUnpack(const uint8_t* content, uint32_t contentSize, uint8_t* out,
                              uint32_t* size) {
    if (!size) return RESULT_INVALID_ARGUMENT;
    if (!content || contentSize == 0) return RESULT_BAD_DATA;
    const uint8_t unused = content[0];
    if (unused > 7) return RESULT_BAD_DATA;
    if (contentSize == 1) {
        if (unused != 0) return RESULT_BAD_DATA;
        return BufCopyOut(nullptr, 0, out, size);
    }
    const uint32_t n = contentSize - 1;
    if (!out) {
        *size = n;
        return RESULT_OK;
    }
    if (*size < n) {
        *size = n;
        return RESULT_BUFFER_TOO_SMALL;
    }
    std::memcpy(out, content + 1, n);
    out[n - 1] = static_cast<uint8_t>(out[n - 1] & (0xFF << unused));
    *size = n;
    return RESULT_OK;
}

ResultCode DerBitStringBytes(const DerNode* node, uint8_t* out, uint32_t* size) {
    if (!node || !size) return RESULT_INVALID_ARGUMENT;
    if (node->constructed || node->tag != DER_TAG_BIT_STRING) return RESULT_BAD_DATA;
    return DerBitStringUnpack(node->content, node->length, out, size);
}

ResultCode DerBitStringBytesFromDer(const uint8_t* bytes, uint32_t bytesSize, uint8_t* out,
                                    uint32_t* size) {
    uint16_t tag = 0;
    uint32_t length = 0, header = 0;
    const ResultCode rc = DerReadHeader(bytes, bytesSize, &tag, &length, &header);
    if (rc != 0) return rc;
    if (tag != DER_TAG_BIT_STRING) return RESULT_BAD_DATA;
    return DerBitStringUnpack(bytes + header, length, out, size);
}

// ---------------------------------------------------------------------------
// Flat TLV helpers

ResultCode DerReadInteger(const uint8_t** cursor, uint32_t* remaining, uint8_t* out,
                          uint32_t* size) {
    if (!cursor || !*cursor || !remaining || !size) return RESULT_INVALID_ARGUMENT;
    ByteReader r(*cursor, *remaining);
    Header h;
    ByteReader content;
    if (!der_internal::ReadTlv(&r, &h, &content)) return RESULT_BAD_DATA;
    if (h.tag != DER_TAG_INTEGER) return RESULT_BAD_DATA;
    *cursor = r.Data();
    *remaining = static_cast<uint32_t>(r.Remaining());
    const uint8_t* p = content.Data();
    uint32_t n = static_cast<uint32_t>(content.Remaining());
    while (n > 0 && p[0] == 0) {
        ++p;
        --n;
    }
    if (*size < n) return RESULT_BUFFER_TOO_SMALL;
    if (n) {
        if (!out) return RESULT_INVALID_ARGUMENT;
        std::memcpy(out, p, n);
    }
    *size = n;
    return RESULT_OK;
}

ResultCode DerSkipTlv(const uint8_t** cursor, uint32_t* remaining, uint16_t expectedTag) {
    if (!cursor || !*cursor || !remaining) return RESULT_INVALID_ARGUMENT;
    ByteReader r(*cursor, *remaining);
    Header h;
    ByteReader content;
    if (!der_internal::ReadTlv(&r, &h, &content) || h.tag != expectedTag) return RESULT_BAD_DATA;
    *cursor = r.Data();
    *remaining = static_cast<uint32_t>(r.Remaining());
    return RESULT_OK;
}

namespace {

// The layout DerWriteTlv writes: identifier size, extra octet, content and
// total; false when it must refuse.
struct TlvPlan {
    uint32_t tagSize;
    uint8_t oid[OID_DER_MAX_SIZE];
    uint32_t oidSize; // whole 06 LL ... encoding for tag 6
    const uint8_t* start;
    uint32_t count;
    uint32_t extra;
    uint32_t total;
};

bool PlanTlv(uint16_t tag, const uint8_t* value, uint32_t size, TlvPlan* p) {
    if (tag >= 0x100 && (tag & 0x1F00) != 0x1F00) return false;
    p->tagSize = tag < 0x100 ? 1 : 2;
    if (tag == DER_TAG_OID) {
        if (!value) return false;
        if (OidTextToDer(reinterpret_cast<const char*>(value), p->oid, &p->oidSize) != 0)
            return false;
        p->total = p->tagSize + p->oidSize - 1;
        return true;
    }
    if ((size == 0 && tag != DER_TAG_BIT_STRING) || (!value && size > 0)) return false;
    p->start = value;
    p->count = size;
    p->extra = 0;
    if (tag == DER_TAG_INTEGER) {
        IntegerShape(value, size, &p->start, &p->count, &p->extra);
    } else if (tag == DER_TAG_BIT_STRING) {
        p->extra = 1;
    }
    const uint32_t content = p->count + p->extra;
    // A length field of more than two octets is not written: refuse rather
    // than write a length that is cut.
    if (content > DER_TLV_MAX_CONTENT) return false;
    const uint32_t field = content < 0x80 ? 1 : content < 0x100 ? 2 : 3;
    p->total = p->tagSize + field + content;
    return true;
}

} // namespace

uint32_t DerWriteTlvSize(uint16_t tag, const uint8_t* value, uint32_t size) {
    TlvPlan p;
    return PlanTlv(tag, value, size, &p) ? p.total : 0;
}

uint32_t DerWriteTlv(uint16_t tag, const uint8_t* value, uint32_t size, uint8_t* out) {
    if (!out) return 0;
    TlvPlan p;
    if (!PlanTlv(tag, value, size, &p)) return 0;
    uint32_t at = DerTagSize(tag, out);
    if (tag == DER_TAG_OID) {
        // The identifier may be two octets; the OID's own 06 is replaced.
        std::memcpy(out + at, p.oid + 1, p.oidSize - 1);
        return at + p.oidSize - 1;
    }
    const uint32_t content = p.count + p.extra;
    if (content < 0x80) {
        out[at++] = static_cast<uint8_t>(content);
    } else if (content < 0x100) {
        out[at++] = 0x81;
        out[at++] = static_cast<uint8_t>(content);
    } else {
        out[at++] = 0x82;
        out[at++] = static_cast<uint8_t>(content >> 8);
        out[at++] = static_cast<uint8_t>(content);
    }
    if (p.extra) out[at++] = 0;
    // memmove: the caller may write a value over its own copy.
    if (p.count) std::memmove(out + at, p.start, p.count);
    return at + p.count;
}

ResultCode DerWriteAlgorithmId(const char* dottedOid, const uint8_t* parameters,
                               uint32_t parametersSize, uint8_t* out, uint32_t* size) {
    if (!dottedOid || !size || (!parameters && parametersSize)) return RESULT_INVALID_ARGUMENT;
    static const uint8_t kNull[2] = {0x05, 0x00};
    if (!parameters || parametersSize == 0) {
        parameters = kNull;
        parametersSize = 2;
    }
    uint8_t oid[OID_DER_MAX_SIZE];
    uint32_t oidSize = 0;
    ResultCode rc = OidTextToDer(dottedOid, oid, &oidSize);
    if (rc != 0) return rc;
    uint32_t content = 0;
    if (!SizeAdd(oidSize, parametersSize, &content)) return RESULT_BAD_DATA;
    const uint32_t field = DerLengthField(content, 0, nullptr);
    uint32_t total = 0;
    if (!SizeAdd(content, 1 + field, &total)) return RESULT_BAD_DATA;
    if (!out) {
        *size = total;
        return RESULT_OK;
    }
    if (*size < total) {
        *size = total;
        return RESULT_BUFFER_TOO_SMALL;
    }
    out[0] = DER_TAG_SEQUENCE;
    DerLengthField(content, 0, out + 1);
    std::memcpy(out + 1 + field, oid, oidSize);
    std::memcpy(out + 1 + field + oidSize, parameters, parametersSize);
    *size = total;
    return RESULT_OK;
}
