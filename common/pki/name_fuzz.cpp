// Fuzzes the name conversions: the input as Name DER to text, and as DN text
// to DER and back, which must give a Name the decoder reads again.
#include <cstring>
#include <string>
#include <vector>

#include "common/pki/name.h"
#include "common/pki/x509.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1u << 16) return 0;
    std::vector<uint8_t> in(data, data + size);
    const uint32_t n = static_cast<uint32_t>(size);
    uint32_t textSize = 0;
    if (DnDerToText(in.data(), n, nullptr, &textSize) == 0 && textSize > 0) {
        std::vector<char> text(textSize + 1, 'x');
        uint32_t got = textSize;
        Check(DnDerToText(in.data(), n, text.data(), &got) == 0 && got == textSize);
        Check(text[textSize - 1] == 0 && text[textSize] == 'x');
    }
    DerNode* node = nullptr;
    if (DerDecode(in.data(), n, &node) == 0) {
        for (uint32_t form : {DN_TEXT_UTF8, DN_TEXT_UTF16, DN_TEXT_UTF32}) {
            uint32_t s = 0;
            if (DerStringToText(node, form, nullptr, &s) == 0) {
                std::vector<uint8_t> out(s + 1, 0xCD);
                Check(DerStringToText(node, form, out.data(), &s) == 0 && out[s] == 0xCD);
            }
        }
        DerNodeFree(node);
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    DerNode* name = nullptr;
    if (DnTextToName(text.data(), n, &name) == 0) {
        uint32_t derSize = 0;
        Check(DerEncode(name, nullptr, &derSize) == 0);
        std::vector<uint8_t> der(derSize);
        Check(DerEncode(name, der.data(), &derSize) == 0);
        DerNode* again = nullptr;
        Check(DerDecode(der.data(), derSize, &again) == 0);
        DerNodeFree(again);
        uint32_t back = 0;
        DnNameToText(name, nullptr, &back);
        DerNodeFree(name);
    }
    return 0;
}
