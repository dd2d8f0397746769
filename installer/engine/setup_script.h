// SetupScript: the install script. Loads the XML file, picks the texts of the
// program's language, defines the path macros, replaces every "$(name)"
// reference in the whole text by the named value, parses the result again, and
// answers two kinds of questions: the value of a name, and the configuration
// node of a top-level element of the expanded script.
//
// Calling order: LoadFile (or LoadBuffer), InitPathMacros with the package
// folder, ExpandMacros; then GetValue, GetInt, GetBool and FindConfigNode.
// Strings that come from the script's documents are borrowed and stay valid
// until Clear (or the next load). The script has no lock: it is loaded and
// expanded on one thread and only read afterwards.
//
// Values share one flat name space: the children of SetupInfo and
// CustomInfo, the keys of CustomString and ActionDescString (the text of
// their child of the script's language: "zh_cn" for language 0, "zh_tw" for
// 2, "en_us" for every other), the path macros and "language". They are held
// as bytes in the document's encoding in two value stores: the raw store (as
// written, plus the path macros) and the resolved store (after expansion).
#pragma once

#include <cstdint>

#include "common/base/result.h"
#include "common/base/sysinfo.h"
#include "common/xml/xml.h"
#include "installer/engine/dual_text.h"
#include "installer/engine/ref_counted.h"

class ConfigNode;

// A value store: an XML document whose top-level elements are the entries
// (the element's name is the value's name, its text the value).
class ValueStore {
public:
    ValueStore() = default;
    ~ValueStore() { Free(); }
    ValueStore(const ValueStore&) = delete;
    ValueStore& operator=(const ValueStore&) = delete;

    // A new, empty store declaring encoding (any earlier content is freed).
    // The XML layer's code.
    ResultCode Create(XmlEncoding encoding);
    void Free();
    // The store's document, or null before Create.
    XmlHandle GetDocument() const { return document_; }

private:
    XmlHandle document_ = nullptr;
};

// Expansion limits. A text that has not settled after this many passes (a
// macro that refers to itself, directly or through others) fails with
// RESULT_BAD_DATA.
constexpr uint32_t SCRIPT_MAX_EXPANSION_PASSES = 32;
// A macro name holds at most this many bytes; a longer one counts as undefined.
constexpr uint32_t SCRIPT_MAX_MACRO_NAME = 127;
// The expanded text, with its NUL, may grow to this many times the file's size
// (but always to SCRIPT_MIN_EXPANSION_CAP bytes); past that the expansion fails
// with RESULT_BUFFER_TOO_SMALL.
constexpr uint32_t SCRIPT_EXPANSION_FACTOR = 64;
constexpr uint32_t SCRIPT_MIN_EXPANSION_CAP = 1u << 20;
// At most this many child elements of Config; with more, FindConfigNode finds
// nothing.
constexpr uint32_t SCRIPT_MAX_CONFIG_CHILDREN = 128;

class SetupScript : public RefCountedObject {
public:
    // The empty script: encoding -1, the system's language.
    SetupScript();
    ~SetupScript() override;

    // Clear, then the whole file (ANSI path) without a leading byte-order
    // mark (EF BB BF, or else FE FF), then Parse. 0; FileReadAllA's code
    // (RESULT_OPEN_FAILED, RESULT_OUT_OF_MEMORY, ...); or Parse's. After a
    // failed parse the script is empty again.
    ResultCode LoadFile(const char* path);
    // As LoadFile with a UTF-16 path (FileReadAllW), so that a folder whose
    // name the ANSI code page cannot hold still works.
    ResultCode LoadFileW(const wchar_t* path);
    // Clear, then a copy of length bytes (no byte-order mark removed), then
    // Parse. RESULT_INVALID_ARGUMENT for null bytes; otherwise as LoadFile.
    ResultCode LoadBuffer(const void* bytes, uint32_t length);

