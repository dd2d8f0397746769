// Private to the XML module: handle conversions and the mapping of the
// exceptions TinyXML's strings can throw.
#pragma once

#include <tinyxml.h>

#include "common/base/result.h"
#include "common/xml/xml.h"

// A handle is always a TiXmlNode*, whatever the node's kind: convert through
// TiXmlNode so that the pointer value never depends on the derived class.
inline TiXmlNode* XmlNodeOf(XmlHandle handle) { return static_cast<TiXmlNode*>(handle); }
inline XmlHandle XmlHandleOf(TiXmlNode* node) { return static_cast<void*>(node); }

inline TiXmlElement* XmlElementOf(XmlHandle handle) {
    return handle ? XmlNodeOf(handle)->ToElement() : nullptr;
}
inline TiXmlDocument* XmlDocumentOf(XmlHandle handle) {
    return handle ? XmlNodeOf(handle)->ToDocument() : nullptr;
}

// The result for the exception being handled; call only inside a catch block.
// TinyXML allocates with new and its strings (std::string, or its own
// TiXmlString in the Windows build), so what reaches us is an allocation
// failure (bad_alloc, or length_error for a std::string too long).
ResultCode XmlResultFromException() noexcept;
