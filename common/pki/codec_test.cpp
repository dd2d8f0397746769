#include "common/pki/codec.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/crypto/digest_test_support.h"
#include "tests/support/test_support.h"

namespace {

std::string B64(const Bytes& in, bool url = false, int pad = 1) {
    std::string out(in.size() / 3 * 4 + 8, '\x7f');
    const uint32_t n =
        url ? Base64UrlEncode(in.data(), uint32_t(in.size()), pad, &out[0], uint32_t(out.size()))
            : Base64Encode(in.data(), uint32_t(in.size()), &out[0], uint32_t(out.size()));
    EXPECT_EQ('\0', out[n]);
    return out.substr(0, n);
}

TEST(Base64, Rfc4648Vectors) {
    const char* rows[][2] = {
        {"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (auto& r : rows) {
        EXPECT_EQ(r[1], B64(FromText(r[0]))) << r[0];
        uint8_t out[16];
        const uint32_t n = Base64Decode(r[1], uint32_t(std::strlen(r[1])), out);
        EXPECT_EQ(FromText(r[0]), Bytes(out, out + n)) << r[1];
    }
}

TEST(Base64, UrlAlphabetAndPadding) {
    const Bytes b = FromHex("FBFF");
    EXPECT_EQ("-_8=", B64(b, true, 1));
    EXPECT_EQ("-_8", B64(b, true, 0));
    EXPECT_EQ("+/8=", B64(b));
    EXPECT_EQ("AA", B64(FromHex("00"), true, 0));
    EXPECT_EQ("AA==", B64(FromHex("00"), true, 1));
}

TEST(Base64, EncodeRefusals) {
    const Bytes b = FromText("abcd"); // 8 characters and the NUL
    char out[16];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(0u, Base64Encode(b.data(), 4, out, 8)) << "no room for the NUL";
    EXPECT_EQ('\0', out[0]);
    EXPECT_EQ('x', out[1]);
    // Without padding the room for it is still required.
    EXPECT_EQ(0u, Base64UrlEncode(b.data(), 4, 0, out, 7));
    EXPECT_EQ(6u, Base64UrlEncode(b.data(), 4, 0, out, 9));
    EXPECT_EQ(0u, Base64Encode(nullptr, 4, out, 16));
    EXPECT_EQ(0u, Base64Encode(b.data(), 0, out, 16));
    EXPECT_EQ(0u, Base64Encode(b.data(), 4, out, 0));
}

TEST(Base64, StrictAndLenientDecoding) {
    struct Row {
        const char* what;
        std::string text;
        bool url;
        int strict;
        const char* hex; // null: failure
    };
    const Row rows[] = {
        {"strict base64 needs its padding", "Zm8", false, 1, nullptr},
        {"strict base64url may omit it", "Zm8", true, 1, "666F"},
        {"lenient base64 does not need it", "Zm8", false, 0, "666F"},
        {"strict refuses white space", "Zm9v\nYg==", false, 1, nullptr},
        {"lenient skips white space", "Zm9v\r\n Yg==", false, 0, "666F6F62"},
        {"strict refuses foreign bytes", "Zm9v*Yg==", false, 1, nullptr},
        {"lenient skips foreign bytes", "Zm9v*Y\x80g==", false, 0, "666F6F62"},
        {"strict refuses data after a pad", "Zg==Zg==", false, 1, nullptr},
        {"one sextet left over", "Zm9vY", false, 0, nullptr},
        {"lenient skips a last NUL", std::string("Zm9v", 5), false, 0, "666F6F"},
        {"strict refuses a last NUL", std::string("Zm9v", 5), false, 1, nullptr},
        {"url alphabet in base64", "-_8=", false, 1, nullptr},
        {"too many pads", "Zg===", false, 1, nullptr},
    };
    for (const Row& r : rows) {
        uint8_t out[16];
        const uint32_t n =
            Base64DecodeTable(r.text.data(), uint32_t(r.text.size()), out, sizeof out,
                              r.url ? kBase64UrlDecodeTable : kBase64DecodeTable, r.strict);
        if (!r.hex) {
            EXPECT_EQ(0u, n) << r.what;
        } else {
            EXPECT_EQ(FromHex(r.hex), Bytes(out, out + n)) << r.what;
        }
    }
}

TEST(Base64, DecodeNeverPassesItsCapacity) {
    const std::string text = "Zm9vYmFyYmF6"; // 9 bytes
    for (uint32_t cap = 0; cap < 9; ++cap) {
        Bytes out(cap + 4, kSentinel);
        EXPECT_EQ(0u, Base64DecodeTable(text.data(), uint32_t(text.size()), out.data(), cap,
                                        kBase64DecodeTable, 1))
            << cap;
        EXPECT_TRUE(AllEqual(out.data() + cap, 4, kSentinel)) << cap;
    }
    const std::string rest = "Zm9vYg=="; // 4 bytes: the last group needs one more
    Bytes out(8, kSentinel);
    EXPECT_EQ(0u, Base64DecodeTable(rest.data(), 8, out.data(), 3, kBase64DecodeTable, 1));
    EXPECT_EQ(kSentinel, out[3]);
}

TEST(Base58, Vectors) {
    struct Row {
        const char* hex;
        const char* text;
    };
    const Row rows[] = {
        {"00", "1"},
        {"000001", "112"},
        {"61", "2g"},
        {"626262", "a3gV"},
        {"636363", "aPEr"},
        {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
        {"00eb15231dfceb60925886b67d065299925915aeb172c06647",
         "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
        {"516b6fcd0f", "ABnLTmg"},
        {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
        {"572e4794", "3EFU7m"},
        {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
        {"10c8511e", "Rt5zm"},
        {"00000000000000000000", "1111111111"},
    };
    for (const Row& r : rows) {
        const Bytes in = FromHex(r.hex);
        char out[64];
        uint32_t len = sizeof out;
        ASSERT_EQ(RESULT_OK, Base58Encode(in.data(), uint32_t(in.size()), out, &len)) << r.hex;
        EXPECT_STREQ(r.text, out);
        EXPECT_EQ(std::strlen(r.text) + 1, len);
    }
    const Bytes in = FromHex("626262");
    char out[8];
    uint32_t len = 5; // the bound is 3 * 138 / 100 + 2 = 6
    EXPECT_EQ(RESULT_BUFFER_TOO_SMALL, Base58Encode(in.data(), 3, out, &len));
    EXPECT_EQ(5u, len);
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Base58Encode(in.data(), 0, out, &len));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Base58Encode(nullptr, 3, out, &len));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Base58Encode(in.data(), 3, nullptr, &len));
}

TEST(Base32, Rfc4648Vectors) {
    const char* rows[][2] = {
        {"f", "MY======"},    {"fo", "MZXQ===="},    {"foo", "MZXW6==="},
        {"foob", "MZXW6YQ="}, {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI======"},
    };
    for (auto& r : rows) {
        const Bytes in = FromText(r[0]);
        uint32_t len = 0;
        ASSERT_EQ(RESULT_OK, Base32Encode(in.data(), uint32_t(in.size()), nullptr, &len));
        std::string out(len, '\x7f');
        ASSERT_EQ(RESULT_OK, Base32Encode(in.data(), uint32_t(in.size()), &out[0], &len));
        EXPECT_EQ(std::string(r[1]), out.c_str());
        EXPECT_EQ(std::strlen(r[1]) + 1, len);
        uint8_t back[16];
        uint32_t n = sizeof back;
        ASSERT_EQ(RESULT_OK, Base32Decode(r[1], back, &n)) << r[1];
        EXPECT_EQ(in, Bytes(back, back + n)) << r[1];
    }
}

TEST(Base32, EdgeCases) {
    const uint8_t zero = 0;
    char text[16];
    uint32_t len = 8;
    EXPECT_EQ(RESULT_BUFFER_TOO_SMALL, Base32Encode(&zero, 1, text, &len));
    EXPECT_EQ(9u, len);
    ASSERT_EQ(RESULT_OK, Base32Encode(&zero, 1, text, &len));
    EXPECT_STREQ("AA======", text);

    struct Row {
        const char* what;
        const char* text;
        ResultCode rc;
    };
    const Row rows[] = {
        {"lower case", "aa", RESULT_BAD_DATA},
        {"inner pad", "AA=A", RESULT_BAD_DATA},
        {"no whole byte", "A", RESULT_BAD_DATA},
        {"only padding", "====", RESULT_INVALID_ARGUMENT},
        {"empty", "", RESULT_INVALID_ARGUMENT},
        {"digit outside the alphabet", "A1", RESULT_BAD_DATA},
    };
    for (const Row& r : rows) {
        uint8_t out[8];
        uint32_t n = sizeof out;
        EXPECT_EQ(r.rc, Base32Decode(r.text, out, &n)) << r.what;
    }
    uint8_t out[8];
    uint32_t n = 0;
    ASSERT_EQ(RESULT_OK, Base32Decode("AA", nullptr, &n));
    EXPECT_EQ(5u, n);
    n = sizeof out;
    ASSERT_EQ(RESULT_OK, Base32Decode("AA", out, &n));
    EXPECT_EQ(1u, n);
    EXPECT_EQ(0, out[0]);

    // One byte too small: the size needed comes back and nothing is written past the buffer.
    Bytes buf(8, kSentinel);
    n = 2;
    EXPECT_EQ(RESULT_BUFFER_TOO_SMALL, Base32Decode("MZXW6===", buf.data(), &n));
    EXPECT_EQ(5u, n);
    EXPECT_TRUE(AllEqual(buf.data() + 2, 6, kSentinel));
}

} // namespace
