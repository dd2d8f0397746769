// SetupScript: loading, the value stores, macro expansion and the look-ups.
#include "installer/engine/setup_script.h"
#include "installer/engine/setup_script_internal.h"

#include <cstring>

#include "common/base/core.h"
#include "common/base/files.h"
#include "common/base/strings.h"
#include "installer/actions/config_node.h"

namespace {

// The element children of a node in a block of their own.
class ElementList {
public:
    ElementList() = default;
    ~ElementList() { MemFree(&items_); }
    ElementList(const ElementList&) = delete;
    ElementList& operator=(const ElementList&) = delete;

    // The XML layer's code (RESULT_INVALID_ARGUMENT for a null node);
    // RESULT_OUT_OF_MEMORY; RESULT_BUFFER_TOO_SMALL when there are more than
    // limit children.
    ResultCode Load(XmlHandle node, uint32_t limit = 0xFFFFFFFFu) {
        MemFree(&items_);
        count_ = 0;
        uint32_t count = 0;
        ResultCode rc = XmlGetChildElements(node, nullptr, &count);
        if (rc != RESULT_OK) return rc;
        if (count > limit) return RESULT_BUFFER_TOO_SMALL;
        if (count == 0) return RESULT_OK;
        if (count > 0x3FFFFFFFu) return RESULT_OUT_OF_MEMORY;
        rc = MemAlloc(reinterpret_cast<void**>(&items_), nullptr, count * sizeof(XmlHandle));
        if (rc != RESULT_OK) return rc;
        rc = XmlGetChildElements(node, items_, &count);
        if (rc != RESULT_OK) return rc;
        count_ = count;
        return RESULT_OK;
    }
    uint32_t Count() const { return count_; }
    XmlHandle operator[](uint32_t i) const { return items_[i]; }

private:
    XmlHandle* items_ = nullptr;
    uint32_t count_ = 0;
};

const char* NameOf(XmlHandle element) {
    const char* name = nullptr;
    return XmlGetName(element, &name) == RESULT_OK ? name : nullptr;
}

const char* TextOf(XmlHandle element) {
    const char* text = nullptr;
    return XmlGetText(element, &text) == RESULT_OK ? text : nullptr;
}

bool IsNamed(XmlHandle element, const char* name) {
    const char* own = NameOf(element);
    return own && StrCompareA(own, name) == 0;
}

// The script's language keys: an index not in the table takes the first row.
const IdTextRow kLanguageKeys[] = {
    {1, "en_us"},
    {0, "zh_cn"},
    {2, "zh_tw"},
    {0, ""},
};

ScriptEntryWriter g_writeEntry = ScriptWriteEntry;

// The walk over Config shared by the load and CollectValues. Stops at the
// first failed write: a value that silently went missing would change what
// the macros expand to.
ResultCode CollectConfig(XmlHandle document, XmlHandle store, const char* languageKey,
                         bool replace) {
    XmlHandle config = nullptr;
    ResultCode rc = XmlFindChild(document, "Config", &config);
    if (rc != RESULT_OK) return rc;
    ElementList sections;
    rc = sections.Load(config); // a missing Config gives the XML layer's code
    if (rc != RESULT_OK) return rc;
    for (uint32_t s = 0; s < sections.Count(); ++s) {
        const XmlHandle section = sections[s];
        const bool plain = IsNamed(section, "SetupInfo") || IsNamed(section, "CustomInfo");
        const bool texts = IsNamed(section, "CustomString") || IsNamed(section, "ActionDescString");
        if (!plain && !texts) continue;
        ElementList entries;
        rc = entries.Load(section);
        if (rc != RESULT_OK) return rc;
        for (uint32_t e = 0; e < entries.Count(); ++e) {
            const XmlHandle entry = entries[e];
            const char* name = NameOf(entry);
            if (!name) continue;
            if (plain) {
                rc = g_writeEntry(store, name, TextOf(entry), replace);
                if (rc != RESULT_OK) return rc;
                continue;
            }
            ElementList languages;
            rc = languages.Load(entry);
            if (rc != RESULT_OK) return rc;
            for (uint32_t l = 0; l < languages.Count(); ++l) {
                if (!IsNamed(languages[l], languageKey)) continue;
                rc = g_writeEntry(store, name, TextOf(languages[l]), replace);
                if (rc != RESULT_OK) return rc;
            }
        }
    }
    return RESULT_OK;
}

// ---------------------------------------------------------------------------
// Expansion buffers

// A work buffer that grows up to a cap.
class WorkBuffer {
public:
    WorkBuffer() = default;
    ~WorkBuffer() { MemFree(&data_); }
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;

