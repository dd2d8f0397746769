// DualText: the installer's text value.
//
// The UTF-16 text is the master copy; two narrow copies are kept in step with
// it: one in the system ANSI code page and one in a chosen code page (UTF-8
// unless another is chosen). Either all three forms are null (the empty value)
// or all three exist and hold the same text, so any form can be handed out at
// any time. Every change rebuilds both narrow copies; when a rebuild fails the
// value keeps what it held before the change. No change reports an error: a
// conversion that fails changes nothing.
//
// Each form is a separate zero-filled heap block owned by the value; copies
// are deep. A value has no lock and belongs to one thread at a time.
//
// The allocating converters between UTF-16 and narrow text that the narrow
// twins of the installer's system helpers use (WideToMultiByteAlloc,
// AllocWideFromAnsi and their mirrors) are the library's, declared in
// common/base/strings.h, which this header includes.
#pragma once

#include <cstdint>
#include <string>

#include "common/base/strings.h"

// Code pages the installer names (the Windows numbers).
constexpr uint32_t CODE_PAGE_ANSI = 0; // CP_ACP, the system ANSI code page
constexpr uint32_t CODE_PAGE_GBK = 936;
constexpr uint32_t CODE_PAGE_UTF8 = 65001; // CP_UTF8

class DualText {
public:
    // The empty value, code page 65001.
    DualText();
    // The text converted from sourceCodePage; the third form in targetCodePage.
    DualText(const char* text, uint32_t sourceCodePage, uint32_t targetCodePage);
    // The text; the third form in targetCodePage.
    explicit DualText(const wchar_t* text, uint32_t targetCodePage = CODE_PAGE_UTF8);
    // The number written with "%d"; code page 65001.
    explicit DualText(int32_t number);
    // A deep copy with the other's code page.
    DualText(const DualText& other);
    DualText(DualText&& other) noexcept;
    DualText& operator=(const DualText& other); // Assign
    DualText& operator=(DualText&& other) noexcept;
    ~DualText(); // Free

    // The empty value without freeing anything (for fresh storage).
    void Init();
    // Frees the three forms: the empty value, code page 65001.
    void Free();
    // Free when freeForms is non-zero, Init otherwise.
    void Reset(int freeForms);

    // The assignments replace the whole value, so assigning an empty text (or
    // one that cannot be converted) gives the empty value. The text may be
    // (part of) one of this value's own forms. The narrow text is in the ANSI
    // code page; the target becomes 65001.
    void AssignNarrow(const char* text);
    void AssignWide(const wchar_t* text);
    // A copy of other, with its code page.
    void Assign(const DualText& other);

    // Appends; a null or empty text changes nothing. The narrow forms take
    // ANSI text. AppendNarrow and AppendWide make the target code page 65001;
    // Append makes it the other's.
    void AppendNarrow(const char* text);
    void AppendWide(const wchar_t* text);
    void Append(const DualText& other);
    // The core of the narrow appends and constructors: text is converted from
    // sourceCodePage; the third form is rebuilt in targetCodePage, which then
    // becomes the value's code page. A failed conversion changes nothing.
    void AppendInCodePage(const char* text, uint32_t sourceCodePage, uint32_t targetCodePage);
    // The core of the UTF-16 appends and constructors.
    void AppendWideCore(const wchar_t* text, uint32_t targetCodePage);
    // AppendWideCore with the other's text and code page.
    void AppendKeepCodePage(const DualText& other);

    // Rebuilds the third form in codePage. 1 when done or already so; 0 for
    // the empty value or a failed conversion (the value unchanged).
    int SetCodePage(uint32_t codePage);

    // Replaces every occurrence of find (exact, unit by unit, left to right;
    // inserted text is not searched again) and rebuilds the narrow forms in
    // the current code page. A null or empty find, or the empty value: nothing.
    // A null replacement counts as empty, so the occurrences are removed; an
    // empty result is the empty value.
    void ReplaceAll(const wchar_t* find, const wchar_t* replacement);
    // The same with ANSI arguments. A find that is null, empty or cannot be
    // converted does nothing; a null or empty replacement removes.
    void ReplaceAllNarrow(const char* find, const char* replacement);
    // ReplaceAll with the UTF-16 forms (the "$[name]" placeholders of the
    // action descriptions).
    void Replace(const DualText& placeholder, const DualText& value);

    // The UTF-16 form, or an empty text; never null.
    const wchar_t* GetWide() const;
    // The narrow forms, or "" for the empty value; never null.
    const char* GetAnsi() const;
    const char* GetEncoded() const;
    // The forms as held: null for the empty value.
    const wchar_t* WideForm() const { return wide_; }
    const char* AnsiForm() const { return ansi_; }
    const char* EncodedForm() const { return encoded_; }
    // The code page of the third form.
    uint32_t GetCodePage() const { return codePage_; }
    bool IsEmpty() const { return wide_ == nullptr; }
    // UTF-16 units of the text without its NUL.
    uint32_t GetLength() const;

private:
    // Installs head + tail as the new master copy with both narrow forms, the
    // third in targetCodePage. An empty result frees the value. False when a
    // narrow form cannot be built; the value then stays as it was.
    bool Rebuild(const wchar_t* head, uint32_t headLength, const wchar_t* tail, uint32_t tailLength,
                 uint32_t targetCodePage);

    char* ansi_;
    wchar_t* wide_;
    char* encoded_;
    uint32_t codePage_;
};

// Replaces every occurrence of find in text, continuing after each inserted
// replacement. An empty find changes nothing. May throw std::bad_alloc.
void ReplaceAllInWString(std::wstring& text, const std::wstring& find,
                         const std::wstring& replacement);
