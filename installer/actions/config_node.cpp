// ConfigNode: the node tree over the expanded script, its readers and cursor.
#include "installer/actions/config_node.h"
#include "installer/actions/config_node_internal.h"

#include <new>

#include "common/base/core.h"
#include "common/base/strings.h"

namespace {

ConfigNode* DefaultAllocator(XmlHandle element, XmlEncoding encoding, LanguageIndex language,
                             ConfigNode* parent) {
    return new (std::nothrow) ConfigNode(element, encoding, language, parent);
}

ConfigNodeAllocator g_allocator = DefaultAllocator;

// out := text decoded from codePage, with a UTF-8 third form.
void AssignDecoded(DualText* out, const char* text, uint32_t codePage) {
    out->Free();
    out->AppendInCodePage(text, codePage, CODE_PAGE_UTF8);
}

int IsTrue(const char* text) { return StrCompareNoCaseA(text, "true") == 0 ? 1 : 0; }

} // namespace

void ConfigNodeSetAllocator(ConfigNodeAllocator allocator) {
    g_allocator = allocator ? allocator : DefaultAllocator;
}

int ScanDecimal(const char* text, int32_t* value) {
    if (!text || !value) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return 0;
    // Digits beyond the range wrap as the run-time library's "%d" does.
    uint32_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        n = n * 10 + (*p - '0');
    *value = int32_t(negative ? 0u - n : n);
    return 1;
}

ConfigNode::ConfigNode(XmlHandle element, XmlEncoding encoding, LanguageIndex language,
                       ConfigNode* parent)
    : element_(element), encoding_(encoding), language_(language), parent_(parent),
      children_(nullptr), childCount_(0), cursor_(0), buildResult_(RESULT_OK) {
    if (!element_) return;
    uint32_t count = 0;
    if (XmlGetChildElements(element_, nullptr, &count) != RESULT_OK || count == 0) return;
    if (count > 0x3FFFFFFFu) {
        buildResult_ = RESULT_OUT_OF_MEMORY;
        return;
    }
    XmlHandle* handles = nullptr;
    if (MemAlloc(reinterpret_cast<void**>(&handles), nullptr, count * sizeof(XmlHandle)) !=
        RESULT_OK) {
        buildResult_ = RESULT_OUT_OF_MEMORY;
        return;
    }
    if (XmlGetChildElements(element_, handles, &count) != RESULT_OK || count == 0) {
        MemFree(&handles);
        return;
    }
    if (MemAlloc(reinterpret_cast<void**>(&children_), nullptr, count * sizeof(ConfigNode*)) !=
        RESULT_OK) {
        MemFree(&handles);
        buildResult_ = RESULT_OUT_OF_MEMORY;
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        ConfigNode* child = g_allocator(handles[i], encoding_, language_, this);
        if (!child || child->GetBuildResult() != RESULT_OK) {
            // A missing child would end every iteration at its place and
            // silently shorten an action group: the whole node fails instead.
            delete child;
            buildResult_ = RESULT_OUT_OF_MEMORY;
            break;
        }
        children_[i] = child;
        childCount_ = i + 1;
    }
    MemFree(&handles);
    if (buildResult_ != RESULT_OK) FreeChildren();
}

ConfigNode::~ConfigNode() { FreeChildren(); }

void ConfigNode::FreeChildren() {
    for (uint32_t i = 0; i < childCount_; ++i)
        delete children_[i];
    MemFree(&children_);
    childCount_ = 0;
    cursor_ = 0;
}

ResultCode ConfigNode::Create(XmlHandle element, XmlEncoding encoding, LanguageIndex language,
                              ConfigNode* parent, ConfigNode** out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    *out = nullptr;
    ConfigNode* node = new (std::nothrow) ConfigNode(element, encoding, language, parent);
    if (!node) return RESULT_OUT_OF_MEMORY;
    const ResultCode rc = node->GetBuildResult();
    if (rc != RESULT_OK) {
        delete node;
        return rc;
    }
    *out = node;
    return RESULT_OK;
}

uint32_t ConfigNode::CodePageOf(XmlEncoding encoding) {
    switch (encoding) {
    case XML_ENCODING_UTF8:
        return CODE_PAGE_UTF8;
    case XML_ENCODING_GBK:
    case XML_ENCODING_GB18030:
    case XML_ENCODING_GB2312:
        return CODE_PAGE_GBK;
    default:
        return CODE_PAGE_ANSI;
    }
}

