// ConfigNode: a tree of objects over one element of the expanded install
// script and all its descendants, with readers for attributes and texts that
// decode the document's encoding and pick the program's language, and a child
// cursor.
//
// A node borrows its element from the document and owns its children; the
// whole subtree is built by the constructor and deleted by the destructor.
// Every text read from a node (the Raw readers, GetName) is borrowed from the
// document and lives as long as it does. A node belongs to one thread at a
// time; its cursor belongs to it, so two iterations over one node must not
// interleave.
#pragma once

#include <cstdint>

#include "common/base/result.h"
#include "common/base/sysinfo.h"
#include "common/xml/xml.h"
#include "installer/engine/dual_text.h"
#include "installer/engine/ref_counted.h"

class ConfigNode : public RefCountedObject {
public:
    // Builds the node and its whole subtree (the children share encoding and
    // language). A subtree that cannot be built whole (a child node, or the
    // list of children, cannot be allocated) leaves the node without children
    // and GetBuildResult() at RESULT_OUT_OF_MEMORY, so that a partial tree is
    // never taken for the whole. When the element's children cannot be listed
    // the node has none. element may be null (a node without an element
    // answers every reader with its default).
    ConfigNode(XmlHandle element, XmlEncoding encoding, LanguageIndex language, ConfigNode* parent);
    ~ConfigNode() override;

    // A new node over element, or null with the reason: RESULT_OUT_OF_MEMORY
    // when the node or any part of its subtree cannot be allocated. The caller
    // deletes *out. RESULT_INVALID_ARGUMENT for a null out.
    static ResultCode Create(XmlHandle element, XmlEncoding encoding, LanguageIndex language,
                             ConfigNode* parent, ConfigNode** out);

    // 0 when the subtree was built whole, else RESULT_OUT_OF_MEMORY.
    ResultCode GetBuildResult() const { return buildResult_; }

    // *out := the attribute's value decoded from the document's code page
    // (UTF-16 master copy, UTF-8 third form); 0. The XML layer's code with out
    // unchanged on failure: RESULT_ATTRIBUTE_NOT_FOUND when it is absent.
    // A node without an element: 0 with out unchanged. RESULT_INVALID_ARGUMENT
    // for a null out.
    ResultCode GetAttribute(const char* name, DualText* out) const;
    // The value read with "%d" (so "12ab" gives 12); defaultValue when the
    // attribute cannot be read or does not start with a number.
    int32_t GetAttributeInt(const char* name, int32_t defaultValue) const;
    // 1 when the value is "true" in any letter case, 0 for any other text,
    // defaultValue when the attribute cannot be read.
    int32_t GetAttributeBool(const char* name, int32_t defaultValue) const;
    // The value as the document holds it (borrowed), or defaultText.
    const char* GetAttributeRaw(const char* name, const char* defaultText) const;

    // *out := the element's own text, decoded as GetAttribute does. Without
    // own text, the text of the child named by the node's language ("zh_cn"
    // for 0, 3 and values above 11, "en_us" for 1, "zh_tw" for 2, none for 4
    // to 11); when several children have that name the last one decides. 0
    // also when nothing was found (out then unchanged), or the XML layer's
    // error. Moves the child cursor.
    ResultCode GetText(DualText* out);
    // As the attribute readers, applied to the element's own text.
    int32_t GetTextInt(int32_t defaultValue) const;
    int32_t GetTextBool(int32_t defaultValue) const;
    const char* GetTextRaw(const char* defaultText) const;

    // Sets the attribute on the element when name and value are given.
    void SetAttribute(const char* name, const char* value);
    // The element's name (borrowed), or null.
    const char* GetName() const;

    // The first child whose element name equals name exactly, or null. The
    // cursor is not moved.
    ConfigNode* FindChild(const char* name) const;
    // Iteration; each gives a child or null and moves the cursor.
    ConfigNode* FirstChild();
    ConfigNode* NextChild();
    ConfigNode* LastChild();
    ConfigNode* PrevChild();

    ConfigNode* GetParent() const { return parent_; }
    uint32_t GetChildCount() const { return childCount_; }
    LanguageIndex GetLanguage() const { return language_; }
    XmlEncoding GetEncoding() const { return encoding_; }
    XmlHandle GetElement() const { return element_; }

    // The code page of an encoding: utf-8 65001; gbk, gb18030 and gb2312 936;
    // anything else 0 (the system ANSI code page).
    static uint32_t CodePageOf(XmlEncoding encoding);
    // The language child's name for node texts, or null (indexes 4 to 11).
    static const char* LanguageKeyOf(LanguageIndex language);

private:
    void FreeChildren();

    XmlHandle element_;
    XmlEncoding encoding_;
    LanguageIndex language_;
    ConfigNode* parent_;
    ConfigNode** children_;
    uint32_t childCount_;
    int32_t cursor_;
    ResultCode buildResult_;
};

// Reads text with "%d" as the installer's number readers do: 1 and *value when
// it starts with a number (after blanks, with an optional sign), else 0.
int ScanDecimal(const char* text, int32_t* value);
