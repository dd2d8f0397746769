// XML document API: load, query, build, print and save XML documents.
//
// The library's only door to TinyXML. Documents and elements are opaque
// XmlHandles; strings go in and come out as the bytes the document holds, in
// the encoding its declaration names (XmlGetEncoding), and are never converted.
//
// Ownership: a document comes from XmlLoadBuffer, XmlLoadFile or
// XmlCreateDocument and is released only with XmlFreeDocument, which frees the
// whole tree. Element handles (XmlGetChildElements, XmlFindChild,
// XmlAddElement) and every returned string are borrowed from their document:
// a string lives until its node changes (XmlSetText, XmlSetAttribute) or the
// document is freed.
//
// Every function returns 0 on success. A null pointer that a function needs
// gives RESULT_INVALID_ARGUMENT; so does a node of the wrong kind given to a
// function that needs an element or a document. Outputs are written only on
// success unless a comment says otherwise. No function throws.
//
// No locks: a document and what is borrowed from it belong to one thread at a
// time.
#pragma once

#include <cstdint>

#include "common/base/result.h"

// A TinyXML node: a document, an element or, from XmlFindChild, any other
// kind of child (text, comment, declaration).
typedef void* XmlHandle;

// The encoding named by a document's XML declaration.
typedef int32_t XmlEncoding;
enum : XmlEncoding {
    XML_ENCODING_OTHER = -1,  // any other name, an empty one, or none
    XML_ENCODING_UTF8 = 0,    // "utf-8"
    XML_ENCODING_GBK = 1,     // "gbk"
    XML_ENCODING_GB18030 = 2, // "GB18030"
    XML_ENCODING_GB2312 = 3,  // "gb2312"
};

// The name XmlCreateDocument writes for code: "utf-8", "gbk", "GB18030" or
// "gb2312"; null for a code without a name (XML_ENCODING_OTHER and any code
// outside 0 to 3). The text is static.
const char* XmlEncodingNameByCode(XmlEncoding code);

// One attribute as XmlGetAttributes lists it; both strings are borrowed.
struct XmlAttributePair {
    const char* name;
    const char* value;
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(XmlAttributePair) == 8, "XmlAttributePair is two 32-bit pointers");
#endif

// ---------------------------------------------------------------------------
// White-space condensing

// Sets TinyXML's process-wide condensing switch: on when flag is exactly 1,
// off for any other value. Returns 0. Every load turns condensing back on
// before it parses, so documents are always parsed with it on: texts come back
// trimmed with inner runs of white space collapsed to one blank.
ResultCode XmlSetCondenseWhiteSpace(int32_t flag);
// *flag := 1 when the switch is on, else 0.
ResultCode XmlGetCondenseWhiteSpace(int32_t* flag);

// ---------------------------------------------------------------------------
// Documents

// *document := a new document parsed from the file at path (an 8-bit path in
// the ANSI code page on Windows). The file is read whole in binary; CR LF and
// a lone CR become LF and the text ends at its first NUL, as in TinyXML's own
// file loader, which detects the encoding itself. *document is cleared first
// and stays null on failure. RESULT_XML_PARSE_FAILED when the file cannot be
// opened or read, is empty or does not parse; RESULT_OUT_OF_MEMORY.
ResultCode XmlLoadFile(const char* path, XmlHandle* document);

// *document := a new document parsed from text. size 0: text is
// NUL-terminated. size > 0: at most size bytes are read, and the text ends at
// its first NUL or after size bytes. The parser works on a private copy and
// detects the encoding itself. *document is cleared first and stays null on
// failure. RESULT_XML_PARSE_FAILED when TinyXML reports an error (an empty
// text included); RESULT_OUT_OF_MEMORY.
ResultCode XmlLoadBuffer(const char* text, uint32_t size, XmlHandle* document);

// *code := the XmlEncoding of the declaration of the document that node
// belongs to (node may be the document itself or any node in it). The
// declaration's encoding text is compared ignoring ASCII letter case with
// "utf-8", "gbk", "gb2312" and "gb18030"; any other text, an empty one or no
// encoding gives XML_ENCODING_OTHER. RESULT_BAD_DATA when the document is
// empty or its first child is not an XML declaration; RESULT_INVALID_ARGUMENT
// also for a node that belongs to no document. *code is untouched on failure.
ResultCode XmlGetEncoding(XmlHandle node, XmlEncoding* code);

