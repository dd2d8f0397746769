#include "common/pki/der.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/base/core.h"
#include "common/crypto/digest_test_support.h"
#include "tests/support/test_support.h"

namespace {

Bytes Encode(const DerNode* n) {
    uint32_t size = 0;
    EXPECT_EQ(RESULT_OK, DerEncode(n, nullptr, &size));
    Bytes out(size + 1, kSentinel);
    EXPECT_EQ(RESULT_OK, DerEncode(n, out.data(), &size));
    EXPECT_EQ(kSentinel, out[size]) << "written past the size";
    out.resize(size);
    return out;
}

Bytes Nested(uint32_t depth, const Bytes& leaf) {
    Bytes b = leaf;
    for (uint32_t i = 0; i < depth; ++i) {
        Bytes outer;
        outer.push_back(0x30);
        if (b.size() < 0x80) {
            outer.push_back(uint8_t(b.size()));
        } else {
            outer.push_back(0x82);
            outer.push_back(uint8_t(b.size() >> 8));
            outer.push_back(uint8_t(b.size()));
        }
        outer.insert(outer.end(), b.begin(), b.end());
        b = outer;
    }
    return b;
}

TEST(DerDecode, ShapesAndReencoding) {
    struct Row {
        const char* what;
        const char* hex;
        uint16_t tag;
        uint32_t length, header, constructed, children;
    };
    const Row rows[] = {
        {"primitive INTEGER", "020105", 0x02, 1, 2, 0, 0},
        {"SEQUENCE with one child", "3003020105", 0x30, 3, 2, 1, 1},
        {"padded length keeps its width", "04820003414243", 0x04, 3, 4, 0, 0},
        {"four zero length octets", "048400000000", 0x04, 0, 6, 0, 0},
        {"two-octet tag", "9F2A0141", 0x9F2A, 1, 3, 0, 0},
        {"context constructed with two children", "A006020101020102", 0xA0, 6, 2, 1, 2},
        {"empty SEQUENCE", "3000", 0x30, 0, 2, 1, 0},
        {"long form for a short length", "0481024142", 0x04, 2, 3, 0, 0},
        {"16-octet length field",
         "048F"
         "0000000000000000000000000000"
         "0141",
         0x04, 1, 17, 0, 0},
    };
    for (const Row& r : rows) {
        const Bytes in = FromHex(r.hex);
        DerNode* n = nullptr;
        ASSERT_EQ(RESULT_OK, DerDecode(in.data(), uint32_t(in.size()), &n)) << r.what;
        EXPECT_EQ(r.tag, n->tag) << r.what;
        EXPECT_EQ(r.length, n->length) << r.what;
        EXPECT_EQ(r.header, n->headerLength) << r.what;
        EXPECT_EQ(r.constructed, n->constructed) << r.what;
        uint32_t count = 0;
        ASSERT_EQ(RESULT_OK, DerGetChildren(n, nullptr, &count));
        EXPECT_EQ(r.children, count) << r.what;
        for (DerNode* c = n->firstChild; c; c = c->next)
            EXPECT_EQ(n, c->parent) << r.what;
        EXPECT_EQ(in, Encode(n)) << r.what << ": decode then encode is byte-identical";
        DerNodeFree(n);
    }
}

TEST(DerDecode, HostileInputIsRefused) {
    struct Row {
        const char* what;
        Bytes in;
    };
    Bytes deep = Nested(DER_MAX_DEPTH, FromHex("0500"));
    const Row rows[] = {
        {"trailing byte", FromHex("300302010500")},
        {"trailing pair after a whole TLV", FromHex("05000000")},
        {"five significant length octets", FromHex("04850100000000")},
        {"length past the end", FromHex("040541")},
        {"child runs past its parent", FromHex("3003020205")},
        {"child header cut by the parent's end", FromHex("300102")},
        {"length octets missing", FromHex("0482")},
        {"identifier only", FromHex("30")},
        {"second tag octet missing", FromHex("1F")},
        // 0x7FFFFFFF + header would wrap a 32-bit sum.
        {"length near 2^32", FromHex("0484FFFFFFFA41")},
        {"length 2^31", FromHex("048480000000")},
        // A field wider than the encoder writes would not come back as it was.
        {"17-octet length field", FromHex("0490" + std::string(30, '0') + "0141")},
        {"nesting one level too deep", deep},
    };
    for (const Row& r : rows) {
        DerNode* n = reinterpret_cast<DerNode*>(0x1);
        EXPECT_EQ(RESULT_BAD_DATA, DerDecode(r.in.data(), uint32_t(r.in.size()), &n)) << r.what;
        EXPECT_EQ(reinterpret_cast<DerNode*>(0x1), n) << r.what << ": root written on failure";
    }
    DerNode* n = nullptr;
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, DerDecode(nullptr, 3, &n));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, DerDecode(rows[0].in.data(), 0, &n));
}

