// Distinguished names: text to Name DER and back, directory strings to text.
#include "common/pki/name.h"

#include <cstring>
#include <cstdio>

#include "common/base/core.h"
#include "common/pki/der_internal.h"
#include "common/pki/oid.h"

using der_internal::NodeHolder;

namespace {

struct AttrRow {
    uint8_t n;
    const char* shown;
    const char* alternative;
    const char* longName;
};

const AttrRow kAttrs[] = {
    {3, "CN", "CN", "commonName"},
    {4, "SN", "SN", "surname"},
    {5, "SERIALNUMBER", "serialNumber", "serialNumber"},
    {6, "C", "C", "countryName"},
    {7, "L", "L", "localityName"},
    {8, "S", "ST", "stateOrProvinceName"},
    {9, "STREET", "street", "streetAddress"},
    {10, "O", "O", "organizationName"},
    {11, "OU", "OU", "organizationalUnitName"},
    {12, "T", "title", "title"},
    {13, "Description", "description", "description"},
    {14, "searchGuide", "searchGuide", "searchGuide"},
    {15, "businessCategory", "businessCategory", "businessCategory"},
    {16, "postalAddress", "postalAddress", "postalAddress"},
    {17, "PostalCode", "postalCode", "postalCode"},
    {18, "POBox", "postOfficeBox", "postOfficeBox"},
    {20, "Phone", "telephoneNumber", "telephoneNumber"},
    {42, "G", "GN", "givenName"},
    {43, "I", "initials", "initials"},
    {46, "dnQualifier", "dnQualifier", "dnQualifier"},
    {54, "dmdName", "dmdName", "dmdName"},
    {65, "pseudonym", "pseudonym", "pseudonym"},
    {72, "role", "role", "role"},
};

const char kEmailOid[] = "1.2.840.113549.1.9.1";
const char kDcOid[] = "0.9.2342.19200300.100.1.25";

bool EqualsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return *a == *b;
}

// Reads one RFC 2279 UTF-8 sequence (up to six bytes, code points up to
// 0x7FFFFFFF); refuses truncation, bad lead and continuation bytes and
// overlong forms.
bool ReadUtf8(const uint8_t* p, uint32_t n, uint32_t* at, uint32_t* cp) {
    const uint8_t b = p[*at];
    uint32_t extra = 0, v = 0;
    if (b < 0x80) {
        *cp = b;
        *at += 1;
        return true;
    } else if (b < 0xC0 || b >= 0xFE) {
        return false;
    } else if (b < 0xE0) {
        extra = 1, v = b & 0x1F;
    } else if (b < 0xF0) {
        extra = 2, v = b & 0x0F;
    } else if (b < 0xF8) {
        extra = 3, v = b & 0x07;
    } else if (b < 0xFC) {
        extra = 4, v = b & 0x03;
    } else {
        extra = 5, v = b & 0x01;
    }
    if (n - *at <= extra) return false;
    for (uint32_t i = 1; i <= extra; ++i) {
        const uint8_t c = p[*at + i];
        if ((c & 0xC0) != 0x80) return false;
        v = v << 6 | (c & 0x3F);
    }
    static const uint32_t kMin[6] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    if (v < kMin[extra]) return false;
    *at += extra + 1;
    *cp = v;
    return true;
}

uint32_t Utf8Size(uint32_t cp) {
    return cp < 0x80        ? 1
           : cp < 0x800     ? 2
           : cp < 0x10000   ? 3
           : cp < 0x200000  ? 4
           : cp < 0x4000000 ? 5
                            : 6;
}

void PutUtf8(uint32_t cp, uint8_t* out) {
    const uint32_t n = Utf8Size(cp);
    if (n == 1) {
        out[0] = static_cast<uint8_t>(cp);
        return;
    }
    static const uint8_t kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    for (uint32_t i = n - 1; i > 0; --i) {
        out[i] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        cp >>= 6;
    }
    out[0] = static_cast<uint8_t>(kLead[n] | cp);
}

