#include "common/pki/name.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/crypto/digest_test_support.h"
#include "tests/support/test_support.h"

namespace {

// Text to Name and back; "" when the Name gives no text.
std::string RoundTrip(const std::string& text, ResultCode* back = nullptr) {
    DerNode* name = nullptr;
    EXPECT_EQ(RESULT_OK, DnTextToName(text.data(), uint32_t(text.size()), &name)) << text;
    if (!name) return "<none>";
    uint32_t size = 0;
    ResultCode rc = DnNameToText(name, nullptr, &size);
    if (back) *back = rc;
    std::string out;
    if (rc == 0 && size) {
        out.assign(size, '\x7f');
        rc = DnNameToText(name, &out[0], &size);
        EXPECT_EQ(RESULT_OK, rc);
        EXPECT_EQ('\0', out[size - 1]);
        out.resize(size - 1);
    }
    DerNodeFree(name);
    return out;
}

Bytes NameDer(const std::string& text) {
    DerNode* name = nullptr;
    EXPECT_EQ(RESULT_OK, DnTextToName(text.data(), uint32_t(text.size()), &name));
    uint32_t size = 0;
    EXPECT_EQ(RESULT_OK, DerEncode(name, nullptr, &size));
    Bytes out(size);
    EXPECT_EQ(RESULT_OK, DerEncode(name, out.data(), &size));
    DerNodeFree(name);
    return out;
}

TEST(DnText, PairsAndTheirNames) {
    struct Row {
        const char* what;
        const char* text;
        const char* back;
    };
    const Row rows[] = {
        {"plain", "CN=a,O=b,C=CN", "CN=a,O=b,C=CN"},
        {"a space after the comma makes an unknown name", "CN=a, O=b", "CN=a"},
        {"a second = belongs to the value", "CN=a=b", "CN=a=b"},
        {"a tail without = ends the text", "CN=a,O=b,c", "CN=a,O=b"},
        {"E in any case", "e=x", "E=x"},
        {"table names match case-sensitively", "cn=x,CN=y", "CN=y"},
        {"OID. prefix in any case", "oid.2.5.4.3=x", "CN=x"},
        {"unknown OID comes back as it went", "OID.2.5.4.97=x", "OID.2.5.4.97=x"},
        {"alternative and long names", "ST=s,commonName=c,GN=g", "S=s,CN=c,G=g"},
        {"domain component", "dc=com", "DC=com"},
        {"empty value", "CN=", "CN="},
        {"UTF-8 passes through", "CN=\xE4\xB8\xAD", "CN=\xE4\xB8\xAD"},
        {"bad OID text is an unknown name", "OID.1..2=x,CN=y", "CN=y"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.back, RoundTrip(r.text)) << r.what;
}

TEST(DnText, EmptyTextGivesAnEmptyName) {
    ResultCode back = 0;
    EXPECT_EQ("", RoundTrip("", &back));
    EXPECT_EQ(RESULT_BAD_DATA, back);
    EXPECT_EQ(FromHex("3000"), NameDer(""));
}

TEST(DnText, ValuesAreUtf8Strings) {
    EXPECT_EQ(FromHex("300C310A300806035504030C0161"), NameDer("CN=a"));
    DerNode* name = reinterpret_cast<DerNode*>(0x1);
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, DnTextToName(nullptr, 3, &name));
}

TEST(DnText, NameToTextRefusals) {
    struct Row {
        const char* what;
        const char* der;
        ResultCode rc;
    };
    const Row rows[] = {
        {"not a SEQUENCE", "3100", RESULT_BAD_DATA},
        {"RDN not a SET",
         "3002"
         "3000",
         RESULT_BAD_DATA},
        {"attribute with one element",
         "3009"
         "3107"
         "3005"
         "0603550403",
         RESULT_BAD_DATA},
        {"attribute with three elements",
         "300F"
         "310D"
         "300B"
         "0603550403"
         "0C0161"
         "0C0162",
         RESULT_BUFFER_TOO_SMALL},
        {"value not a string",
         "300C"
         "310A"
         "3008"
         "0603550403"
         "020161",
         RESULT_BAD_DATA},
        {"first element not an OID",
         "300A"
         "3108"
         "3006"
         "040155"
         "0C0161",
         RESULT_BAD_DATA},
    };
    for (const Row& r : rows) {
        const Bytes der = FromHex(r.der);
        DerNode* n = nullptr;
        ASSERT_EQ(RESULT_OK, DerDecode(der.data(), uint32_t(der.size()), &n)) << r.what;
        uint32_t size = 0;
        EXPECT_EQ(r.rc, DnNameToText(n, nullptr, &size)) << r.what;
        DerNodeFree(n);
    }
    // An empty SET adds nothing; a multi-valued RDN is joined like separate ones.
    const Bytes multi = FromHex("301B"
                                "3100"
                                "3117"
                                "3008"
                                "0603550403"
                                "0C0161"
                                "300B"
                                "060355040A"
                                "1E0400410042");
    DerNode* n = nullptr;
    ASSERT_EQ(RESULT_OK, DerDecode(multi.data(), uint32_t(multi.size()), &n));
    char out[32];
    uint32_t size = 4;
    EXPECT_EQ(RESULT_BUFFER_TOO_SMALL, DnNameToText(n, out, &size));
    EXPECT_EQ(10u, size);
    ASSERT_EQ(RESULT_OK, DnNameToText(n, out, &size));
    EXPECT_STREQ("CN=a,O=AB", out);
    DerNodeFree(n);
}

TEST(DerStringToText, Forms) {
    struct Row {
        const char* what;
        const char* der;
        uint32_t form;
        ResultCode rc;
        const char* out;
    };
    const Row rows[] = {
        {"BMPString", "1E0400410042", DN_TEXT_UTF8, RESULT_OK, "414200"},
        {"Latin-1 byte of a PrintableString", "1301E9", DN_TEXT_UTF8, RESULT_OK, "C3A900"},
        {"T61String byte", "1401E9", DN_TEXT_UTF8, RESULT_OK, "C3A900"},
        {"BMPString of odd length", "1E03004100", DN_TEXT_UTF8, RESULT_BAD_DATA, ""},
        {"overlong UTF-8", "0C02C080", DN_TEXT_UTF8, RESULT_BAD_DATA, ""},
        {"truncated UTF-8", "0C02E4B8", DN_TEXT_UTF8, RESULT_BAD_DATA, ""},
        {"bad continuation", "0C02C341", DN_TEXT_UTF8, RESULT_BAD_DATA, ""},
        {"six-byte form", "0C06FDBFBFBFBFBF", DN_TEXT_UTF32, RESULT_OK, "FFFFFF7F00000000"},
        {"UniversalString", "1C0400010000", DN_TEXT_UTF16, RESULT_OK, "00000000"},
        {"UniversalString to UTF-8", "1C040001F600", DN_TEXT_UTF8, RESULT_OK, "F09F988000"},
        {"UniversalString of 5 bytes", "1C050000004100", DN_TEXT_UTF8, RESULT_BAD_DATA, ""},
        {"empty UTF-16", "1E00", DN_TEXT_UTF16, RESULT_OK, "0000"},
        {"UTC time", "170D3439313233313233353935395A", DN_TEXT_UTF8, RESULT_OK,
         "3439313233313233353935395A00"},
        {"OCTET STRING", "040141", DN_TEXT_UTF8, RESULT_BAD_DATA, ""},
        {"tag above 30", "1F2001 41", DN_TEXT_UTF8, RESULT_BAD_DATA, ""},
    };
    for (const Row& r : rows) {
        const Bytes der = FromHex(r.der);
        DerNode* n = nullptr;
        ASSERT_EQ(RESULT_OK, DerDecode(der.data(), uint32_t(der.size()), &n)) << r.what;
        uint32_t size = 0;
        const ResultCode rc = DerStringToText(n, r.form, nullptr, &size);
        EXPECT_EQ(r.rc, rc) << r.what;
        if (rc == RESULT_OK) {
            Bytes out(size + 2, kSentinel);
            ASSERT_EQ(RESULT_OK, DerStringToText(n, r.form, out.data(), &size)) << r.what;
            EXPECT_EQ(FromHex(r.out), Bytes(out.begin(), out.begin() + size)) << r.what;
            EXPECT_EQ(kSentinel, out[size]) << r.what;
        }
        DerNodeFree(n);
    }
}

TEST(DnAttributes, Lookups) {
    uint32_t n = 0;
    EXPECT_EQ(1, DnAttrLookup("stateOrProvinceName", &n));
    EXPECT_EQ(8u, n);
    EXPECT_EQ(0, DnAttrLookup("E", &n));
    EXPECT_EQ(0, DnAttrLookup("", &n));
    EXPECT_EQ(0, DnAttrLookup(nullptr, &n));
    EXPECT_STREQ("Phone", DnAttrShortName(20));
    EXPECT_EQ(nullptr, DnAttrShortName(19));
    DerNode* oid = nullptr;
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, DnAttrOidNode("OID.", &oid)) << "nothing after the prefix";
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, DnAttrOidNode("X", &oid));
    EXPECT_EQ(RESULT_BAD_DATA, DnAttrOidNode("OID.7.1", &oid));
}

} // namespace