    ResultCode Allocate(uint32_t size) {
        MemFree(&data_);
        size_ = 0;
        const ResultCode rc = MemAlloc(reinterpret_cast<void**>(&data_), nullptr, size);
        if (rc == RESULT_OK) size_ = size;
        return rc;
    }
    // Makes room for needed bytes, keeping the first keep bytes.
    // RESULT_BUFFER_TOO_SMALL when needed passes cap.
    ResultCode Reserve(uint32_t needed, uint32_t keep, uint32_t cap) {
        if (needed <= size_) return RESULT_OK;
        if (needed > cap) return RESULT_BUFFER_TOO_SMALL;
        uint32_t size = size_ > cap / 2 ? cap : size_ * 2;
        if (size < needed) size = needed;
        char* grown = nullptr;
        const ResultCode rc = MemAlloc(reinterpret_cast<void**>(&grown), nullptr, size);
        if (rc != RESULT_OK) return rc;
        if (keep) std::memcpy(grown, data_, keep);
        MemFree(&data_);
        data_ = grown;
        size_ = size;
        return RESULT_OK;
    }
    char* Data() const { return data_; }
    void Swap(WorkBuffer& other) {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }

private:
    char* data_ = nullptr;
    uint32_t size_ = 0;
};

// Appends n bytes at *used, keeping room for the terminating NUL.
ResultCode Put(WorkBuffer& out, uint32_t* used, const char* bytes, uint32_t n, uint32_t cap) {
    if (n > cap || *used > cap - n || cap - n - *used < 1) return RESULT_BUFFER_TOO_SMALL;
    const ResultCode rc = out.Reserve(*used + n + 1, *used, cap);
    if (rc != RESULT_OK) return rc;
    if (n) std::memcpy(out.Data() + *used, bytes, n);
    *used += n;
    return RESULT_OK;
}

// One pass over the NUL-terminated input into out: every "$(" name ")"
// becomes the raw store's value, escaped. *found := whether a "$(" was seen.
ResultCode ExpandPass(XmlHandle rawStore, const char* input, WorkBuffer& out, uint32_t cap,
                      bool* found) {
    *found = false;
    uint32_t used = 0;
    const char* at = input;
    for (;;) {
        const char* macro = std::strstr(at, "$(");
        if (!macro) break;
        *found = true;
        ResultCode rc = Put(out, &used, at, uint32_t(macro - at), cap);
        if (rc != RESULT_OK) return rc;
        const char* nameStart = macro + 2;
        const char* close = std::strchr(nameStart, ')');
        if (!close) return RESULT_BAD_DATA;
        const uint32_t nameLength = uint32_t(close - nameStart);
        if (nameLength > SCRIPT_MAX_MACRO_NAME) return RESULT_BAD_DATA;
        char name[SCRIPT_MAX_MACRO_NAME + 1];
        std::memcpy(name, nameStart, nameLength);
        name[nameLength] = 0;
        const char* value = nullptr;
        if (SetupScript::FindValueEntry(rawStore, name, &value) != RESULT_OK) {
            return RESULT_BAD_DATA;
        }
        char* escaped = nullptr;
        AppendXmlEscaped(value, &escaped);
        if (!escaped) return RESULT_OUT_OF_MEMORY;
        rc = Put(out, &used, escaped, StrLengthA(escaped), cap);
        MemFree(&escaped);
        if (rc != RESULT_OK) return rc;
        at = close + 1;
    }
    ResultCode rc = Put(out, &used, at, StrLengthA(at), cap);
    if (rc != RESULT_OK) return rc;
    out.Data()[used] = 0;
    return RESULT_OK;
}

} // namespace

