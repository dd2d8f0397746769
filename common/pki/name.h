// Distinguished names between their text form and X.501 Name DER, and
// directory strings to text. Portable; builds natively and for Windows.
//
// Text form: pairs name=value joined by ",", one attribute per RDN, in the
// order of the Name. Nothing is trimmed, quoted or escaped: a pair ends at
// the next "," after its "=", so a value cannot hold a ",", and a space after
// a "," belongs to the next name. Values are written as UTF8String.
//
// Attribute names: those of the X.500 table below (2.5.4.n, case-sensitive,
// by shown, alternative or long name), "E" (emailAddress) and "DC"
// (domainComponent) in any case, and "OID." followed by a dotted OID.
#pragma once

#include <cstdint>

#include "common/base/result.h"
#include "common/pki/der.h"

// *name := a Name tree (SEQUENCE of single-attribute RDNs) of length bytes of
// text; an empty text gives an empty SEQUENCE. Pairs whose attribute name is
// unknown are skipped; any other failure ends the call. *name is null on
// failure. RESULT_INVALID_ARGUMENT for a null text or name;
// RESULT_OUT_OF_MEMORY.
ResultCode DnTextToName(const char* text, uint32_t length, DerNode** name);

// A Name tree to text and a NUL, size-query rule (the size counts the NUL).
// When no attribute gave text *outLength := 0 and nothing is written.
// RESULT_INVALID_ARGUMENT for a null name or outLength; RESULT_BAD_DATA for a
// Name that is not a non-empty SEQUENCE of SETs of SEQUENCE { OID, string };
// RESULT_BUFFER_TOO_SMALL also for an attribute SEQUENCE of more than two
// elements.
ResultCode DnNameToText(const DerNode* name, char* out, uint32_t* outLength);

// SET { SEQUENCE { OID of the attribute, UTF8String of value } }.
// RESULT_INVALID_ARGUMENT for an unknown attribute name or null pointers.
ResultCode DnBuildRdn(const char* attributeName, uint32_t valueLength, const char* value,
                      DerNode** rdn);
// The OID node of an attribute name; RESULT_INVALID_ARGUMENT when unknown, the
// OID converter's code for a bad "OID." text.
ResultCode DnAttrOidNode(const char* attributeName, DerNode** oid);
// 1 and *n when the name is in the X.500 table, else 0.
int DnAttrLookup(const char* attributeName, uint32_t* n);
// Cuts the next pair out of the writable NUL-terminated text at *cursor,
// overwriting its "=" and "," with NULs; *cursor moves past the "," or
// becomes null. 0 at the end (null or empty cursor, or no "=" left), else 1.
int DnNextAttribute(char** cursor, char** attributeName, char** value, uint32_t* valueLength);
// One attribute (its OID node; the value is the node's next sibling) as
// "name=value" and a NUL, size-query rule.
ResultCode DnAttrToText(const DerNode* oid, const DerNode* value, char* out, uint32_t* outLength);
// The shown name of 2.5.4.n, or null.
const char* DnAttrShortName(uint32_t n);

#define DN_TEXT_UTF8 1u
#define DN_TEXT_UTF16 2u // 16-bit little-endian units
#define DN_TEXT_UTF32 4u // 32-bit little-endian units
// A directory string (UTF8String, the 8-bit string types, the times,
// UniversalString, BMPString) as text in outForm's units and a terminator of
// that width; size-query rule in bytes. RESULT_INVALID_ARGUMENT for a null
// node or outLength; RESULT_BAD_DATA for another tag or malformed content.
ResultCode DerStringToText(const DerNode* stringNode, uint32_t outForm, uint8_t* out,
                           uint32_t* outLength);
