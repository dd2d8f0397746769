// The call marshaller: the length form, packing and unpacking as byte tables,
// guarded reply blocks, and replies that another process may have forged.
#include "common/channel/marshal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Packed(CallMarshaller& m) {
    uint32_t length = 0;
    EXPECT_TRUE(m.GetPacked(nullptr, &length));
    Bytes out(length);
    EXPECT_TRUE(m.GetPacked(out.data(), &length));
    return out;
}

TEST(MarshalLength, EncodesEachForm) {
    const struct {
        uint32_t value;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}},
        {0x7F, {0x7F}},
        {0x80, {0x81, 0x80}}, // the first value that needs a length byte
        {200, {0x81, 0xC8}},
        {0xFF, {0x81, 0xFF}},
        {0x100, {0x82, 0x01, 0x00}},
        {300, {0x82, 0x01, 0x2C}},
        {0xFFFF, {0x82, 0xFF, 0xFF}},
        {65536, {0x83, 0x01, 0x00, 0x00}},
        {0xFFFFFF, {0x83, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        uint8_t out[4] = {};
        uint32_t count = 0;
        ASSERT_TRUE(MarshalEncodeLength(c.value, out, &count)) << c.value;
        EXPECT_EQ(Bytes(out, out + count), c.bytes) << c.value;
        uint32_t value = 0, read = 0;
        ASSERT_TRUE(MarshalDecodeLength(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()),
                                        &value, &read));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(read, c.bytes.size());
    }
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    uint32_t count = 99;
    EXPECT_FALSE(MarshalEncodeLength(0x1000000, out, &count)) << "24 bits at most";
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(count, 99u);
}

