// Fuzz target: XmlLoadBuffer over arbitrary bytes, then every reader over the
// tree it built, and the printer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/xml/xml.h"

namespace {

void Walk(XmlHandle node, int depth) {
    if (depth > 64) return;
    const char* text = nullptr;
    XmlGetName(node, &text);
    XmlGetText(node, &text);

    uint32_t count = 0;
    if (XmlGetAttributes(node, nullptr, &count) == RESULT_OK && count > 0) {
        std::vector<XmlAttributePair> pairs(count);
        if (XmlGetAttributes(node, pairs.data(), &count) == RESULT_OK) {
            for (const XmlAttributePair& p : pairs) {
                const char* value = nullptr;
                XmlGetAttribute(node, p.name, &value);
                XmlHandle child = nullptr;
                XmlFindChild(node, p.value, &child);
            }
        }
    }

    count = 0;
    if (XmlGetChildElements(node, nullptr, &count) != RESULT_OK || count == 0) return;
    std::vector<XmlHandle> children(count);
    if (XmlGetChildElements(node, children.data(), &count) != RESULT_OK) return;
    for (XmlHandle child : children)
        Walk(child, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Size 0 would mean a NUL-terminated text, which the input is not.
    if (size == 0 || size > (1u << 20)) return 0;
    XmlHandle doc = nullptr;
    if (XmlLoadBuffer(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), &doc) !=
        RESULT_OK)
        return 0;
    XmlEncoding code = 0;
    XmlGetEncoding(doc, &code);
    Walk(doc, 0);

    uint32_t printed = 0;
    if (XmlPrintToBuffer(doc, nullptr, &printed) == RESULT_OK) {
        std::vector<char> text(printed);
        if (XmlPrintToBuffer(doc, text.data(), &printed) == RESULT_OK) {
            // What was printed parses again.
            XmlHandle again = nullptr;
            if (XmlLoadBuffer(text.data(), printed, &again) == RESULT_OK) XmlFreeDocument(again);
        }
    }
    XmlFreeDocument(doc);
    return 0;
}
