// DualText.
#include "installer/engine/dual_text.h"

#include <windows.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "common/base/core.h"
#include "common/base/strings.h"

namespace {

// Longest text (in units) whose block size still fits 32 bits.
constexpr uint32_t kMaxUnits = 0x3FFFFFFEu;

uint32_t WideLength(const wchar_t* text) { return text ? StrLengthW(text) : 0; }

} // namespace

// ---------------------------------------------------------------------------
// Text helpers

void ReplaceAllInWString(std::wstring& text, const std::wstring& find,
                         const std::wstring& replacement) {
    if (find.empty()) return;
    std::wstring::size_type at = text.find(find, 0);
    while (at != std::wstring::npos) {
        text.replace(at, find.size(), replacement);
        // Inserted text is never searched again.
        at = text.find(find, at + replacement.size());
    }
}

// ---------------------------------------------------------------------------
// DualText

DualText::DualText() { Init(); }

DualText::DualText(const char* text, uint32_t sourceCodePage, uint32_t targetCodePage) {
    Init();
    AppendInCodePage(text, sourceCodePage, targetCodePage);
}

DualText::DualText(const wchar_t* text, uint32_t targetCodePage) {
    Init();
    AppendWideCore(text, targetCodePage);
}

DualText::DualText(int32_t number) {
    Init();
    char digits[16];
    StrFormatA(digits, sizeof(digits), "%d", number);
    AppendInCodePage(digits, CODE_PAGE_ANSI, CODE_PAGE_UTF8);
}

DualText::DualText(const DualText& other) {
    Init();
    AppendKeepCodePage(other);
}

DualText::DualText(DualText&& other) noexcept
    : ansi_(other.ansi_), wide_(other.wide_), encoded_(other.encoded_), codePage_(other.codePage_) {
    other.Init();
}

DualText& DualText::operator=(const DualText& other) {
    Assign(other);
    return *this;
}

DualText& DualText::operator=(DualText&& other) noexcept {
    if (this != &other) {
        Free();
        ansi_ = other.ansi_;
        wide_ = other.wide_;
        encoded_ = other.encoded_;
        codePage_ = other.codePage_;
        other.Init();
    }
    return *this;
}

DualText::~DualText() { Free(); }

void DualText::Init() {
    ansi_ = nullptr;
    wide_ = nullptr;
    encoded_ = nullptr;
    codePage_ = CODE_PAGE_UTF8;
}

void DualText::Free() {
    MemFree(&ansi_);
    MemFree(&wide_);
    MemFree(&encoded_);
    codePage_ = CODE_PAGE_UTF8;
}

void DualText::Reset(int freeForms) {
    if (freeForms) {
        Free();
    } else {
        Init();
    }
}

bool DualText::Rebuild(const wchar_t* head, uint32_t headLength, const wchar_t* tail,
                       uint32_t tailLength, uint32_t targetCodePage) {
    if (headLength > kMaxUnits || tailLength > kMaxUnits - headLength) return false;
    const uint32_t total = headLength + tailLength;
    if (total == 0) {
        Free();
        return true;
    }
    wchar_t* wide = nullptr;
    if (MemAlloc(reinterpret_cast<void**>(&wide), nullptr, 2 * (total + 1)) != RESULT_OK) {
        return false;
    }
    if (headLength) std::memcpy(wide, head, 2 * headLength);
    if (tailLength) std::memcpy(wide + headLength, tail, 2 * tailLength);

    // Both narrow forms are built before anything of the old value is freed,
    // so a failed conversion leaves the value as it was.
    char* ansi = nullptr;
    char* encoded = nullptr;
    if (!WideToMultiByteAlloc(wide, CODE_PAGE_ANSI, &ansi) ||
        !WideToMultiByteAlloc(wide, targetCodePage, &encoded)) {
        MemFree(&ansi);
        MemFree(&wide);
        return false;
    }
    Free();
    ansi_ = ansi;
    wide_ = wide;
    encoded_ = encoded;
    codePage_ = targetCodePage;
    return true;
}

