// Documents: the condensing switch, loading, the declared encoding, creating,
// saving, printing and freeing.
#include "common/xml/xml.h"
#include "common/base/strings.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "common/base/core.h"
#include "common/xml/xml_internal.h"

namespace {

struct EncodingName {
    XmlEncoding code;
    const char* name;
};

// In the order XmlGetEncoding compares the names; "GB18030" keeps the letter
// case of the code-page names of the text helpers.
const EncodingName kEncodingNames[] = {
    {XML_ENCODING_UTF8, "utf-8"},
    {XML_ENCODING_GBK, "gbk"},
    {XML_ENCODING_GB2312, "gb2312"},
    {XML_ENCODING_GB18030, "GB18030"},
};

XmlEncoding EncodingCodeByName(const char* name) {
    for (const EncodingName& entry : kEncodingNames) {
        if (StrCompareNoCaseA(name, entry.name) == 0) return entry.code;
    }
    return XML_ENCODING_OTHER;
}

// The switch is process-wide and nothing is meant to parse without it; it is
// written only when it is off, so that parses on several threads only read it.
void EnsureCondensing() {
    if (!TiXmlBase::IsWhiteSpaceCondensed()) TiXmlBase::SetCondenseWhiteSpace(true);
}

// TinyXML's parser can step up to three bytes past the NUL that ends its text
// (a UTF-8 lead byte cut short by the NUL moves it by the whole sequence
// length) and goes on parsing whatever it finds there. So it never parses a
// caller's memory: every text is a private copy followed by this many zero
// bytes, the first of them its terminator.
constexpr uint32_t kZeroTail = 4;

// A heap block from MemAlloc, freed when it goes out of scope.
struct HeapBlockHolder {
    void* block = nullptr;
    ~HeapBlockHolder() { MemFree(&block); }
    char* chars() const { return static_cast<char*>(block); }
};

// An open stdio file, closed when it goes out of scope.
struct FileHolder {
    std::FILE* file = nullptr;
    ~FileHolder() {
        if (file) std::fclose(file);
    }
};

// Parses text, which is followed by kZeroTail zero bytes.
ResultCode ParseZeroTailed(const char* text, XmlHandle* document) {
    EnsureCondensing();
    try {
        std::unique_ptr<TiXmlDocument> parsed(new TiXmlDocument());
        parsed->Parse(text, nullptr, TIXML_ENCODING_UNKNOWN);
        if (parsed->Error()) return RESULT_XML_PARSE_FAILED;
        *document = XmlHandleOf(parsed.release());
        return RESULT_OK;
    } catch (...) {
        return XmlResultFromException();
    }
}

// What TinyXML's own file loader does before it parses: the text ends at its
// first NUL, and CR LF and a lone CR become LF. Everything after the new end
// is zeroed, so the zero tail holds. length bytes are in use.
void NormalizeLineBreaks(char* text, uint32_t length) {
    const char* read = text;
    const char* end = text + length;
    char* write = text;
    while (read < end && *read) {
        if (*read == '\r') {
            *write++ = '\n';
            ++read;
            if (read < end && *read == '\n') ++read;
        } else {
            *write++ = *read++;
        }
    }
    std::memset(write, 0, static_cast<size_t>(end - write));
}

} // namespace

ResultCode XmlResultFromException() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return RESULT_OUT_OF_MEMORY;
    } catch (const std::length_error&) {
        return RESULT_OUT_OF_MEMORY;
    } catch (...) {
        return RESULT_FAILED;
    }
}

const char* XmlEncodingNameByCode(XmlEncoding code) {
    for (const EncodingName& entry : kEncodingNames) {
        if (entry.code == code) return entry.name;
    }
    return nullptr;
}

ResultCode XmlSetCondenseWhiteSpace(int32_t flag) {
    TiXmlBase::SetCondenseWhiteSpace(flag == 1);
    return RESULT_OK;
}

ResultCode XmlGetCondenseWhiteSpace(int32_t* flag) {
    if (!flag) return RESULT_INVALID_ARGUMENT;
    *flag = TiXmlBase::IsWhiteSpaceCondensed() ? 1 : 0;
    return RESULT_OK;
}

ResultCode XmlLoadFile(const char* path, XmlHandle* document) {
    if (!document) return RESULT_INVALID_ARGUMENT;
    *document = nullptr;
    if (!path) return RESULT_INVALID_ARGUMENT;

    // Read as TinyXML's LoadFile reads (binary, whole file, line breaks
    // normalised), but into a block with the zero tail the parser needs.
    FileHolder in;
    in.file = std::fopen(path, "rb");
    if (!in.file) return RESULT_XML_PARSE_FAILED;
    if (std::fseek(in.file, 0, SEEK_END) != 0) return RESULT_XML_PARSE_FAILED;
    const long fileSize = std::ftell(in.file);
    if (fileSize <= 0 || std::fseek(in.file, 0, SEEK_SET) != 0) return RESULT_XML_PARSE_FAILED;
    if (static_cast<unsigned long>(fileSize) > UINT32_MAX - kZeroTail) return RESULT_OUT_OF_MEMORY;
    const uint32_t length = static_cast<uint32_t>(fileSize);

    HeapBlockHolder text;
    ResultCode rc = MemAlloc(&text.block, nullptr, length + kZeroTail);
    if (rc != RESULT_OK) return rc;
    if (std::fread(text.block, 1, length, in.file) != length) return RESULT_XML_PARSE_FAILED;
    NormalizeLineBreaks(text.chars(), length);
    return ParseZeroTailed(text.chars(), document);
}