    // Defines the path macros (pf32, pf, pf64, sys32, sys, sys64, win,
    // userappdata, commonappdata, usercommon, userprograms, commonprograms,
    // srcroot, userdesktop, commondesktop, srcexe, language) in both stores,
    // each in the document's code page. packageFolder (ANSI, ending with a
    // backslash) becomes srcroot. On 64-bit Windows the program-files and
    // system folders are asked for with the file-system redirection off, and
    // it is switched back on every path. 1 when every macro was defined; 0 for
    // a null or empty folder, a folder that cannot be had, or a store that
    // cannot be written (the macros defined before stay).
    virtual int InitPathMacros(const char* packageFolder);
    // The same with the package folder in UTF-16 (the ANSI form above is
    // converted and handed here); srcroot then holds the folder exactly, also
    // where the ANSI code page cannot.
    int InitPathMacrosW(const wchar_t* packageFolder);

    // Expands the raw text into the expanded document and fills the resolved
    // store. Collects the raw document's values into the raw store (a later
    // duplicate, and a script value over a path macro of its name, win), then
    // replaces "$(" name ")" left to right in passes over the raw bytes
    // (comments and every language's texts included) with the value from the
    // raw store, escaped for XML (AppendXmlEscaped); a value that holds macros
    // is expanded by the next pass. A pass that finds no "$(" is parsed.
    // RESULT_BAD_DATA for no loaded text, "$(" without ")", an undefined or
    // over-long name, or a text not settled after SCRIPT_MAX_EXPANSION_PASSES
    // passes; RESULT_BUFFER_TOO_SMALL when the text would outgrow the cap;
    // RESULT_OUT_OF_MEMORY; RESULT_XML_PARSE_FAILED and the XML layer's codes
    // for the expanded text. On failure there is no expanded document.
    ResultCode ExpandMacros();

    // *out := the resolved value decoded from the document's code page (UTF-16
    // master copy, UTF-8 third form; an empty value gives the empty text); 0.
    // RESULT_NOT_FOUND with out unchanged; RESULT_INVALID_ARGUMENT for null.
    ResultCode GetValue(const char* name, DualText* out) const;
    // The resolved value read with "%d"; defaultValue when absent or not a
    // number.
    int32_t GetInt(const char* name, int32_t defaultValue) const;
    // 1 when the resolved value is exactly "true", 0 for other text,
    // defaultValue when absent.
    int32_t GetBool(const char* name, int32_t defaultValue) const;

    // A new ConfigNode (no parent) over the first child of the expanded
    // document's Config whose element name equals elementName (when given)
    // and whose "name" attribute equals nameValue (when given; a child without
    // one does not match). The caller deletes it. Null without an expanded
    // document, when nothing matches, when Config has more than
    // SCRIPT_MAX_CONFIG_CHILDREN children, or when the node tree cannot be
    // built whole.
    ConfigNode* FindConfigNode(const char* elementName, const char* nameValue) const;

    // Takes language as the script's language, writes "language" into both
    // stores and expands again, taking the texts of the new language from the
    // raw document. ExpandMacros's result.
    ResultCode SetLanguage(LanguageIndex language);
    // CodePageOf the raw document's declared encoding (0 without one).
    uint32_t GetDocumentCodePage() const;
    // Frees the text, both documents and both stores; encoding -1; the
    // system's language again.
    void Clear();

    // Walks document's Config as the load does and writes each value into
    // store, replacing the first entry of its name or appending: a later
    // occurrence overwrites an earlier one, and the script's value overwrites
    // an existing entry (such as a path macro). Stops at the first failed
    // write and returns its code. 0 when either is null; the XML layer's
    // RESULT_INVALID_ARGUMENT when there is no Config.
    ResultCode CollectValues(XmlHandle document, XmlHandle store) const;
    // The language child's name for the script's values: "zh_cn" (0), "zh_tw"
    // (2), "en_us" (every other language).
    const char* LanguageKey() const;
    // utf-8 65001; gbk, gb18030 and gb2312 936; anything else 0 (ANSI).
    static uint32_t CodePageOf(XmlEncoding encoding);

