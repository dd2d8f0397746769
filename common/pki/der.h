// The library's own ASN.1 DER layer: a tree of DerNodes decoded from bytes and
// encoded back (a decoded node keeps the width of its length field, so a
// re-encoded certificate is byte-identical), builders for the common universal
// types, readers of INTEGER and BIT STRING content, and flat TLV helpers for
// code that walks DER without a tree.
//
// Identifiers are one octet, or two when the first octet's low five bits are
// all ones (tag = first << 8 | second). Lengths have at most four significant
// octets in a field of at most DER_MAX_LENGTH_FIELD octets. The
// indefinite-length octet 0x80 reads as length 0.
//
// Decoding, encoding and freeing are bounded to DER_MAX_DEPTH levels; deeper
// input is RESULT_BAD_DATA. Every length read from input is checked against
// what remains of it before use. Portable; builds natively and for Windows.
#pragma once

#include <cstdint>

#include "common/base/result.h"

#define DER_MAX_DEPTH 64u
#define DER_MAX_LENGTH_FIELD 16u // octets of the widest length field read or written

// Universal tags used by the library.
#define DER_TAG_BOOLEAN 0x01u
#define DER_TAG_INTEGER 0x02u
#define DER_TAG_BIT_STRING 0x03u
#define DER_TAG_OCTET_STRING 0x04u
#define DER_TAG_NULL 0x05u
#define DER_TAG_OID 0x06u
#define DER_TAG_UTF8_STRING 0x0Cu
#define DER_TAG_PRINTABLE_STRING 0x13u
#define DER_TAG_T61_STRING 0x14u
#define DER_TAG_IA5_STRING 0x16u
#define DER_TAG_UTC_TIME 0x17u
#define DER_TAG_GENERALIZED_TIME 0x18u
#define DER_TAG_BMP_STRING 0x1Eu
#define DER_TAG_SEQUENCE 0x30u
#define DER_TAG_SET 0x31u

// One node of a tree. A node owns its content and its children; the root is
// owned by the caller and released with DerNodeFree or DerNodeRelease.
struct DerNode {
    uint16_t tag;         // identifier octet, or first << 8 | second
    uint32_t length;      // content length; for a constructed node its children's encodings
    uint8_t* content;     // copy of a primitive node's content; null when constructed or empty
    uint8_t headerLength; // identifier + length octets (a decoded node keeps its input's width)
    uint32_t constructed; // 1 when the identifier's constructed bit is set
    DerNode* next;        // next sibling
    DerNode* firstChild;  // first child (constructed nodes)
    DerNode* parent;      // null at the root
};

// One TLV read on its own. content is a copy (DerParseOne) or null (DerParseHeader).
struct DerItem {
    uint16_t tag;
    uint32_t length;
    uint8_t* content;
    uint8_t headerLength;
    uint32_t constructed;
};

// ---------------------------------------------------------------------------
// Tree

// *root := a new tree of the one TLV that covers [bytes, bytes + size)
// exactly. RESULT_INVALID_ARGUMENT for null bytes or root or size 0;
// RESULT_BAD_DATA for malformed input, trailing bytes or nesting deeper than
// DER_MAX_DEPTH; RESULT_OUT_OF_MEMORY. *root is written only on success.
ResultCode DerDecode(const uint8_t* bytes, uint32_t size, DerNode** root);

// The node and its subtree as DER. Null out: *size := the size needed, 0.
// Otherwise *size must hold the total (else RESULT_BUFFER_TOO_SMALL, *size not
// written back); on success *size := bytes written. RESULT_INVALID_ARGUMENT for
// a null node or size; RESULT_BAD_DATA when a header length is too small for
// its identifier, when a constructed node's children do not fill its length
// exactly, or for a tree deeper than DER_MAX_DEPTH.
ResultCode DerEncode(const DerNode* node, uint8_t* out, uint32_t* size);

// Frees the content and every child, wipes the node and frees it. Null: nothing.
void DerNodeFree(DerNode* node);
// DerNodeFree(*node), then *node := null.
void DerNodeRelease(DerNode** node);

// An empty node of the tag (length 0, minimal header). RESULT_INVALID_ARGUMENT
// for a null node pointer or an identifier the codec cannot write;
// RESULT_OUT_OF_MEMORY.
ResultCode DerNodeNew(uint16_t tag, DerNode** node);
// A node with a copy of length bytes of content (none when content is null);
// its header length is the minimal one, or headerLength when that is larger.
ResultCode DerNodeNewParsed(uint16_t tag, uint8_t headerLength, uint32_t length,
                            const uint8_t* content, DerNode** node);