// ---------------------------------------------------------------------------
// Value stores

void ScriptSetEntryWriter(ScriptEntryWriter writer) {
    g_writeEntry = writer ? writer : ScriptWriteEntry;
}

// ---------------------------------------------------------------------------
// SetupScript

SetupScript::SetupScript() {
    if (SysGetLanguageIndex(&language_) != RESULT_OK) language_ = 0;
}

SetupScript::~SetupScript() { Clear(); }

void SetupScript::Clear() {
    MemFree(&fileBuffer_);
    fileSize_ = 0;
    if (rawDocument_) XmlFreeDocument(rawDocument_);
    rawDocument_ = nullptr;
    if (expandedDocument_) XmlFreeDocument(expandedDocument_);
    expandedDocument_ = nullptr;
    rawStore_.Free();
    resolvedStore_.Free();
    encoding_ = XML_ENCODING_OTHER;
    if (SysGetLanguageIndex(&language_) != RESULT_OK) language_ = 0;
}

uint32_t SetupScript::CodePageOf(XmlEncoding encoding) { return ConfigNode::CodePageOf(encoding); }

const char* SetupScript::LanguageKey() const {
    const char* key = TableIdToText(int32_t(language_), kLanguageKeys);
    return key ? key : kLanguageKeys[0].text;
}

uint32_t SetupScript::GetDocumentCodePage() const {
    XmlEncoding encoding = XML_ENCODING_OTHER;
    if (!rawDocument_ || XmlGetEncoding(rawDocument_, &encoding) != RESULT_OK) {
        encoding = XML_ENCODING_OTHER;
    }
    return CodePageOf(encoding);
}

ResultCode SetupScript::LoadFile(const char* path) {
    Clear();
    void* block = nullptr;
    uint32_t size = 0;
    const ResultCode rc = FileReadAllA(path, &block, &size);
    if (rc != RESULT_OK) return rc;
    return TakeFileText(block, size);
}

ResultCode SetupScript::TakeFileText(void* block, uint32_t size) {
    char* text = static_cast<char*>(block);
    // The reader's block holds size bytes and a NUL.
    uint32_t skip = 0;
    if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        skip = 3;
    } else if (size >= 2 && std::memcmp(text, "\xFE\xFF", 2) == 0) {
        skip = 2;
    }
    if (skip) {
        std::memmove(text, text + skip, size - skip + 1);
        size -= skip;
    }
    fileBuffer_ = text;
    fileSize_ = size;
    return Parse();
}

ResultCode SetupScript::LoadBuffer(const void* bytes, uint32_t length) {
    Clear();
    if (!bytes || length == 0xFFFFFFFFu) return RESULT_INVALID_ARGUMENT;
    ResultCode rc = MemAlloc(reinterpret_cast<void**>(&fileBuffer_), nullptr, length + 1);
    if (rc != RESULT_OK) return rc;
    std::memcpy(fileBuffer_, bytes, length);
    fileSize_ = length;
    return Parse();
}

ResultCode SetupScript::Parse() {
    ResultCode rc = XmlLoadBuffer(fileBuffer_, fileSize_ + 1, &rawDocument_);
    XmlEncoding encoding = XML_ENCODING_OTHER;
    if (rc == RESULT_OK) rc = XmlGetEncoding(rawDocument_, &encoding);
    if (rc == RESULT_OK) {
        encoding_ = encoding;
        rc = rawStore_.Create(encoding);
    }
    if (rc == RESULT_OK) rc = resolvedStore_.Create(encoding);
    if (rc == RESULT_OK) {
        rc = CollectConfig(rawDocument_, rawStore_.GetDocument(), LanguageKey(), false);
    }
    // A script that failed to load answers nothing.
    if (rc != RESULT_OK) Clear();
    return rc;
}