ResultCode XmlLoadBuffer(const char* text, uint32_t size, XmlHandle* document) {
    if (!document) return RESULT_INVALID_ARGUMENT;
    *document = nullptr;
    if (!text) return RESULT_INVALID_ARGUMENT;

    // The text ends at its first NUL, or after size bytes; no byte past size
    // (or past the NUL, for size 0) is read.
    size_t length;
    if (size == 0) {
        length = std::strlen(text);
    } else {
        const void* nul = std::memchr(text, '\0', size);
        length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;
    }
    if (length > UINT32_MAX - kZeroTail) return RESULT_OUT_OF_MEMORY;

    HeapBlockHolder copy;
    ResultCode rc = MemAlloc(&copy.block, nullptr, static_cast<uint32_t>(length) + kZeroTail);
    if (rc != RESULT_OK) return rc;
    std::memcpy(copy.block, text, length);
    return ParseZeroTailed(copy.chars(), document);
}

ResultCode XmlGetEncoding(XmlHandle node, XmlEncoding* code) {
    if (!node || !code) return RESULT_INVALID_ARGUMENT;
    const TiXmlDocument* owner = XmlNodeOf(node)->GetDocument();
    if (!owner) return RESULT_INVALID_ARGUMENT;
    const TiXmlNode* first = owner->FirstChild();
    const TiXmlDeclaration* declaration = first ? first->ToDeclaration() : nullptr;
    if (!declaration) return RESULT_BAD_DATA;
    *code = EncodingCodeByName(declaration->Encoding());
    return RESULT_OK;
}

ResultCode XmlFreeDocument(XmlHandle document) {
    TiXmlDocument* doc = XmlDocumentOf(document);
    if (!doc) return RESULT_INVALID_ARGUMENT;
    delete doc;
    return RESULT_OK;
}

ResultCode XmlCreateDocument(XmlEncoding code, XmlHandle* document) {
    if (!document) return RESULT_INVALID_ARGUMENT;
    *document = nullptr;
    // A code without a name gets no encoding at all rather than a made-up one:
    // a script declaring another encoding passes XML_ENCODING_OTHER through
    // here, and reading the new document back must give it again.
    const char* name = XmlEncodingNameByCode(code);
    try {
        std::unique_ptr<TiXmlDocument> created(new TiXmlDocument());
        std::unique_ptr<TiXmlDeclaration> declaration(
            new TiXmlDeclaration("1.0", name ? name : "", ""));
        created->LinkEndChild(declaration.release());
        *document = XmlHandleOf(created.release());
        return RESULT_OK;
    } catch (...) {
        return XmlResultFromException();
    }
}

ResultCode XmlSaveFile(XmlHandle document, const char* path) {
    const TiXmlDocument* doc = XmlDocumentOf(document);
    if (!doc || !path) return RESULT_INVALID_ARGUMENT;
    // TinyXML's SaveFile(path) opens the file the same way but ignores what
    // fclose says, so a write that fails only when the buffer is flushed (a
    // full disk) would be reported as saved.
    std::FILE* out = std::fopen(path, "w");
    if (!out) return RESULT_FAILED;
    bool written;
    ResultCode rc = RESULT_OK;
    try {
        written = doc->SaveFile(out);
    } catch (...) {
        written = false;
        rc = XmlResultFromException();
    }
    const bool closed = std::fclose(out) == 0;
    if (rc != RESULT_OK) return rc;
    return written && closed ? RESULT_OK : RESULT_FAILED;
}

ResultCode XmlPrintToBuffer(XmlHandle document, char* buffer, uint32_t* size) {
    const TiXmlDocument* doc = XmlDocumentOf(document);
    if (!doc || !size) return RESULT_INVALID_ARGUMENT;
    try {
        TiXmlPrinter printer;
        printer.SetIndent("    ");
        printer.SetLineBreak("\n");
        doc->Accept(&printer);
        if (printer.Size() >= UINT32_MAX) return RESULT_BAD_LENGTH;
        // The copy-out helper writes the size it needs back even when the
        // buffer is too small; this function leaves *size alone then, so the
        // helper works on a local copy.
        uint32_t have = *size;
        ResultCode rc =
            BufCopyOutString(printer.CStr(), static_cast<uint32_t>(printer.Size()), buffer, &have);
        if (rc == RESULT_OK) *size = have;
        return rc;
    } catch (...) {
        return XmlResultFromException();
    }
}
