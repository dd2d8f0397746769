// The UTF-16 twins of the text helpers (the Windows build keeps UTF-16 text
// in wchar_t). The logic is shared with the 8-bit forms.
#include "common/base/strings.h"

#include "common/base/strings_internal.h"

using namespace strings_detail;

int StrCopyW(wchar_t* dst, uint32_t capacity, const wchar_t* src) {
    return Copy(dst, capacity, src);
}

int StrAppendW(wchar_t* dst, uint32_t capacity, const wchar_t* text) {
    return Append(dst, capacity, text);
}

int StrCompareNoCaseW(const wchar_t* a, const wchar_t* b) { return CompareNoCase(a, b); }
int StrCompareW(const wchar_t* a, const wchar_t* b) { return CompareDifference(a, b); }

wchar_t* StrToLowerW(wchar_t* text, uint32_t n) { return FoldCase(text, n, false); }
wchar_t* StrToUpperW(wchar_t* text, uint32_t n) { return FoldCase(text, n, true); }

uint32_t StrLengthW(const wchar_t* text) { return Length(text); }
uint32_t StrLengthBoundedW(const wchar_t* text, uint32_t max) { return LengthBounded(text, max); }

ResultCode HexEncodeW(const void* data, uint32_t n, wchar_t* out, uint32_t* size) {
    return HexEncode(data, n, out, size);
}

ResultCode HexDecodeW(const wchar_t* text, int32_t n, void* out, uint32_t* count) {
    return HexDecode(text, n, out, count);
}

int HexIsValidW(const wchar_t* text, int32_t n) { return HexIsValid(text, n); }

const wchar_t* StrSkipBlanksW(const wchar_t* text) { return SkipBlanks(text); }
const wchar_t* StrFindAnyW(const wchar_t* text, const wchar_t* set) { return FindAny(text, set); }
uint32_t StrLineLengthW(const wchar_t* text) { return LineLength(text); }