ResultCode SetupScript::CollectValues(XmlHandle document, XmlHandle store) const {
    if (!document || !store) return RESULT_OK;
    return CollectConfig(document, store, LanguageKey(), true);
}

ResultCode SetupScript::DefineValue(const char* name, const DualText& value) {
    ResultCode rc = SetValueEntry(rawStore_.GetDocument(), name, value.GetEncoded());
    if (rc == RESULT_OK) rc = SetValueEntry(resolvedStore_.GetDocument(), name, value.GetEncoded());
    return rc;
}

ResultCode SetupScript::ExpandMacros() {
    if (expandedDocument_) XmlFreeDocument(expandedDocument_);
    expandedDocument_ = nullptr;
    if (!fileBuffer_) return RESULT_BAD_DATA;

    // The text may grow to 64 times the file's size, and always to 1 MiB.
    uint64_t cap64 = uint64_t(fileSize_) * SCRIPT_EXPANSION_FACTOR;
    if (cap64 < SCRIPT_MIN_EXPANSION_CAP) cap64 = SCRIPT_MIN_EXPANSION_CAP;
    if (cap64 > 0x7FFFFFFFu) cap64 = 0x7FFFFFFFu;
    const uint32_t cap = uint32_t(cap64);
    uint32_t initial = fileSize_ > cap / 2 ? cap : 2 * fileSize_;
    if (initial < fileSize_ + 1) initial = fileSize_ + 1;

    WorkBuffer input;
    WorkBuffer output;
    ResultCode rc = input.Allocate(initial);
    if (rc == RESULT_OK) rc = output.Allocate(initial);
    if (rc != RESULT_OK) return rc;
    std::memcpy(input.Data(), fileBuffer_, fileSize_);

    rc = CollectValues(rawDocument_, rawStore_.GetDocument());
    if (rc != RESULT_OK) return rc;

    for (uint32_t pass = 0; pass < SCRIPT_MAX_EXPANSION_PASSES; ++pass) {
        bool found = false;
        rc = ExpandPass(rawStore_.GetDocument(), input.Data(), output, cap, &found);
        if (rc != RESULT_OK) return rc;
        if (found) {
            input.Swap(output);
            continue;
        }
        XmlHandle expanded = nullptr;
        rc = XmlLoadBuffer(output.Data(), 0, &expanded);
        if (rc != RESULT_OK) return rc;
        XmlEncoding encoding = XML_ENCODING_OTHER;
        rc = XmlGetEncoding(expanded, &encoding);
        if (rc == RESULT_OK) rc = CollectValues(expanded, resolvedStore_.GetDocument());
        if (rc != RESULT_OK) {
            XmlFreeDocument(expanded);
            return rc;
        }
        encoding_ = encoding;
        expandedDocument_ = expanded;
        return RESULT_OK;
    }
    // Still finding macros: a macro refers to itself, directly or through
    // others, and would never settle.
    return RESULT_BAD_DATA;
}

ResultCode SetupScript::GetValue(const char* name, DualText* out) const {
    if (!name || !out) return RESULT_INVALID_ARGUMENT;
    const char* text = nullptr;
    if (FindValueEntry(resolvedStore_.GetDocument(), name, &text) != RESULT_OK) {
        return RESULT_NOT_FOUND;
    }
    out->Free();
    out->AppendInCodePage(text, CodePageOf(encoding_), CODE_PAGE_UTF8);
    return RESULT_OK;
}

