// Elements: searching and reading the tree, and building it.
#include "common/xml/xml.h"

#include <cstring>
#include <memory>

#include "common/xml/xml_internal.h"

namespace {

// The size query of the two lists, which departs from the library's rule: a
// count that is too small is refused and left as it was, since callers ask
// for the count with a null array first. RESULT_OK means: the count alone
// was asked for and is stored (no array), or the array holds all items.
ResultCode ListSizeQuery(uint32_t items, bool haveArray, uint32_t* count) {
    if (!haveArray) {
        *count = items;
        return RESULT_OK;
    }
    return *count < items ? RESULT_BUFFER_TOO_SMALL : RESULT_OK;
}

// Undoes a failed TinyXML SetAttribute of a new name. TinyXML links the new
// attribute before it stores the name and the value, so an allocation
// failure can leave it linked, named or not. An empty name is never stored
// (the parser refuses it, XmlSetAttribute too), so after clearing the name
// of the added attribute "" finds it and only it. Clearing a name and
// finding "" allocate nothing, so this cannot fail in turn.
void DropAddedAttribute(TiXmlElement* element, const TiXmlAttribute* lastBefore) {
    TiXmlAttribute* added = element->LastAttribute();
    if (!added || added == lastBefore) return; // the attribute itself was never made
    added->SetName("");
    element->RemoveAttribute("");
}

} // namespace

// ---------------------------------------------------------------------------
// Search and read

ResultCode XmlGetChildElements(XmlHandle node, XmlHandle* elements, uint32_t* count) {
    if (!node || !count) return RESULT_INVALID_ARGUMENT;
    TiXmlNode* parent = XmlNodeOf(node);
    uint32_t items = 0;
    for (TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement())
        ++items;
    ResultCode rc = ListSizeQuery(items, elements != nullptr, count);
    if (rc != RESULT_OK || !elements) return rc;

    uint32_t stored = 0;
    for (TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement())
        elements[stored++] = XmlHandleOf(e);
    *count = stored;
    return RESULT_OK;
}

ResultCode XmlFindChild(XmlHandle node, const char* name, XmlHandle* child) {
    if (!node || !name || !child) return RESULT_INVALID_ARGUMENT;
    *child = XmlHandleOf(XmlNodeOf(node)->FirstChild(name));
    return RESULT_OK;
}

ResultCode XmlGetName(XmlHandle element, const char** name) {
    const TiXmlElement* e = XmlElementOf(element);
    if (!e || !name) return RESULT_INVALID_ARGUMENT;
    *name = e->Value();
    return RESULT_OK;
}

ResultCode XmlGetText(XmlHandle element, const char** text) {
    const TiXmlElement* e = XmlElementOf(element);
    if (!e || !text) return RESULT_INVALID_ARGUMENT;
    const TiXmlNode* first = e->FirstChild();
    const TiXmlText* firstText = first ? first->ToText() : nullptr;
    *text = firstText ? firstText->Value() : nullptr;
    return RESULT_OK;
}

ResultCode XmlGetAttributes(XmlHandle element, XmlAttributePair* pairs, uint32_t* count) {
    const TiXmlElement* e = XmlElementOf(element);
    if (!e || !count) return RESULT_INVALID_ARGUMENT;
    uint32_t items = 0;
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
        ++items;
    ResultCode rc = ListSizeQuery(items, pairs != nullptr, count);
    if (rc != RESULT_OK || !pairs) return rc;

    uint32_t stored = 0;
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
        pairs[stored].name = a->Name();
        pairs[stored].value = a->Value();
        ++stored;
    }
    *count = stored;
    return RESULT_OK;
}

ResultCode XmlGetAttribute(XmlHandle element, const char* name, const char** value) {
    const TiXmlElement* e = XmlElementOf(element);
    if (!e || !name || !value) return RESULT_INVALID_ARGUMENT;
    *value = e->Attribute(name);
    return *value ? RESULT_OK : RESULT_ATTRIBUTE_NOT_FOUND;
}

// ---------------------------------------------------------------------------
// Build

ResultCode XmlAddElement(XmlHandle parent, const char* name, const char* text, XmlHandle* element) {
    TiXmlNode* p = parent ? XmlNodeOf(parent) : nullptr;
    if (!p || !(p->ToElement() || p->ToDocument()) || !name) return RESULT_INVALID_ARGUMENT;
    try {
        // The element is complete before it is linked: a failure frees it and
        // leaves the parent as it was.
        std::unique_ptr<TiXmlElement> created(new TiXmlElement(name));
        if (text) {
            std::unique_ptr<TiXmlText> textNode(new TiXmlText(text));
            created->LinkEndChild(textNode.release());
        }
        TiXmlElement* linked = created.get();
        p->LinkEndChild(created.release());
        if (element) *element = XmlHandleOf(linked);
        return RESULT_OK;
    } catch (...) {
        return XmlResultFromException();
    }
}

ResultCode XmlSetText(XmlHandle element, const char* text) {
    TiXmlElement* e = XmlElementOf(element);
    if (!e || !text) return RESULT_INVALID_ARGUMENT;
    try {
        TiXmlNode* first = e->FirstChild();
        if (first && first->ToText()) {
            first->SetValue(text); // a string assignment that fails keeps the old text
            return RESULT_OK;
        }
        if (!first) {
            std::unique_ptr<TiXmlText> textNode(new TiXmlText(text));
            e->LinkEndChild(textNode.release());
            return RESULT_OK;
        }
        // Another kind of node comes first: the text goes in front of it, so
        // that XmlGetText reads it, and that node keeps its name or text.
        // TinyXML inserts a copy of the node it is given; copying an empty
        // text allocates only the node, so the text is set after linking and
        // the node unlinked again if that fails.
        const TiXmlText empty("");
        TiXmlNode* inserted = e->InsertBeforeChild(first, empty);
        if (!inserted) return RESULT_OUT_OF_MEMORY;
        try {
            inserted->SetValue(text);
        } catch (...) {
            e->RemoveChild(inserted);
            throw;
        }
        return RESULT_OK;
    } catch (...) {
        return XmlResultFromException();
    }
}

ResultCode XmlSetAttribute(XmlHandle element, const char* name, const char* value) {
    TiXmlElement* e = XmlElementOf(element);
    // TinyXML asserts, and so ends the process, when an element that has an
    // attribute with an empty name gets another new attribute; such a name
    // also prints as text that no parser reads back.
    if (!e || !name || !value || !*name) return RESULT_INVALID_ARGUMENT;
    try {
        for (TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
            if (std::strcmp(a->Name(), name) == 0) {
                a->SetValue(value); // a string assignment that fails keeps the old value
                return RESULT_OK;
            }
        }
        const TiXmlAttribute* lastBefore = e->LastAttribute();
        try {
            e->SetAttribute(name, value);
        } catch (...) {
            DropAddedAttribute(e, lastBefore);
            throw;
        }
        return RESULT_OK;
    } catch (...) {
        return XmlResultFromException();
    }
}