// The unit width of a directory string's input, 0 for a tag that is not one.
uint32_t InputUnit(uint16_t tag) {
    switch (tag) {
    case 12:
        return 0; // UTF-8, handled apart
    case 18:
    case 19:
    case 20:
    case 22:
    case 23:
    case 24:
    case 26:
        return 1;
    case 28:
        return 4;
    case 30:
        return 2;
    default:
        return 99;
    }
}

// Calls f for each code point of the string's content; false on bad content.
template <typename F> bool ForEachCodePoint(const DerNode* s, F f) {
    const uint8_t* p = s->content;
    const uint32_t n = s->length;
    const uint32_t unit = InputUnit(s->tag);
    if (unit == 0) {
        for (uint32_t at = 0; at < n;) {
            uint32_t cp = 0;
            if (!ReadUtf8(p, n, &at, &cp)) return false;
            f(cp);
        }
        return true;
    }
    if (n % unit != 0) return false;
    for (uint32_t at = 0; at < n; at += unit) {
        uint32_t cp = 0;
        for (uint32_t i = 0; i < unit; ++i)
            cp = cp << 8 | p[at + i];
        if (cp > 0x7FFFFFFF) return false;
        f(cp);
    }
    return true;
}

} // namespace

ResultCode DerStringToText(const DerNode* s, uint32_t outForm, uint8_t* out, uint32_t* outLength) {
    if (!s || !outLength) return RESULT_INVALID_ARGUMENT;
    if (s->constructed || s->tag > 30 || InputUnit(s->tag) == 99) return RESULT_BAD_DATA;
    if (s->length > 0 && !s->content) return RESULT_BAD_DATA;
    const uint32_t width = outForm == DN_TEXT_UTF16 ? 2 : outForm == DN_TEXT_UTF32 ? 4 : 1;
    uint64_t size = width; // the terminator
    const bool ok =
        ForEachCodePoint(s, [&](uint32_t cp) { size += width == 1 ? Utf8Size(cp) : width; });
    if (!ok) return RESULT_BAD_DATA;
    if (size > 0xFFFFFFFFu) return RESULT_BAD_LENGTH;
    const uint32_t need = static_cast<uint32_t>(size);
    if (!out) {
        *outLength = need;
        return RESULT_OK;
    }
    if (*outLength < need) {
        *outLength = need;
        return RESULT_BUFFER_TOO_SMALL;
    }
    uint32_t at = 0;
    ForEachCodePoint(s, [&](uint32_t cp) {
        if (width == 1) {
            PutUtf8(cp, out + at);
            at += Utf8Size(cp);
            return;
        }
        for (uint32_t i = 0; i < width; ++i)
            out[at + i] = static_cast<uint8_t>(cp >> (8 * i));
        at += width;
    });
    std::memset(out + at, 0, width);
    *outLength = need;
    return RESULT_OK;
}

int DnAttrLookup(const char* attributeName, uint32_t* n) {
    if (!attributeName || !attributeName[0]) return 0;
    for (const AttrRow& r : kAttrs) {
        if (std::strcmp(attributeName, r.shown) == 0 ||
            std::strcmp(attributeName, r.alternative) == 0 ||
            std::strcmp(attributeName, r.longName) == 0) {
            if (n) *n = r.n;
            return 1;
        }
    }
    return 0;
}

const char* DnAttrShortName(uint32_t n) {
    for (const AttrRow& r : kAttrs) {
        if (r.n == n) return r.shown;
    }
    return nullptr;
}

ResultCode DnAttrOidNode(const char* attributeName, DerNode** oid) {
    if (!attributeName || !oid) return RESULT_INVALID_ARGUMENT;
    uint32_t n = 0;
    if (DnAttrLookup(attributeName, &n)) {
        const uint8_t content[3] = {0x55, 0x04, static_cast<uint8_t>(n)};
        return DerNewPrimitive(DER_TAG_OID, content, 3, oid);
    }
    if (EqualsNoCase(attributeName, "E")) return DerNewOid(kEmailOid, oid);
    if (EqualsNoCase(attributeName, "DC")) return DerNewOid(kDcOid, oid);
    if (std::strlen(attributeName) >= 5) {
        char prefix[5];
        std::memcpy(prefix, attributeName, 4);
        prefix[4] = 0;
        if (EqualsNoCase(prefix, "OID.")) return DerNewOid(attributeName + 4, oid);
    }
    return RESULT_INVALID_ARGUMENT;
}

