// Fuzzes the DER decoder: whatever decodes must encode back to the input
// byte for byte (an indefinite length comes back as 00), and the OID and INTEGER readers must
// accept or refuse every node without reading outside it.
#include <cstring>
#include <vector>

#include "common/pki/der.h"
#include "common/pki/oid.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void Walk(const DerNode* n) {
    for (; n; n = n->next) {
        char text[OID_TEXT_SIZE];
        if (n->tag == DER_TAG_OID) DerNodeOidText(n, text, sizeof text);
        int32_t v = 0;
        if (n->tag == DER_TAG_INTEGER) Check(DerIntegerToInt(n, &v) == 0);
        uint32_t key = 0, hash = 0, cipher = 0, cbc = 0;
        DerAlgIdKeyType(n, &key, &hash);
        OidToCipherParams(n, &hash, &cipher, &cbc);
        Walk(n->firstChild);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1u << 20) return 0;
    // A copy of exactly the input, so that any read past it is caught.
    std::vector<uint8_t> in(data, data + size);
    const uint32_t n = static_cast<uint32_t>(size);
    DerNode* root = nullptr;
    if (DerDecode(in.data(), n, &root) == 0) {
        uint32_t need = 0;
        Check(DerEncode(root, nullptr, &need) == 0);
        Check(need == n);
        std::vector<uint8_t> out(need);
        Check(DerEncode(root, out.data(), &need) == 0);
        // Byte for byte, but for the indefinite-length octet 0x80, which is
        // read as length 0 and so written back as 00.
        for (uint32_t i = 0; i < n; ++i)
            Check(out[i] == in[i] || (in[i] == 0x80 && out[i] == 0x00));
        Walk(root);
        DerNodeFree(root);
    }
    DerItem item;
    if (DerParseOne(in.data(), n, &item) == 0) DerItemFree(&item);
    uint32_t field = 0;
    DerTlvTotalLength(in.data(), n, &field);
    char text[OID_TEXT_SIZE];
    OidDerToText(in.data(), n, text, sizeof text);
    OidContentToText(in.data(), n, text, sizeof text);
    uint8_t bits[64];
    uint32_t bitsSize = sizeof bits;
    DerBitStringBytesFromDer(in.data(), n, bits, &bitsSize);
    const uint8_t* cur = in.data();
    uint32_t rem = n;
    uint8_t integer[64];
    uint32_t integerSize = sizeof integer;
    DerReadInteger(&cur, &rem, integer, &integerSize);
    Check(cur >= in.data() && cur + rem == in.data() + n);
    return 0;
}