    // Write into the raw document itself, as a top-level element beside
    // Config (replacing one of that name). No look-up reads such elements, so
    // they do not change the values. SetString takes UTF-16 text, stored in
    // the document's code page; SetUInt writes "%u", SetBool "true" or
    // "false". RESULT_INVALID_ARGUMENT without a raw document or name;
    // RESULT_BAD_DATA when the text cannot be given in the code page; the
    // XML layer's codes.
    ResultCode SetString(const char* name, const wchar_t* text);
    ResultCode SetUInt(const char* name, uint32_t value);
    ResultCode SetBool(const char* name, int32_t value);
    // *out := the text of the script's language of the CustomString key name,
    // from the expanded document, decoded as GetValue does. RESULT_NOT_FOUND
    // (out unchanged) without an expanded document or such a text.
    ResultCode GetLocalizedText(const char* name, DualText* out) const;

    // Entries of a store (or any document used as one). FindValueEntry: *text
    // := the text of the first top-level element called name ("" when it has
    // none); RESULT_NOT_FOUND when there is none; RESULT_INVALID_ARGUMENT for
    // null arguments. SetValueEntry: replaces that element's text (null counts
    // as "") or appends a new element; the XML layer's codes.
    static ResultCode FindValueEntry(XmlHandle store, const char* name, const char** text);
    static ResultCode SetValueEntry(XmlHandle store, const char* name, const char* text);

    XmlEncoding GetEncoding() const { return encoding_; }
    LanguageIndex GetLanguage() const { return language_; }
    XmlHandle GetRawDocument() const { return rawDocument_; }
    XmlHandle GetExpandedDocument() const { return expandedDocument_; }
    XmlHandle GetRawStore() const { return rawStore_.GetDocument(); }
    XmlHandle GetResolvedStore() const { return resolvedStore_.GetDocument(); }

protected:
    // Parses the text into the raw document, which must declare its encoding
    // (RESULT_BAD_DATA otherwise), makes both stores and appends the values to
    // the raw store (the first of a duplicate name is found until the
    // expansion). Stops at the first failed append.
    ResultCode Parse();
    // Writes value's encoded form (in the document's code page) as name into
    // the raw store and then the resolved store.
    ResultCode DefineValue(const char* name, const DualText& value);
    // Takes over the reader's block of size bytes and a NUL as the script's
    // text (a leading byte-order mark removed), then Parse.
    ResultCode TakeFileText(void* block, uint32_t size);

private:
    char* fileBuffer_ = nullptr; // NUL-terminated
    uint32_t fileSize_ = 0;      // without the NUL
    XmlHandle rawDocument_ = nullptr;
    XmlHandle expandedDocument_ = nullptr;
    ValueStore rawStore_;
    ValueStore resolvedStore_;
    XmlEncoding encoding_ = XML_ENCODING_OTHER;
    LanguageIndex language_ = 0;
};

// out := the shell folder csidl (or-ed with CSIDL_FLAG_CREATE and
// CSIDL_FLAG_DONT_UNEXPAND; the default, not the redirected, folder) with its
// third form in codePage. 0; the failing HRESULT of SHGetFolderPathW (out
// unchanged); 0xFFFFFFFF (-1) when the path cannot be given in codePage (out
// emptied). RESULT_INVALID_ARGUMENT for a null out.
ResultCode GetShellFolder(int csidl, uint32_t codePage, DualText* out);
// Replaces *text by its parent folder with a trailing backslash (one trailing
// backslash of the text is dropped first): C:\Users\Public\Desktop gives
// C:\Users\Public\. 1 when done; 0 (text unchanged) for a null or empty text,
// one whose ANSI form has 260 bytes or more, or one without a backslash. The
// text keeps its code page.
int GetAllUsersFolder(DualText* text);
// *out := a new block holding value escaped for XML text and attributes:
// '"' &quot;, '\'' &apos;, '<' &lt;, '>' &gt;, '&' &amp; unless it begins one
// of "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" (then it is kept). *out stays
// null for a null value or when memory runs out. The caller frees it with
// MemFree.
void AppendXmlEscaped(const char* value, char** out);