TEST(DerDecode, DepthLimitIsExact) {
    // DER_MAX_DEPTH levels in all (the leaf is the last one) decode.
    const Bytes ok = Nested(DER_MAX_DEPTH - 1, FromHex("0500"));
    DerNode* n = nullptr;
    ASSERT_EQ(RESULT_OK, DerDecode(ok.data(), uint32_t(ok.size()), &n));
    EXPECT_EQ(ok, Encode(n));
    DerNodeFree(n);
}

TEST(DerEncode, SizeQueryAndRefusals) {
    DerNode* n = nullptr;
    const Bytes abc = FromText("ABC");
    ASSERT_EQ(RESULT_OK, DerNewOctetString(abc.data(), 3, &n));
    EXPECT_EQ(FromHex("0403414243"), Encode(n));
    uint32_t size = 4;
    uint8_t buf[8];
    std::memset(buf, kSentinel, sizeof buf);
    EXPECT_EQ(RESULT_BUFFER_TOO_SMALL, DerEncode(n, buf, &size));
    EXPECT_EQ(4u, size) << "size not written back";
    EXPECT_TRUE(AllEqual(buf, sizeof buf, kSentinel));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, DerEncode(nullptr, buf, &size));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, DerEncode(n, buf, nullptr));
    n->headerLength = 1;
    EXPECT_EQ(RESULT_BAD_DATA, DerEncode(n, nullptr, &size)) << "header shorter than tag + 1";
    DerNodeFree(n);

    // A constructed node whose length disagrees with its children.
    DerNode* seq = nullptr;
    DerNode* child = nullptr;
    ASSERT_EQ(RESULT_OK, DerNewSequence(&seq));
    ASSERT_EQ(RESULT_OK, DerNewNull(&child));
    ASSERT_EQ(RESULT_OK, DerAppendChild(seq, child));
    seq->length = 5;
    EXPECT_EQ(RESULT_BAD_DATA, DerEncode(seq, nullptr, &size));
    DerNodeFree(seq);
}

TEST(DerEncode, DeepHandBuiltTreesAreRefusedAndFreed) {
    // A chain far deeper than the limit: encoding refuses it and freeing it
    // does not recurse.
    DerNode* n = nullptr;
    ASSERT_EQ(RESULT_OK, DerNewNull(&n));
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(RESULT_OK, DerWrapOne(0x30, &n));
    uint32_t size = 0;
    EXPECT_EQ(RESULT_BAD_DATA, DerEncode(n, nullptr, &size));
    DerNodeRelease(&n);
    EXPECT_EQ(nullptr, n);
}

TEST(DerLengthField, Widths) {
    struct Row {
        uint32_t length, width;
        const char* hex;
    };
    const Row rows[] = {
        {5, 0, "05"},
        {5, 1, "05"},
        {5, 3, "820005"},
        {300, 0, "82012C"},
        {0x7F, 0, "7F"},
        {0x80, 0, "8180"},
        {0, 5, "8400000000"},
        {0xFFFFFFFF, 0, "84FFFFFFFF"},
        {1, 40, "8F000000000000000000000000000001"}, // cut to 16 octets
    };
    for (const Row& r : rows) {
        uint8_t out[20];
        const uint32_t n = DerLengthField(r.length, r.width, out);
        EXPECT_EQ(FromHex(r.hex), Bytes(out, out + n)) << r.length << "/" << r.width;
        EXPECT_EQ(n, DerLengthField(r.length, r.width, nullptr));
    }
}

