// Fuzzes unpadding with arbitrary bytes, and padding followed by unpadding.
// Input: a kind selector, a block size, then the data.
#include <cstring>
#include <vector>

#include "common/crypto/padding.h"

namespace {

const uint32_t kTypes[] = {PAD_ZERO, PAD_TYPE1, PAD_TYPE2, PAD_PKCS5, PAD_TYPE9, PAD_ISO7816, 3};

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Unpads the input; whatever comes out must pad back to the input for the
// kinds that pad without randomness.
void FuzzUnpad(uint32_t type, uint32_t block, const uint8_t* in, uint32_t n) {
    std::vector<uint8_t> out(n + 1, 0xCD);
    uint32_t len = n;
    if (UnpadBlock(n ? in : nullptr, n, type, block, out.data(), &len) != 0) {
        for (uint8_t b : out)
            Check(b == 0xCD); // nothing written on failure
        return;
    }
    Check(len <= n);
    Check(out[n] == 0xCD);
    if (type == PAD_TYPE2) return;
    std::vector<uint8_t> again(n + block + 1);
    uint32_t padded = 0;
    Check(PadBlock(out.data(), len, type, block, again.data(), &padded) == 0);
    Check(padded == n && std::memcmp(again.data(), in, n) == 0);
}

// Pads the input and unpads it again.
void FuzzPad(uint32_t type, uint32_t block, const uint8_t* in, uint32_t n) {
    if (type == PAD_TYPE2) return; // draws from the pool
    uint32_t padded = 0;
    if (PadBlock(n ? in : nullptr, n, type, block, nullptr, &padded) != 0) return;
    std::vector<uint8_t> buf(padded + 1, 0xCD);
    uint32_t again = 0;
    Check(PadBlock(n ? in : nullptr, n, type, block, buf.data(), &again) == 0);
    Check(again == padded && buf[padded] == 0xCD);
    std::vector<uint8_t> out(padded + 1);
    uint32_t len = padded;
    if (padded == 0) return;
    Check(UnpadBlock(buf.data(), padded, type, block, out.data(), &len) == 0);
    if (type == PAD_ZERO) {
        // Leading zero bytes of the data come off with the padding.
        uint32_t k = 0;
        while (k < n && in[k] == 0)
            ++k;
        Check(len == n - k && std::memcmp(out.data(), in + k, len) == 0);
    } else {
        Check(len == n && std::memcmp(out.data(), in, n) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    const uint32_t type = kTypes[(data[0] & 0x7F) % (sizeof(kTypes) / sizeof(kTypes[0]))];
    const uint32_t block = data[1] ? data[1] : 256;
    const uint8_t* in = data + 2;
    const uint32_t n = uint32_t(size - 2);
    if (data[0] & 0x80) {
        FuzzPad(type, block, in, n);
    } else {
        FuzzUnpad(type, block, in, n);
    }
    return 0;
}