const char* ConfigNode::LanguageKeyOf(LanguageIndex language) {
    switch (language) {
    case 1:
        return "en_us";
    case 2:
        return "zh_tw";
    default:
        // 0, 3 and everything above 11; 4 to 11 take no language child.
        return language >= 4 && language <= 11 ? nullptr : "zh_cn";
    }
}

ResultCode ConfigNode::GetAttribute(const char* name, DualText* out) const {
    if (!out) return RESULT_INVALID_ARGUMENT;
    if (!element_) return RESULT_OK;
    const char* value = nullptr;
    const ResultCode rc = XmlGetAttribute(element_, name, &value);
    if (rc != RESULT_OK) return rc;
    AssignDecoded(out, value, CodePageOf(encoding_));
    return RESULT_OK;
}

const char* ConfigNode::GetAttributeRaw(const char* name, const char* defaultText) const {
    const char* value = nullptr;
    if (!element_ || XmlGetAttribute(element_, name, &value) != RESULT_OK || !value) {
        return defaultText;
    }
    return value;
}

int32_t ConfigNode::GetAttributeInt(const char* name, int32_t defaultValue) const {
    int32_t value = 0;
    return ScanDecimal(GetAttributeRaw(name, nullptr), &value) ? value : defaultValue;
}

int32_t ConfigNode::GetAttributeBool(const char* name, int32_t defaultValue) const {
    const char* value = GetAttributeRaw(name, nullptr);
    return value ? IsTrue(value) : defaultValue;
}

ResultCode ConfigNode::GetText(DualText* out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    if (!element_) return RESULT_OK;
    const char* text = nullptr;
    const ResultCode rc = XmlGetText(element_, &text);
    if (rc != RESULT_OK) return rc;
    if (text) {
        AssignDecoded(out, text, CodePageOf(encoding_));
        return RESULT_OK;
    }
    const char* key = LanguageKeyOf(language_);
    if (!key) return RESULT_OK;
    for (ConfigNode* child = FirstChild(); child; child = NextChild()) {
        const char* name = child->GetName();
        if (name && StrCompareA(name, key) == 0) child->GetText(out);
    }
    return RESULT_OK;
}

const char* ConfigNode::GetTextRaw(const char* defaultText) const {
    const char* text = nullptr;
    if (!element_ || XmlGetText(element_, &text) != RESULT_OK || !text) return defaultText;
    return text;
}

int32_t ConfigNode::GetTextInt(int32_t defaultValue) const {
    int32_t value = 0;
    return ScanDecimal(GetTextRaw(nullptr), &value) ? value : defaultValue;
}

int32_t ConfigNode::GetTextBool(int32_t defaultValue) const {
    const char* text = GetTextRaw(nullptr);
    return text ? IsTrue(text) : defaultValue;
}

void ConfigNode::SetAttribute(const char* name, const char* value) {
    if (element_ && name && value) XmlSetAttribute(element_, name, value);
}

const char* ConfigNode::GetName() const {
    const char* name = nullptr;
    if (!element_ || XmlGetName(element_, &name) != RESULT_OK) return nullptr;
    return name;
}

ConfigNode* ConfigNode::FindChild(const char* name) const {
    if (!name) return nullptr;
    for (uint32_t i = 0; i < childCount_; ++i) {
        const char* childName = children_[i]->GetName();
        if (childName && StrCompareA(childName, name) == 0) return children_[i];
    }
    return nullptr;
}

ConfigNode* ConfigNode::FirstChild() {
    cursor_ = 0;
    return childCount_ ? children_[0] : nullptr;
}

ConfigNode* ConfigNode::NextChild() {
    if (uint32_t(cursor_) < childCount_) ++cursor_;
    return uint32_t(cursor_) < childCount_ ? children_[cursor_] : nullptr;
}

ConfigNode* ConfigNode::LastChild() {
    if (!childCount_) {
        cursor_ = 0;
        return nullptr;
    }
    cursor_ = int32_t(childCount_ - 1);
    return children_[cursor_];
}

ConfigNode* ConfigNode::PrevChild() {
    if (cursor_ <= 0) return nullptr;
    --cursor_;
    return uint32_t(cursor_) < childCount_ ? children_[cursor_] : nullptr;
}