TEST(DerBuilders, Encodings) {
    struct Row {
        const char* what;
        ResultCode (*make)(DerNode**);
        const char* hex;
    };
    const Row rows[] = {
        {"integer 00 00 80",
         [](DerNode** n) {
             const uint8_t b[] = {0, 0, 0x80};
             return DerNewInteger(b, 3, n);
         },
         "02020080"},
        {"integer 00 00",
         [](DerNode** n) {
             const uint8_t b[] = {0, 0};
             return DerNewInteger(b, 2, n);
         },
         "020100"},
        {"integer of nothing", [](DerNode** n) { return DerNewInteger(nullptr, 0, n); }, "020100"},
        {"u32 0x80000000", [](DerNode** n) { return DerNewIntegerU32(0x80000000u, n); },
         "02050080000000"},
        {"u32 0", [](DerNode** n) { return DerNewIntegerU32(0, n); }, "020100"},
        {"u32 0x7F", [](DerNode** n) { return DerNewIntegerU32(0x7F, n); }, "02017F"},
        {"bit string",
         [](DerNode** n) {
             const uint8_t b[] = {0xAB};
             return DerNewBitString(b, 1, n);
         },
         "030200AB"},
        {"null", [](DerNode** n) { return DerNewNull(n); }, "0500"},
        {"oid", [](DerNode** n) { return DerNewOid("1.2.840.113549.1.1.11", n); },
         "06092A864886F70D01010B"},
        {"utc time", [](DerNode** n) { return DerNewUtcTime("491231235959Z", n); },
         "170D3439313233313233353935395A"},
        {"printable", [](DerNode** n) { return DerNewPrintableString("AB", n); }, "13024142"},
        {"algorithm id without parameters",
         [](DerNode** n) { return DerNewAlgorithmId("1.2.840.113549.1.1.1", nullptr, n); },
         "300D06092A864886F70D0101010500"},
    };
    for (const Row& r : rows) {
        DerNode* n = nullptr;
        ASSERT_EQ(RESULT_OK, r.make(&n)) << r.what;
        EXPECT_EQ(FromHex(r.hex), Encode(n)) << r.what;
        DerNodeFree(n);
    }
    DerNode* n = reinterpret_cast<DerNode*>(0x1);
    EXPECT_EQ(RESULT_BAD_DATA, DerNewOid("1", &n));
    EXPECT_EQ(reinterpret_cast<DerNode*>(0x1), n);
}

TEST(DerBuilders, TreesAreBuiltBottomUp) {
    DerNode* outer = nullptr;
    DerNode* inner = nullptr;
    DerNode* leaf = nullptr;
    ASSERT_EQ(RESULT_OK, DerNewSequence(&outer));
    ASSERT_EQ(RESULT_OK, DerNewSequence(&inner));
    ASSERT_EQ(RESULT_OK, DerAppendChild(outer, inner));
    ASSERT_EQ(RESULT_OK, DerNewNull(&leaf));
    ASSERT_EQ(RESULT_OK, DerAppendChild(inner, leaf));
    // Only the direct parent learnt of the leaf.
    EXPECT_EQ(2u, inner->length);
    EXPECT_EQ(2u, outer->length);
    uint32_t size = 0;
    EXPECT_EQ(RESULT_BAD_DATA, DerEncode(outer, nullptr, &size));
    DerNodeFree(outer);

    DerNode* a = nullptr;
    DerNode* b = nullptr;
    ASSERT_EQ(RESULT_OK, DerNewNull(&a));
    ASSERT_EQ(RESULT_OK, DerNewIntegerU32(1, &b));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, DerWrapTwo(0x02, &b, &a)) << "primitive tag";
    ASSERT_EQ(RESULT_OK, DerWrapTwo(0x30, &b, &a));
    EXPECT_EQ(nullptr, b);
    EXPECT_EQ(FromHex("30050500020101"), Encode(a));
    ASSERT_EQ(RESULT_OK, DerWrapOne(0xA0, &a));
    EXPECT_EQ(FromHex("A00730050500020101"), Encode(a));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, DerWrapOne(0x04, &a));
    DerNode* leafNode = nullptr;
    ASSERT_EQ(RESULT_OK, DerNewNull(&leafNode));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, DerAppendChild(leafNode, a)) << "primitive parent";
    DerNodeFree(leafNode);
    DerNodeFree(a);
}

TEST(DerChildren, ArrayQueries) {
    const Bytes in = FromHex("3009020101020102020103");
    DerNode* n = nullptr;
    ASSERT_EQ(RESULT_OK, DerDecode(in.data(), uint32_t(in.size()), &n));
    DerNode* two[2] = {};
    uint32_t count = 2;
    EXPECT_EQ(RESULT_BUFFER_TOO_SMALL, DerGetChildren(n, two, &count));
    EXPECT_EQ(3u, count);
    EXPECT_EQ(n->firstChild, two[0]);
    DerNode** all = nullptr;
    ASSERT_EQ(RESULT_OK, DerGetChildrenAlloc(n, &all, &count));
    ASSERT_EQ(3u, count);
    EXPECT_EQ(n->firstChild->next->next, all[2]);
    MemFree(&all);

    DerNode* copy = nullptr;
    ASSERT_EQ(RESULT_OK, DerDecode(in.data(), uint32_t(in.size()), &copy));
    EXPECT_EQ(1, DerNodeEqual(n, copy));
    copy->firstChild->content[0] = 9;
    EXPECT_EQ(0, DerNodeEqual(n, copy));
    DerNodeFree(copy);
    DerNodeFree(n);
}