// With content, the node gets a copy of it (the old one is freed) and length
// := size; then the header is recomputed (minimal). RESULT_INVALID_ARGUMENT for
// a null node; RESULT_OUT_OF_MEMORY with the node unchanged.
ResultCode DerNodeSetContent(DerNode* node, const uint8_t* content, uint32_t size);
// header length := identifier octets + minimal length field of the length.
void DerNodeUpdateHeader(DerNode* node);
// Identifier octets + minimal length field of the node's length; 0 for null.
uint32_t DerNodeMinHeaderLength(const DerNode* node);

// Links child last under parent, adds the child's encoded size to the
// parent's length and recomputes the parent's header. Only the direct parent
// changes, so trees are built bottom up. RESULT_INVALID_ARGUMENT for a null or
// primitive parent or a null child; RESULT_BAD_DATA when the length would pass
// 32 bits.
ResultCode DerAppendChild(DerNode* parent, DerNode* child);

// The children in order. Null array: *count := their number. Otherwise the
// first *count children are stored, *count := their number, and
// RESULT_BUFFER_TOO_SMALL when there are more. RESULT_INVALID_ARGUMENT for a
// null node or count.
ResultCode DerGetChildren(const DerNode* node, DerNode** array, uint32_t* count);
// *array := a new HeapBlock (MemFree) of all children, or null and *count 0
// when there are none. RESULT_INVALID_ARGUMENT, RESULT_OUT_OF_MEMORY.
ResultCode DerGetChildrenAlloc(const DerNode* node, DerNode*** array, uint32_t* count);

// 1 when both have the same tag and length and the same content (primitive)
// or pairwise equal children; else 0 (also for null).
int DerNodeEqual(const DerNode* a, const DerNode* b);

// 1 or 2, the identifier octets of the tag (written high first when out is given).
uint32_t DerTagSize(uint16_t tag, uint8_t* out);
// The length field of length with at least width octets (width cut to 16):
// one octet for a length below 0x80 and width 0 or 1, else 0x80 | (n - 1), zero
// octets and the significant octets. Written when out is given; returns its size.
uint32_t DerLengthField(uint32_t length, uint32_t width, uint8_t* out);

// ---------------------------------------------------------------------------
// Builders: each makes a new node into *node (written only on success).
// RESULT_INVALID_ARGUMENT for a null node pointer or a null input with a size;
// RESULT_OUT_OF_MEMORY.

ResultCode DerNewPrimitive(uint16_t tag, const uint8_t* content, uint32_t size, DerNode** node);
// INTEGER of big-endian bytes: leading zeros dropped, 00 in front of a set top
// bit; no bytes or all zero give the single octet 00.
ResultCode DerNewInteger(const uint8_t* bytes, uint32_t size, DerNode** node);
ResultCode DerNewIntegerU32(uint32_t value, DerNode** node);
// BIT STRING: the octet 00 (no unused bits), then the bytes.
ResultCode DerNewBitString(const uint8_t* bytes, uint32_t size, DerNode** node);
ResultCode DerNewOctetString(const uint8_t* bytes, uint32_t size, DerNode** node);
ResultCode DerNewNull(DerNode** node);
// OBJECT IDENTIFIER of dotted text; OidTextToDer's failure is returned.
ResultCode DerNewOid(const char* dottedText, DerNode** node);
ResultCode DerNewUtf8String(const uint8_t* bytes, uint32_t size, DerNode** node);
ResultCode DerNewPrintableString(const char* text, DerNode** node);
ResultCode DerNewUtcTime(const char* text, DerNode** node);
ResultCode DerNewGeneralizedTime(const char* text, DerNode** node);
ResultCode DerNewSequence(DerNode** node);
ResultCode DerNewSet(DerNode** node);
// SEQUENCE { OID, parameters }, a NULL when parameters is null. The parameters
// belong to the SEQUENCE only on success. *sequence is stored as soon as it is
// made: on failure the caller frees what it holds (and still owns parameters).
ResultCode DerNewAlgorithmId(const char* dottedOid, DerNode* parameters, DerNode** sequence);
// A new constructed node of the tag holding *node; on success *node := it.
// RESULT_INVALID_ARGUMENT for a tag that is not constructed.
ResultCode DerWrapOne(uint16_t tag, DerNode** node);
// A new constructed node holding *a then *b; on success *a := it, *b := null.
ResultCode DerWrapTwo(uint16_t tag, DerNode** b, DerNode** a);
// A new constructed node whose children are a and b (a's next becomes b).
ResultCode DerJoinTwo(uint16_t tag, DerNode* a, DerNode* b, DerNode** node);

