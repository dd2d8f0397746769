// Fuzzes the text decoders with arbitrary text, and each encoder with the
// input as data followed by its decoder, which must give the data back.
#include <cstring>
#include <string>
#include <vector>

#include "common/pki/codec.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1u << 16) return 0;
    const uint32_t n = static_cast<uint32_t>(size);
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Decoders over arbitrary text, into buffers of exactly their bound.
    const uint32_t bound = (n + 3) / 4 * 3;
    std::vector<uint8_t> out(bound + 1, 0xCD);
    for (int strict = 0; strict < 2; ++strict) {
        for (const uint8_t* table : {kBase64DecodeTable, kBase64UrlDecodeTable}) {
            const uint32_t got =
                Base64DecodeTable(text.data(), n, out.data(), bound, table, strict);
            Check(got <= bound && out[bound] == 0xCD);
        }
    }
    uint32_t len = 0;
    if (Base32Decode(text.c_str(), nullptr, &len) == 0) {
        std::vector<uint8_t> b32(len + 1, 0xCD);
        uint32_t got = len;
        if (Base32Decode(text.c_str(), b32.data(), &got) == 0) Check(got <= len);
        Check(b32[len] == 0xCD);
    }

    // Encoders, then their decoders.
    std::vector<char> enc((n + 2) / 3 * 4 + 1);
    const uint32_t chars = Base64Encode(data, n, enc.data(), static_cast<uint32_t>(enc.size()));
    Check(chars == enc.size() - 1);
    // The strict decoders take their capacity from the text's length.
    std::vector<uint8_t> back((chars + 3) / 4 * 3);
    Check(Base64Decode(enc.data(), chars, back.data()) == n);
    Check(std::memcmp(back.data(), data, n) == 0);
    const uint32_t urlChars =
        Base64UrlEncode(data, n, 0, enc.data(), static_cast<uint32_t>(enc.size()));
    Check(Base64UrlDecode(enc.data(), urlChars, back.data()) == n);
    Check(std::memcmp(back.data(), data, n) == 0);

    Check(Base32Encode(data, n, nullptr, &len) == 0);
    std::vector<char> b32text(len);
    Check(Base32Encode(data, n, b32text.data(), &len) == 0);
    uint32_t b32n = 0;
    Check(Base32Decode(b32text.data(), nullptr, &b32n) == 0);
    std::vector<uint8_t> b32back(b32n);
    Check(Base32Decode(b32text.data(), b32back.data(), &b32n) == 0);
    Check(b32n == n && std::memcmp(b32back.data(), data, n) == 0);

    if (n <= 1024) {
        std::vector<char> b58(n * 2 + 2);
        uint32_t b58n = static_cast<uint32_t>(b58.size());
        Check(Base58Encode(data, n, b58.data(), &b58n) == 0);
        Check(std::strlen(b58.data()) + 1 == b58n);
    }
    return 0;
}