TEST(DerReaders, IntegerToInt) {
    struct Row {
        const char* hex;
        int32_t value;
    };
    const Row rows[] = {
        {"0201FF", -1},
        {"020200FF", 255},
        {"02020100", 256},
        {"0200", 0},
        {"020480000000", INT32_MIN},
        {"02050100000000", -1}, // more than four octets
    };
    for (const Row& r : rows) {
        const Bytes in = FromHex(r.hex);
        DerNode* n = nullptr;
        ASSERT_EQ(RESULT_OK, DerDecode(in.data(), uint32_t(in.size()), &n)) << r.hex;
        int32_t v = 12345;
        EXPECT_EQ(RESULT_OK, DerIntegerToInt(n, &v)) << r.hex;
        EXPECT_EQ(r.value, v) << r.hex;
        DerNodeFree(n);
    }
    int32_t v = 0;
    EXPECT_EQ(RESULT_BAD_DATA, DerIntegerToInt(nullptr, &v));
}

TEST(DerReaders, BitStrings) {
    struct Row {
        const char* what;
        const char* content;
        ResultCode rc;
        const char* data;
    };
    const Row rows[] = {
        {"plain", "00ABCD", RESULT_OK, "ABCD"},
        {"unused bits cleared", "04ABFF", RESULT_OK, "ABF0"},
        {"only the unused octet", "00", RESULT_OK, ""},
        {"single octet not zero", "03", RESULT_BAD_DATA, ""},
        {"unused above 7", "08FF", RESULT_BAD_DATA, ""},
        {"empty", "", RESULT_BAD_DATA, ""},
    };
    for (const Row& r : rows) {
        const Bytes c = FromHex(r.content);
        uint8_t out[8];
        uint32_t size = sizeof out;
        EXPECT_EQ(r.rc, DerBitStringUnpack(c.empty() ? nullptr : c.data(), uint32_t(c.size()), out,
                                           &size))
            << r.what;
        if (r.rc == RESULT_OK) EXPECT_EQ(FromHex(r.data), Bytes(out, out + size)) << r.what;
    }
    const Bytes tlv = FromHex("030304ABFF");
    uint32_t size = 1;
    uint8_t out[4];
    EXPECT_EQ(RESULT_BUFFER_TOO_SMALL, DerBitStringBytesFromDer(tlv.data(), 5, out, &size));
    EXPECT_EQ(2u, size);
    EXPECT_EQ(RESULT_OK, DerBitStringBytesFromDer(tlv.data(), 5, out, &size));
    EXPECT_EQ(FromHex("ABF0"), Bytes(out, out + size));
    const Bytes octets = FromHex("0401AB");
    EXPECT_EQ(RESULT_BAD_DATA, DerBitStringBytesFromDer(octets.data(), 3, out, &size));
}

TEST(DerFlat, HeaderReadersStayInsideTheirInput) {
    const Bytes in = FromHex("3082000502010500");
    uint16_t tag = 0;
    uint32_t length = 0, header = 0;
    // The length says 5 but only 4 bytes follow.
    EXPECT_EQ(RESULT_BAD_DATA,
              DerReadHeader(in.data(), uint32_t(in.size()), &tag, &length, &header));
    const Bytes ok = FromHex("3082000402010500");
    ASSERT_EQ(RESULT_OK, DerReadHeader(ok.data(), 8, &tag, &length, &header));
    EXPECT_EQ(0x30, tag);
    EXPECT_EQ(4u, length);
    EXPECT_EQ(4u, header);
    EXPECT_EQ(RESULT_BAD_DATA, DerReadHeader(ok.data(), 7, &tag, &length, &header));
    uint32_t field = 0;
    EXPECT_EQ(8u, DerTlvTotalLength(ok.data(), 8, &field));
    EXPECT_EQ(3u, field);
    EXPECT_EQ(0u, DerTlvTotalLength(ok.data(), 2, &field)) << "length octets past the input";
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, DerReadHeader(ok.data(), 0, &tag, nullptr, nullptr));
}