ResultCode DnBuildRdn(const char* attributeName, uint32_t valueLength, const char* value,
                      DerNode** rdn) {
    if (!attributeName || !rdn || (!value && valueLength)) return RESULT_INVALID_ARGUMENT;
    NodeHolder oid;
    ResultCode rc = DnAttrOidNode(attributeName, oid.out());
    if (rc != 0) return rc;
    NodeHolder str;
    rc = DerNewUtf8String(reinterpret_cast<const uint8_t*>(value), valueLength, str.out());
    if (rc != 0) return rc;
    NodeHolder seq;
    rc = DerNewSequence(seq.out());
    if (rc != 0) return rc;
    rc = der_internal::AppendOrFree(seq.get(), oid.release());
    if (rc == 0) rc = der_internal::AppendOrFree(seq.get(), str.release());
    if (rc != 0) return rc;
    NodeHolder set;
    rc = DerNewSet(set.out());
    if (rc != 0) return rc;
    rc = der_internal::AppendOrFree(set.get(), seq.release());
    if (rc != 0) return rc;
    *rdn = set.release();
    return RESULT_OK;
}

int DnNextAttribute(char** cursor, char** attributeName, char** value, uint32_t* valueLength) {
    if (!cursor || !*cursor || !**cursor) return 0;
    char* start = *cursor;
    char* eq = std::strchr(start, '=');
    if (!eq) return 0;
    *eq = 0;
    char* v = eq + 1;
    char* comma = std::strchr(v, ',');
    if (comma) {
        *comma = 0;
        *cursor = comma + 1;
    } else {
        *cursor = nullptr;
    }
    *attributeName = start;
    *value = v;
    *valueLength = static_cast<uint32_t>(std::strlen(v));
    return 1;
}

ResultCode DnTextToName(const char* text, uint32_t length, DerNode** name) {
    if (!text || !name) return RESULT_INVALID_ARGUMENT;
    *name = nullptr;
    uint8_t* copy = nullptr;
    uint32_t copySize = 0;
    if (!SizeAdd<uint32_t>(length, 1, &copySize)) return RESULT_INVALID_ARGUMENT;
    if (MemAlloc(reinterpret_cast<void**>(&copy), nullptr, copySize) != 0)
        return RESULT_OUT_OF_MEMORY;
    std::memcpy(copy, text, length);
    NodeHolder seq;
    ResultCode rc = DerNewSequence(seq.out());
    char* cursor = reinterpret_cast<char*>(copy);
    char* end = cursor + length;
    char *attr = nullptr, *value = nullptr;
    uint32_t valueLength = 0;
    while (rc == 0 && cursor && cursor < end &&
           DnNextAttribute(&cursor, &attr, &value, &valueLength)) {
        DerNode* rdn = nullptr;
        rc = DnBuildRdn(attr, valueLength, value, &rdn);
        if (rc != 0) {
            // Only a pair whose attribute nobody knows is left out; a
            // failure to build a known one (memory) fails the conversion.
            DerNode* probe = nullptr;
            const ResultCode known = DnAttrOidNode(attr, &probe);
            DerNodeFree(probe);
            if (known != 0 && known != RESULT_OUT_OF_MEMORY) rc = RESULT_OK;
            continue;
        }
        rc = der_internal::AppendOrFree(seq.get(), rdn);
    }
    MemSecureZero(copy, copySize);
    MemFree(&copy);
    if (rc != 0) return rc;
    *name = seq.release();
    return RESULT_OK;
}