int32_t SetupScript::GetInt(const char* name, int32_t defaultValue) const {
    const char* text = nullptr;
    int32_t value = 0;
    if (FindValueEntry(resolvedStore_.GetDocument(), name, &text) != RESULT_OK) {
        return defaultValue;
    }
    return ScanDecimal(text, &value) ? value : defaultValue;
}

int32_t SetupScript::GetBool(const char* name, int32_t defaultValue) const {
    const char* text = nullptr;
    if (FindValueEntry(resolvedStore_.GetDocument(), name, &text) != RESULT_OK) {
        return defaultValue;
    }
    return StrCompareA(text, "true") == 0 ? 1 : 0;
}

ConfigNode* SetupScript::FindConfigNode(const char* elementName, const char* nameValue) const {
    if (!expandedDocument_) return nullptr;
    XmlHandle config = nullptr;
    if (XmlFindChild(expandedDocument_, "Config", &config) != RESULT_OK || !config) {
        return nullptr;
    }
    ElementList children;
    if (children.Load(config, SCRIPT_MAX_CONFIG_CHILDREN) != RESULT_OK) return nullptr;
    for (uint32_t i = 0; i < children.Count(); ++i) {
        const XmlHandle child = children[i];
        if (elementName && !IsNamed(child, elementName)) continue;
        if (nameValue) {
            const char* value = nullptr;
            if (XmlGetAttribute(child, "name", &value) != RESULT_OK || !value ||
                StrCompareA(value, nameValue) != 0) {
                continue;
            }
        }
        ConfigNode* node = nullptr;
        ConfigNode::Create(child, encoding_, language_, nullptr, &node);
        return node;
    }
    return nullptr;
}

ResultCode SetupScript::SetLanguage(LanguageIndex language) {
    language_ = language;
    char digits[16];
    StrFormatA(digits, sizeof(digits), "%d", int32_t(language));
    SetValueEntry(rawStore_.GetDocument(), "language", digits);
    SetValueEntry(resolvedStore_.GetDocument(), "language", digits);
    return ExpandMacros();
}

ResultCode SetupScript::SetString(const char* name, const wchar_t* text) {
    if (!rawDocument_ || !name) return RESULT_INVALID_ARGUMENT;
    const DualText value(text ? text : L"", GetDocumentCodePage());
    if (text && *text && value.IsEmpty()) return RESULT_BAD_DATA;
    return SetValueEntry(rawDocument_, name, value.GetEncoded());
}

ResultCode SetupScript::SetUInt(const char* name, uint32_t value) {
    if (!rawDocument_ || !name) return RESULT_INVALID_ARGUMENT;
    char digits[16];
    StrFormatA(digits, sizeof(digits), "%u", value);
    return SetValueEntry(rawDocument_, name, digits);
}

ResultCode SetupScript::SetBool(const char* name, int32_t value) {
    if (!rawDocument_ || !name) return RESULT_INVALID_ARGUMENT;
    return SetValueEntry(rawDocument_, name, value ? "true" : "false");
}

ResultCode SetupScript::GetLocalizedText(const char* name, DualText* out) const {
    if (!name || !out) return RESULT_INVALID_ARGUMENT;
    XmlHandle config = nullptr;
    XmlHandle strings = nullptr;
    XmlHandle key = nullptr;
    XmlHandle text = nullptr;
    if (!expandedDocument_ || XmlFindChild(expandedDocument_, "Config", &config) != RESULT_OK ||
        !config || XmlFindChild(config, "CustomString", &strings) != RESULT_OK || !strings ||
        XmlFindChild(strings, name, &key) != RESULT_OK || !key ||
        XmlFindChild(key, LanguageKey(), &text) != RESULT_OK || !text) {
        return RESULT_NOT_FOUND;
    }
    const char* value = nullptr;
    if (XmlGetText(text, &value) != RESULT_OK) return RESULT_NOT_FOUND;
    out->Free();
    out->AppendInCodePage(value, CodePageOf(encoding_), CODE_PAGE_UTF8);
    return RESULT_OK;
}