// Frees the document and its whole tree; every handle and string borrowed
// from it becomes invalid. RESULT_INVALID_ARGUMENT for null or a node that is
// not a document (nothing freed).
ResultCode XmlFreeDocument(XmlHandle document);

// *document := a new document holding only a declaration with version "1.0",
// the name of code as its encoding (XmlEncodingNameByCode) and no standalone
// text. A code without a name writes a declaration without an encoding, which
// XmlGetEncoding reads back as XML_ENCODING_OTHER. *document is cleared first
// and stays null on failure. RESULT_OUT_OF_MEMORY (nothing is left allocated).
ResultCode XmlCreateDocument(XmlEncoding code, XmlHandle* document);

// Writes the document to the file at path (TinyXML's own layout, in text
// mode: line breaks become CR LF on Windows). The file is rewritten in place,
// so after a failure it may hold part of the document.
// RESULT_INVALID_ARGUMENT for a node that is not a document; RESULT_FAILED
// when the file cannot be opened, written or closed (a write that fails only
// when the file is closed included); RESULT_OUT_OF_MEMORY.
ResultCode XmlSaveFile(XmlHandle document, const char* path);

// The document printed as text, indented by four blanks per level, with "\n"
// line breaks; the size counts the terminating NUL (printed length + 1).
// Departs from the size-query rule on a small buffer:
//   buffer null: *size := length + 1; 0.
//   *size < length + 1: RESULT_BUFFER_TOO_SMALL; *size and the buffer are
//     left as they were.
//   otherwise: the text and its NUL are copied; *size := length + 1; 0.
// RESULT_INVALID_ARGUMENT for a null size or a node that is not a document;
// RESULT_OUT_OF_MEMORY.
ResultCode XmlPrintToBuffer(XmlHandle document, char* buffer, uint32_t* size);

// ---------------------------------------------------------------------------
// Search and read

// The element children of a document or an element, in document order (text,
// comments and other kinds are skipped); a node of another kind has none.
// Departs from the size-query rule on a small array:
//   elements null: *count := the number of element children; 0.
//   *count < that number: RESULT_BUFFER_TOO_SMALL; *count and the array are
//     left as they were (ask for the count with a null array first).
//   otherwise: the handles are stored; *count := the number stored; 0.
ResultCode XmlGetChildElements(XmlHandle node, XmlHandle* elements, uint32_t* count);

// *child := the first child of node, of any kind, whose value equals name byte
// for byte (an element's name, a text's or a comment's text), or null when
// there is none; 0 in both cases.
ResultCode XmlFindChild(XmlHandle node, const char* name, XmlHandle* child);

// *name := the element's name.
ResultCode XmlGetName(XmlHandle element, const char** name);

// *text := the text of the element's first child when that child is a text
// node (CDATA included), else null; 0 in both cases.
ResultCode XmlGetText(XmlHandle element, const char** text);

// The element's attributes in their order in the element, with the same
// departure from the size-query rule as XmlGetChildElements (the count is
// left as it was on RESULT_BUFFER_TOO_SMALL).
ResultCode XmlGetAttributes(XmlHandle element, XmlAttributePair* pairs, uint32_t* count);

// *value := the value of the attribute called name (exact case).
// RESULT_ATTRIBUTE_NOT_FOUND with *value null when there is none.
ResultCode XmlGetAttribute(XmlHandle element, const char* name, const char** value);

// ---------------------------------------------------------------------------
// Build. On RESULT_OUT_OF_MEMORY the tree is left as it was.

// Appends a new element called name as the last child of parent (a document
// or an element); with text (may be null) the element gets one text child
// holding it. *element := the new element when element is not null.
// RESULT_INVALID_ARGUMENT for a parent of another kind; RESULT_OUT_OF_MEMORY.
ResultCode XmlAddElement(XmlHandle parent, const char* name, const char* text, XmlHandle* element);

// Sets the element's text so that XmlGetText reads it back: a first child
// that is a text node gets text as its value; otherwise a new text node
// holding text becomes the first child (a child element or a comment in first
// place is left as it is). RESULT_OUT_OF_MEMORY.
ResultCode XmlSetText(XmlHandle element, const char* text);

// Adds the attribute, or replaces the value of the attribute of that name.
// RESULT_INVALID_ARGUMENT also for an empty name (no attribute may have one);
// RESULT_OUT_OF_MEMORY.
ResultCode XmlSetAttribute(XmlHandle element, const char* name, const char* value);