ResultCode DnAttrToText(const DerNode* oid, const DerNode* value, char* out, uint32_t* outLength) {
    if (!outLength) return RESULT_INVALID_ARGUMENT;
    if (!oid || oid->tag != DER_TAG_OID || !oid->content) return RESULT_BAD_DATA;
    if (!value) return RESULT_BAD_DATA;
    // "OID.", at most OID_TEXT_MAX characters, "=" and a NUL.
    char prefix[OID_TEXT_SIZE + 8];
    const char* shown = nullptr;
    if (oid->length == 3 && oid->content[0] == 0x55 && oid->content[1] == 0x04)
        shown = DnAttrShortName(oid->content[2]);
    if (shown) {
        std::snprintf(prefix, sizeof prefix, "%s=", shown);
    } else {
        char text[OID_TEXT_SIZE];
        const ResultCode rc = DerNodeOidText(oid, text, sizeof text);
        if (rc != 0) return rc == RESULT_BUFFER_TOO_SMALL ? RESULT_BAD_DATA : rc;
        if (std::strcmp(text, kEmailOid) == 0)
            std::snprintf(prefix, sizeof prefix, "E=");
        else if (std::strcmp(text, kDcOid) == 0)
            std::snprintf(prefix, sizeof prefix, "DC=");
        else
            std::snprintf(prefix, sizeof prefix, "OID.%s=", text);
    }
    const uint32_t prefixSize = static_cast<uint32_t>(std::strlen(prefix));
    uint32_t valueSize = 0;
    ResultCode rc = DerStringToText(value, DN_TEXT_UTF8, nullptr, &valueSize);
    if (rc != 0) return rc;
    uint32_t need = 0;
    if (!SizeAdd(prefixSize, valueSize, &need)) return RESULT_BAD_LENGTH;
    if (!out) {
        *outLength = need;
        return RESULT_OK;
    }
    if (*outLength < need) {
        *outLength = need;
        return RESULT_BUFFER_TOO_SMALL;
    }
    std::memcpy(out, prefix, prefixSize);
    rc = DerStringToText(value, DN_TEXT_UTF8, reinterpret_cast<uint8_t*>(out) + prefixSize,
                         &valueSize);
    if (rc != 0) return rc;
    *outLength = need;
    return RESULT_OK;
}

namespace {

// Appends the attributes of a Name to buf, "," before all but the first.
ResultCode NameText(const DerNode* name, ByteBuf* buf) {
    char scratch[1024];
    for (const DerNode* set = name->firstChild; set; set = set->next) {
        if (set->tag != DER_TAG_SET) return RESULT_BAD_DATA;
        for (const DerNode* member = set->firstChild; member; member = member->next) {
            if (member->tag != DER_TAG_SEQUENCE) return RESULT_BAD_DATA;
            DerNode* pair[2] = {};
            uint32_t count = 2;
            ResultCode rc = DerGetChildren(member, pair, &count);
            if (rc != 0) return rc;
            if (count < 2) return RESULT_BAD_DATA;
            uint32_t size = sizeof scratch;
            char* piece = scratch;
            char* heap = nullptr;
            rc = DnAttrToText(pair[0], pair[1], piece, &size);
            if (rc == RESULT_BUFFER_TOO_SMALL) {
                if (MemAlloc(reinterpret_cast<void**>(&heap), nullptr, size) != 0)
                    return RESULT_OUT_OF_MEMORY;
                piece = heap;
                rc = DnAttrToText(pair[0], pair[1], piece, &size);
            }
            if (rc == 0 && ByteBufLength(buf) > 0) rc = ByteBufAppend(buf, ",", 1);
            if (rc == 0) rc = ByteBufAppend(buf, piece, size - 1);
            MemFree(&heap);
            if (rc != 0) return rc;
        }
    }
    return RESULT_OK;
}

} // namespace

ResultCode DnNameToText(const DerNode* name, char* out, uint32_t* outLength) {
    if (!name || !outLength) return RESULT_INVALID_ARGUMENT;
    if (name->tag != DER_TAG_SEQUENCE || !name->firstChild) return RESULT_BAD_DATA;
    ByteBuf* buf = nullptr;
    ResultCode rc = ByteBufCreate(&buf);
    if (rc != 0) return rc;
    rc = NameText(name, buf);
    if (rc == 0) {
        if (ByteBufLength(buf) == 0)
            *outLength = 0;
        else
            rc = BufCopyOutString(reinterpret_cast<const char*>(ByteBufData(buf)),
                                  ByteBufLength(buf), out, outLength);
    }
    ByteBufFree(&buf);
    return rc;
}