TEST(DerFlat, ReadIntegerAndSkip) {
    const Bytes in = FromHex("0203000102"
                             "0500"
                             "0201FF");
    const uint8_t* cur = in.data();
    uint32_t rem = uint32_t(in.size());
    uint8_t out[4];
    uint32_t size = 1;
    EXPECT_EQ(RESULT_BUFFER_TOO_SMALL, DerReadInteger(&cur, &rem, out, &size));
    EXPECT_EQ(1u, size) << "size not written back";
    EXPECT_EQ(in.data() + 5, cur) << "cursor already moved";
    EXPECT_EQ(RESULT_BAD_DATA, DerSkipTlv(&cur, &rem, 0x02));
    EXPECT_EQ(RESULT_OK, DerSkipTlv(&cur, &rem, 0x05));
    size = sizeof out;
    EXPECT_EQ(RESULT_OK, DerReadInteger(&cur, &rem, out, &size));
    EXPECT_EQ(FromHex("FF"), Bytes(out, out + size));
    EXPECT_EQ(0u, rem);
    EXPECT_EQ(RESULT_BAD_DATA, DerSkipTlv(&cur, &rem, 0x05)) << "nothing left";
}

TEST(DerFlat, WriteTlv) {
    struct Row {
        const char* what;
        uint16_t tag;
        Bytes value;
        bool nullValue;
        const char* hex;
    };
    const std::string oid = "1.2.840.113549.1.1.11";
    const Row rows[] = {
        {"integer with top bit", 0x02, FromHex("80"), false, "02020080"},
        {"integer drops zeros", 0x02, FromHex("000001"), false, "020101"},
        {"bit string of nothing", 0x03, {}, true, "030100"},
        {"octets", 0x04, FromHex("AABB"), false, "0402AABB"},
        {"200 bytes", 0x04, Bytes(200, 1), false, nullptr},
        {"300 bytes", 0x04, Bytes(300, 1), false, nullptr},
        {"oid text", 0x06, FromText(oid + std::string(1, '\0')), false, "06092A864886F70D01010B"},
        {"two-octet tag", 0x9F01, FromHex("41"), false, "9F010141"},
    };
    for (const Row& r : rows) {
        Bytes out(r.value.size() + 8, kSentinel);
        const uint8_t* v = r.nullValue ? nullptr : r.value.data();
        const uint32_t n = DerWriteTlv(r.tag, v, uint32_t(r.value.size()), out.data());
        EXPECT_EQ(n, DerWriteTlvSize(r.tag, v, uint32_t(r.value.size()))) << r.what;
        out.resize(n);
        if (r.hex) {
            EXPECT_EQ(FromHex(r.hex), out) << r.what;
        } else {
            DerNode* node = nullptr;
            ASSERT_EQ(RESULT_OK, DerDecode(out.data(), n, &node)) << r.what;
            EXPECT_EQ(r.value.size(), node->length) << r.what;
            DerNodeFree(node);
        }
    }
    uint8_t out[8];
    const Bytes big(DER_TLV_MAX_CONTENT + 1, 1);
    EXPECT_EQ(0u, DerWriteTlvSize(0x04, big.data(), uint32_t(big.size())))
        << "a content whose length needs three octets is refused, not cut";
    const Bytes topBit(DER_TLV_MAX_CONTENT, 0x80);
    EXPECT_EQ(0u, DerWriteTlvSize(0x02, topBit.data(), uint32_t(topBit.size())))
        << "the extra 00 octet pushes it over";
    EXPECT_EQ(0u, DerWriteTlv(0x04, nullptr, 3, out));
    EXPECT_EQ(0u, DerWriteTlv(0x04, big.data(), 0, out));
    EXPECT_EQ(0u, DerWriteTlv(0x1234, big.data(), 1, out)) << "tag the codec cannot write";
    EXPECT_EQ(0u, DerWriteTlv(0x04, big.data(), 1, nullptr));
}

TEST(DerFlat, WriteAlgorithmId) {
    uint32_t size = 0;
    ASSERT_EQ(RESULT_OK, DerWriteAlgorithmId("1.2.840.113549.1.1.1", nullptr, 0, nullptr, &size));
    Bytes out(size);
    ASSERT_EQ(RESULT_OK,
              DerWriteAlgorithmId("1.2.840.113549.1.1.1", nullptr, 0, out.data(), &size));
    EXPECT_EQ(FromHex("300D06092A864886F70D0101010500"), out);
    const Bytes curve = FromHex("06082A8648CE3D030107");
    size = 4;
    EXPECT_EQ(RESULT_BUFFER_TOO_SMALL,
              DerWriteAlgorithmId("1.2.840.10045.2.1", curve.data(), 10, out.data(), &size));
    EXPECT_EQ(21u, size);
}

} // namespace