TEST(MarshalLength, DecodeRefusesWhatRunsPastItsBytes) {
    const struct {
        Bytes bytes;
        bool ok;
        uint32_t value;
    } cases[] = {
        {{0x80}, true, 0},                             // no length bytes stands for 0
        {{}, false, 0},                                // nothing to read
        {{0x81}, false, 0},                            // its byte is missing
        {{0x83, 0x01, 0x02}, false, 0},                // one of three missing
        {{0x84, 0x00, 0x00, 0x00, 0x01}, false, 0},    // more than three length bytes
        {{0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0}, // would read 127 bytes
    };
    for (const auto& c : cases) {
        uint32_t value = 7, count = 0;
        EXPECT_EQ(MarshalDecodeLength(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &value,
                                      &count),
                  c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(MarshalPack, ElementsAsBytes) {
    uint32_t word = 0x44332211;
    uint64_t cookie = 0x8877665544332211ull;
    uint8_t bytes[4] = {1, 2, 3, 4};
    void* buffer = bytes;
    void* none = nullptr;
    const char* text = "ab";
    const struct {
        const char* signature;
        void* address;
        Bytes packed;
    } cases[] = {
        // Out only: no input bytes, the output size from the third field.
        {"out,v,4", &word, {0x44, 0x01, 0x04}},
        {"out,v,4,9", &word, {0x44, 0x01, 0x04}},
        {"in,v,4", &word, {0x88, 0x05, 0x04, 0x11, 0x22, 0x33, 0x44}},
        {"in,v,8", &cookie, {0x88, 0x09, 0x08, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        // In and out: an absent output size takes the size.
        {"inout,v,4", &word, {0xCC, 0x06, 0x04, 0x04, 0x11, 0x22, 0x33, 0x44}},
        {"inout,p,4,8", &buffer, {0xEC, 0x06, 0x04, 0x08, 1, 2, 3, 4}},
        {"in,p,16", &none, {0xB0, 0x00}},
        {"out,p,16", &none, {0x70, 0x00}},
        {"out,p,6", &buffer, {0x64, 0x01, 0x06}},
        // Text: the size is its length with the NUL, whatever was written.
        {"in,pz", &text, {0xA8, 0x04, 0x03, 'a', 'b', 0}},
        {"in,pz,99", &text, {0xA8, 0x04, 0x03, 'a', 'b', 0}},
        // Runs of separators count as one.
        {";;in,,v,,4;;", &word, {0x88, 0x05, 0x04, 0x11, 0x22, 0x33, 0x44}},
        {"", &word, {}},
    };
    for (const auto& c : cases) {
        CallMarshaller m;
        ASSERT_TRUE(m.Pack(c.signature, c.address)) << c.signature;
        EXPECT_EQ(Packed(m), c.packed) << c.signature;
    }
}

TEST(MarshalPack, FunctionNameComesFirstAndMakesOutAnInput) {
    CallMarshaller m;
    EXPECT_FALSE(m.SetFunctionName(nullptr));
    EXPECT_FALSE(m.SetFunctionName(""));
    const char* name = nullptr;
    EXPECT_FALSE(m.GetFunctionName(&name));
    EXPECT_EQ(name, nullptr);
    ASSERT_TRUE(m.SetFunctionName("F"));
    uint32_t word = 0x44332211;
    ASSERT_TRUE(m.Pack("out,v,4", &word));
    EXPECT_EQ(Packed(m),
              (Bytes{0x02, 0x02, 'F', 0, 0xCC, 0x06, 0x04, 0x04, 0x11, 0x22, 0x33, 0x44}));
    ASSERT_TRUE(m.GetFunctionName(&name));
    EXPECT_STREQ(name, "F");
}

TEST(MarshalPack, RefusedEntriesKeepWhatCameBefore) {
    uint32_t word = 0x04030201;
    const Bytes first = {0x88, 0x05, 0x04, 1, 2, 3, 4};
    const struct {
        const char* signature;
        void* second;
    } cases[] = {
        {"in,v,4;up,v,4", &word},        // unknown direction
        {"in,v,4;in,x,4", &word},        // unknown kind
        {"in,v,4;in,V,4", &word},        // words are case-sensitive
        {"in,v,4;in,v,4,4,4", &word},    // a fifth field
        {"in,v,4;in", &word},            // no kind
        {"in,v,4;in,v,4", nullptr},      // null argument address
        {"in,v,4;in,v,16777216", &word}, // a size the length form cannot carry
        {"in,v,4;out,p,0,16777216", &word},
    };
    for (const auto& c : cases) {
        CallMarshaller m;
        EXPECT_FALSE(m.Pack(c.signature, &word, c.second)) << c.signature;
        EXPECT_EQ(Packed(m), first) << c.signature;
    }
    CallMarshaller m;
    EXPECT_FALSE(m.Pack(nullptr));
}

TEST(MarshalPack, AppendsAndGrowsPastTheFirstBuffer) {
    CallMarshaller m;
    Bytes big(300);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i);
    void* buffer = big.data();
    ASSERT_TRUE(m.Pack("in,p,300", &buffer));
    uint32_t word = 5;
    ASSERT_TRUE(m.Pack("in,v,1", &word)); // appended to the first call's bytes
    const Bytes packed = Packed(m);
    ASSERT_EQ(packed.size(), 1u + 3 + 3 + 300 + 4);
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 7),
              (Bytes{0xA8, 0x82, 0x01, 0x2F, 0x82, 0x01, 0x2C}));
    EXPECT_EQ(Bytes(packed.begin() + 7, packed.begin() + 307), big);
    EXPECT_EQ(Bytes(packed.end() - 4, packed.end()), (Bytes{0x88, 0x02, 0x01, 0x05}));
}

TEST(MarshalReply, RoundTripOfEveryElementKind) {
    uint32_t value = 0xA1B2C3D4;
    uint8_t in[5] = {'h', 'e', 'l', 'l', 'o'};
    uint8_t inout[3] = {7, 8, 9};
    uint8_t out[6] = {};
    void* pIn = in;
    void* pInout = inout;
    void* pOut = out;
    void* pNone = nullptr;
    CallMarshaller sender;
    ASSERT_TRUE(sender.Pack("in,v,4;in,p,5;inout,p,3,8;out,p,6;in,p,4", &value, &pIn, &pInout,
                            &pOut, &pNone));
    const Bytes packed = Packed(sender);

    CallMarshaller m;
    ASSERT_TRUE(m.LoadReply(packed.data(), static_cast<uint32_t>(packed.size())));
    uint32_t gotValue = 0;
    uint8_t* gotIn = nullptr;
    uint8_t* gotInout = nullptr;
    uint8_t* gotOut = nullptr;
    uint8_t* gotNone = reinterpret_cast<uint8_t*>(&m);
    ASSERT_TRUE(m.Unpack(5, &gotValue, &gotIn, &gotInout, &gotOut, &gotNone));
    EXPECT_EQ(gotValue, value);
    ASSERT_NE(gotIn, nullptr);
    EXPECT_EQ(m.BlockLength(gotIn), 5u);
    EXPECT_EQ(0, std::memcmp(gotIn, in, 5));
    ASSERT_NE(gotInout, nullptr);
    EXPECT_EQ(m.BlockLength(gotInout), 8u) << "an in-and-out buffer has its output size";
    EXPECT_EQ(0, std::memcmp(gotInout, inout, 3));
    ASSERT_NE(gotOut, nullptr);
    EXPECT_EQ(m.BlockLength(gotOut), 6u);
    EXPECT_EQ(gotNone, nullptr);

    int marker = 9, checksum = 9;
    EXPECT_TRUE(m.CheckBlocks(&marker, &checksum));
    EXPECT_EQ(marker, 0);
    EXPECT_EQ(checksum, 0);
    EXPECT_TRUE(m.Unpack(0)) << "a count of 0 does nothing";
}

TEST(MarshalReply, FunctionNameIsTakenFromTheReply) {
    const Bytes reply = {0x02, 0x03, 'a', 'b', 0, 0x88, 0x02, 0x01, 0x2A};
    CallMarshaller m;
    ASSERT_TRUE(m.LoadReply(reply.data(), static_cast<uint32_t>(reply.size())));
    const char* name = nullptr;
    ASSERT_TRUE(m.GetFunctionName(&name));
    EXPECT_STREQ(name, "ab");
    uint8_t value = 0;
    ASSERT_TRUE(m.Unpack(1, &value));
    EXPECT_EQ(value, 0x2A);
    // A later pack starts from nothing and puts the loaded name first.
    uint8_t one = 1;
    ASSERT_TRUE(m.Pack("in,v,1", &one));
    EXPECT_EQ(Packed(m), (Bytes{0x02, 0x03, 'a', 'b', 0, 0x88, 0x02, 0x01, 0x01}));
}

TEST(MarshalReply, MalformedRepliesAreRefused) {
    const struct {
        const char* fault;
        Bytes reply;
    } cases[] = {
        {"element length past the end", {0x88, 0x06, 0x04, 1, 2, 3, 4}},
        {"element length form cut", {0x88, 0x82, 0x01}},
        {"four length bytes", {0x88, 0x84, 0, 0, 0, 1, 0}},
        {"a byte left over", {0x88, 0x02, 0x01, 0x2A, 0x00}},
        {"input length past its element", {0x88, 0x02, 0x05, 0x2A}},
        {"output size form cut inside its element", {0x44, 0x01, 0x82}},
        {"function name without its NUL", {0x02, 0x02, 'a', 'b'}},
        {"function name running past the end", {0x02, 0x09, 'a', 0}},
        {"flags byte only", {0x88}},
    };
    for (const auto& c : cases) {
        CallMarshaller m;
        EXPECT_FALSE(m.LoadReply(c.reply.data(), static_cast<uint32_t>(c.reply.size()))) << c.fault;
        uint32_t length = 99;
        ASSERT_TRUE(m.GetPacked(nullptr, &length));
        EXPECT_EQ(length, 0u) << c.fault << ": nothing is loaded";
    }
    CallMarshaller m;
    EXPECT_FALSE(m.LoadReply(nullptr, 0));
}

TEST(MarshalReply, UnpackRefusesWhatDoesNotFit) {
    const struct {
        const char* fault;
        Bytes reply;
        uint32_t count;
        uint32_t variableSize;
    } cases[] = {
        {"in-and-out input above its output size", {0xEC, 0x06, 0x04, 0x02, 1, 2, 3, 4}, 1, 8},
        {"value longer than its variable", {0x88, 0x09, 0x08, 1, 2, 3, 4, 5, 6, 7, 8}, 1, 4},
        {"more variables than elements", {0x88, 0x02, 0x01, 0x2A}, 2, 4},
        {"a buffer where a small value is expected", {0xA8, 0x02, 0x01, 0x2A}, 1, 1},
    };
    for (const auto& c : cases) {
        CallMarshaller m;
        ASSERT_TRUE(m.LoadReply(c.reply.data(), static_cast<uint32_t>(c.reply.size()))) << c.fault;
        uint64_t first = 0, second = 0;
        void* const addresses[] = {&first, &second};
        const uint32_t sizes[] = {c.variableSize, c.variableSize};
        EXPECT_FALSE(m.UnpackSized(c.count, addresses, sizes)) << c.fault;
    }
    const Bytes reply = {0xEC, 0x06, 0x04, 0x02, 1, 2, 3, 4};
    CallMarshaller m;
    ASSERT_TRUE(m.LoadReply(reply.data(), static_cast<uint32_t>(reply.size())));
    uint8_t* block = nullptr;
    EXPECT_FALSE(m.Unpack(1, &block)) << "the unsized form checks buffers as well";
    EXPECT_FALSE(m.Unpack(1, nullptr));
}

TEST(MarshalBlock, ChecksumOfWordsAndATail) {
    const struct {
        Bytes data;
        uint32_t checksum;
    } cases[] = {
        {{}, 0},
        {{0x01, 0x02, 0x03, 0x04}, 0x04030201},
        {{0x01, 0x02, 0x03, 0x04, 0x05}, 0x04030201 ^ 0x05},
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, 0x04030201 ^ 0x0506}, // tail big-endian
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, 0x04030201 ^ 0x050607},
        {{0x01, 0x02, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MarshalChecksum(c.data.data(), static_cast<uint32_t>(c.data.size())), c.checksum);
}

TEST(MarshalBlock, LayoutAndDamageReports) {
    const uint8_t source[5] = {1, 2, 3, 4, 5};
    uint8_t* data = MarshalNewBlock(5, source, 1);
    ASSERT_NE(data, nullptr);
    const uint8_t* block = data - 8;
    EXPECT_EQ(Bytes(block, block + 8), (Bytes{5, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Bytes(data + 5, data + 9), (Bytes{0xBA, 0xAD, 0xF0, 0x0D})) << "marker after data";
    EXPECT_EQ(MarshalBlockLength(data), 5u);
    EXPECT_EQ(MarshalBlockLength(nullptr), 0u);

    const struct {
        const char* fault;
        int checksumFlag;
        int at; // byte changed, relative to the data; -1 for none
        int marker;
        int checksum;
    } cases[] = {
        {"untouched", 1, -1, 0, 0},
        {"one byte written past the data", 1, 5, 1, 0},
        {"a byte inside a checksummed block", 1, 2, 0, 1},
        {"a byte inside a block without checksum", 0, 2, 0, 0},
    };
    int marker = 0, checksum = 0;
    MarshalCheckFreeBlock(data, &marker, &checksum);
    for (const auto& c : cases) {
        uint8_t* d = MarshalNewBlock(5, source, c.checksumFlag);
        ASSERT_NE(d, nullptr);
        if (c.at >= 0) d[c.at] ^= 0x40;
        marker = checksum = 9;
        MarshalCheckFreeBlock(d, &marker, &checksum);
        EXPECT_EQ(marker, c.marker) << c.fault;
        EXPECT_EQ(checksum, c.checksum) << c.fault;
    }
    EXPECT_EQ(MarshalNewBlock(0xFFFFFFF8u, nullptr, 0), nullptr) << "a size that would wrap";
}

TEST(MarshalBlock, CheckBlocksReportsDamageOfReplyBlocks) {
    // An in-and-out block overrun and an input-only block changed.
    const Bytes reply = {0xEC, 0x04, 0x02, 0x02, 1, 2, 0xA8, 0x03, 0x02, 5, 6};
    CallMarshaller m;
    ASSERT_TRUE(m.LoadReply(reply.data(), static_cast<uint32_t>(reply.size())));
    uint8_t* inout = nullptr;
    uint8_t* in = nullptr;
    ASSERT_TRUE(m.Unpack(2, &inout, &in));
    inout[2] = 0xFF; // one byte past its two
    int marker = 0, checksum = 0;
    ASSERT_TRUE(m.Unpack(0));
    EXPECT_TRUE(m.CheckBlocks(&marker, &checksum));
    EXPECT_EQ(marker, 1);
    EXPECT_EQ(checksum, 0);

    ASSERT_TRUE(m.LoadReply(reply.data(), static_cast<uint32_t>(reply.size())));
    ASSERT_TRUE(m.Unpack(2, &inout, &in));
    in[0] = 0;
    EXPECT_TRUE(m.CheckBlocks(&marker, &checksum));
    EXPECT_EQ(marker, 0);
    EXPECT_EQ(checksum, 1);
    EXPECT_TRUE(m.CheckBlocks(&marker, &checksum)) << "the list is empty now";
    EXPECT_EQ(marker + checksum, 0);
}

TEST(ServiceRequestHeader, SixteenBytesLittleEndian) {
    uint8_t out[SERVICE_REQUEST_HEADER_SIZE];
    std::memset(out, 0xCD, sizeof(out));
    ServiceRequestHeaderWrite({0x11223344, 0x0102030405060708ull, SHM_SERVICE_RELEASE}, out);
    EXPECT_EQ(Bytes(out, out + 16), (Bytes{0x44, 0x33, 0x22, 0x11, 0x08, 0x07, 0x06, 0x05, 0x04,
                                           0x03, 0x02, 0x01, 0x02, 0x00, 0x00, 0x00}));
}

} // namespace