// ---------------------------------------------------------------------------
// Primitive readers

// INTEGER content of up to 4 octets as a signed two's-complement value; empty
// content gives 0; more than 4 octets gives the value -1 (result 0).
// RESULT_BAD_DATA for a null node or value or another tag.
ResultCode DerIntegerToInt(const DerNode* node, int32_t* value);
// The data octets of a BIT STRING without the unused-bits octet, the unused low
// bits of the last octet cleared (size-query rule). RESULT_INVALID_ARGUMENT for
// a null node or size; RESULT_BAD_DATA for a constructed node, another tag or
// bad content.
ResultCode DerBitStringBytes(const DerNode* node, uint8_t* out, uint32_t* size);
// The same on raw content: empty content, an unused-bits octet above 7 or a
// single octet other than 00 is RESULT_BAD_DATA; the single octet 00 gives 0 bytes.
ResultCode DerBitStringUnpack(const uint8_t* content, uint32_t contentSize, uint8_t* out,
                              uint32_t* size);
// The same for a BIT STRING TLV at bytes (another tag: RESULT_BAD_DATA).
ResultCode DerBitStringBytesFromDer(const uint8_t* bytes, uint32_t bytesSize, uint8_t* out,
                                    uint32_t* size);

// ---------------------------------------------------------------------------
// Flat TLV helpers

// One TLV header from [bytes, bytes + size) (content left null); the content
// must fit what follows the header. RESULT_INVALID_ARGUMENT for null pointers;
// RESULT_BAD_DATA for input that is too short or malformed.
ResultCode DerParseHeader(const uint8_t* bytes, uint32_t size, DerItem* item);
// DerParseHeader and a copy of the content (null bytes: an empty item).
ResultCode DerParseOne(const uint8_t* bytes, uint32_t size, DerItem* item);
// Frees the item's content and clears it.
void DerItemFree(DerItem* item);
// RESULT_INVALID_ARGUMENT for null bytes or size 0; else DerParseHeader's
// result, with the fields stored where pointers are given.
ResultCode DerReadHeader(const uint8_t* bytes, uint32_t size, uint16_t* tag, uint32_t* length,
                         uint32_t* headerLength);
// Header plus content length of the TLV at bytes, read from its header within
// size bytes, with the size of its length field stored; 0 for null bytes, a
// header that does not fit or more than four significant length octets. The
// content is not required to fit.
uint32_t DerTlvTotalLength(const uint8_t* bytes, uint32_t size, uint32_t* lengthFieldSize);
// Reads an INTEGER TLV at *cursor (other tag: RESULT_BAD_DATA), moves the
// cursor past it and lowers *remaining, then copies the content without its
// leading zero octets. *size below that: RESULT_BUFFER_TOO_SMALL (size not
// written back, cursor already moved); else *size := bytes copied.
ResultCode DerReadInteger(const uint8_t** cursor, uint32_t* remaining, uint8_t* out,
                          uint32_t* size);
// Moves *cursor past the TLV there, which must carry expectedTag.
ResultCode DerSkipTlv(const uint8_t** cursor, uint32_t* remaining, uint16_t expectedTag);
// Writes one TLV and returns the bytes written, 0 on any refusal. Tag 6 takes
// dotted text (size is ignored); INTEGER drops leading zeros and adds 00 in
// front of a set top bit; BIT STRING adds the unused-bits octet 00. Contents
// longer than DER_TLV_MAX_CONTENT are refused. out must hold the content plus
// 5 bytes (DerWriteTlvSize tells the exact size).
#define DER_TLV_MAX_CONTENT 65535u
uint32_t DerWriteTlv(uint16_t tag, const uint8_t* value, uint32_t size, uint8_t* out);
// The bytes DerWriteTlv would write, 0 when it would refuse.
uint32_t DerWriteTlvSize(uint16_t tag, const uint8_t* value, uint32_t size);
// SEQUENCE { OID, parameters } as bytes (parameters: DER bytes, or 05 00 when
// null), size-query rule.
ResultCode DerWriteAlgorithmId(const char* dottedOid, const uint8_t* parameters,
                               uint32_t parametersSize, uint8_t* out, uint32_t* size);
