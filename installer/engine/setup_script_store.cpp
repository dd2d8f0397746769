// SetupScript's portable parts: the value stores (XML documents whose
// elements are the entries) and the XML escaping of expanded values. They
// build natively too and run their tests under the sanitizers.
#include "installer/engine/setup_script.h"
#include "installer/engine/setup_script_internal.h"

#include <cstring>

#include "common/base/core.h"

namespace {

const char* const kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};

// The escaped form of one byte, or null to keep it.
const char* EscapeOf(const char* p) {
    switch (*p) {
    case '"':
        return "&quot;";
    case '\'':
        return "&apos;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '&':
        for (const char* entity : kEntities) {
            if (std::strncmp(p, entity, std::strlen(entity)) == 0) return nullptr;
        }
        return "&amp;";
    default:
        return nullptr;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Value stores

ResultCode ScriptWriteEntry(XmlHandle store, const char* name, const char* text, bool replace) {
    if (replace) return SetupScript::SetValueEntry(store, name, text);
    return XmlAddElement(store, name, text, nullptr);
}

ResultCode ValueStore::Create(XmlEncoding encoding) {
    Free();
    return XmlCreateDocument(encoding, &document_);
}

void ValueStore::Free() {
    if (document_) XmlFreeDocument(document_);
    document_ = nullptr;
}

ResultCode SetupScript::FindValueEntry(XmlHandle store, const char* name, const char** text) {
    if (!store || !name || !text) return RESULT_INVALID_ARGUMENT;
    if (!*name) return RESULT_NOT_FOUND;
    XmlHandle entry = nullptr;
    if (XmlFindChild(store, name, &entry) != RESULT_OK || !entry) return RESULT_NOT_FOUND;
    const char* value = nullptr;
    // Only an element is an entry (a comment of the same text is not).
    if (XmlGetText(entry, &value) != RESULT_OK) return RESULT_NOT_FOUND;
    *text = value ? value : "";
    return RESULT_OK;
}

ResultCode SetupScript::SetValueEntry(XmlHandle store, const char* name, const char* text) {
    if (!store || !name || !*name) return RESULT_INVALID_ARGUMENT;
    XmlHandle entry = nullptr;
    const char* current = nullptr;
    if (XmlFindChild(store, name, &entry) == RESULT_OK && entry &&
        XmlGetText(entry, &current) == RESULT_OK) {
        return XmlSetText(entry, text ? text : "");
    }
    return XmlAddElement(store, name, text, nullptr);
}

// ---------------------------------------------------------------------------
// Escaping

void AppendXmlEscaped(const char* value, char** out) {
    if (!out) return;
    *out = nullptr;
    if (!value) return;
    uint64_t length = 0;
    for (const char* p = value; *p; ++p) {
        const char* escape = EscapeOf(p);
        length += escape ? std::strlen(escape) : 1;
    }
    if (length >= 0xFFFFFFFFu) return;
    char* block = nullptr;
    if (MemAlloc(reinterpret_cast<void**>(&block), nullptr, uint32_t(length) + 1) != RESULT_OK) {
        return;
    }
    char* w = block;
    for (const char* p = value; *p; ++p) {
        const char* escape = EscapeOf(p);
        if (escape) {
            const size_t n = std::strlen(escape);
            std::memcpy(w, escape, n);
            w += n;
        } else {
            *w++ = *p;
        }
    }
    *out = block;
}