void DualText::AssignNarrow(const char* text) {
    // Converted into a copy first: text may be one of this value's own forms.
    wchar_t* converted = nullptr;
    MultiByteToWideAlloc(text, CODE_PAGE_ANSI, &converted);
    AssignWide(converted);
    MemFree(&converted);
}

void DualText::AssignWide(const wchar_t* text) {
    // Rebuild copies text before it frees the old forms, so text may point
    // into this value; a text that cannot be converted still gives the empty
    // value.
    if (!Rebuild(nullptr, 0, text, WideLength(text), CODE_PAGE_UTF8)) Free();
}

void DualText::Assign(const DualText& other) {
    if (this == &other) return;
    Free();
    AppendKeepCodePage(other);
}

void DualText::AppendNarrow(const char* text) {
    AppendInCodePage(text, CODE_PAGE_ANSI, CODE_PAGE_UTF8);
}

void DualText::AppendWide(const wchar_t* text) { AppendWideCore(text, CODE_PAGE_UTF8); }

void DualText::Append(const DualText& other) { AppendKeepCodePage(other); }

void DualText::AppendInCodePage(const char* text, uint32_t sourceCodePage,
                                uint32_t targetCodePage) {
    if (!text || !*text) return;
    wchar_t* converted = nullptr;
    if (!MultiByteToWideAlloc(text, sourceCodePage, &converted)) return;
    AppendWideCore(converted, targetCodePage);
    MemFree(&converted);
}

void DualText::AppendWideCore(const wchar_t* text, uint32_t targetCodePage) {
    const uint32_t length = WideLength(text);
    if (length == 0) return;
    // Rebuild copies both parts before it frees the old forms, so appending
    // the value's own text is safe.
    Rebuild(wide_, GetLength(), text, length, targetCodePage);
}

void DualText::AppendKeepCodePage(const DualText& other) {
    AppendWideCore(other.wide_, other.codePage_);
}

int DualText::SetCodePage(uint32_t codePage) {
    if (!wide_) return 0;
    if (codePage == codePage_) return 1;
    char* encoded = nullptr;
    if (!WideToMultiByteAlloc(wide_, codePage, &encoded)) return 0;
    MemFree(&encoded_);
    encoded_ = encoded;
    codePage_ = codePage;
    return 1;
}

void DualText::ReplaceAll(const wchar_t* find, const wchar_t* replacement) {
    if (!find || !*find || !wide_) return;
    // The standard string may run out of memory; the value then stays as it
    // was rather than an exception leaving the installer's flat code.
    try {
        std::wstring text(wide_);
        ReplaceAllInWString(text, find, replacement ? replacement : L"");
        Rebuild(text.c_str(), uint32_t(text.size()), nullptr, 0, codePage_);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
}

void DualText::ReplaceAllNarrow(const char* find, const char* replacement) {
    wchar_t* wideFind = nullptr;
    if (!MultiByteToWideAlloc(find, CODE_PAGE_ANSI, &wideFind)) return;
    wchar_t* wideReplacement = nullptr;
    if (replacement && *replacement &&
        !MultiByteToWideAlloc(replacement, CODE_PAGE_ANSI, &wideReplacement)) {
        MemFree(&wideFind);
        return;
    }
    // An empty replacement removes the occurrences.
    ReplaceAll(wideFind, wideReplacement ? wideReplacement : L"");
    MemFree(&wideReplacement);
    MemFree(&wideFind);
}

void DualText::Replace(const DualText& placeholder, const DualText& value) {
    ReplaceAll(placeholder.GetWide(), value.GetWide());
}

const wchar_t* DualText::GetWide() const { return wide_ ? wide_ : L""; }
const char* DualText::GetAnsi() const { return ansi_ ? ansi_ : ""; }
const char* DualText::GetEncoded() const { return encoded_ ? encoded_ : ""; }
uint32_t DualText::GetLength() const { return WideLength(wide_); }
