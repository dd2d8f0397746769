// Text helpers: bounded copy, append and formatting into fixed buffers,
// null-safe compares, ASCII case folding, a re-entrant tokenizer, lengths, hex
// codecs, small scanners, a USB vendor/product id parser, look-ups in small id
// tables, code-page conversions and a wildcard matcher.
//
// Text comes in twins. An A form works on NUL-terminated 8-bit text (the
// system ANSI code page unless a function names one) and counts bytes; a W form
// works on NUL-terminated UTF-16 text (wchar_t) and counts UTF-16 units. A
// capacity always includes room for the terminating NUL. The W forms and the
// code-page conversions exist in the Windows build only; everything else is
// portable and byte-oriented.
//
// Case folding changes only the ASCII letters A-Z and a-z; every byte is
// handled as an unsigned value, so bytes 0x80 and above are never folded or
// taken for blanks.
//
// All functions are re-entrant, keep no state and throw nothing.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "common/base/result.h"

// ---------------------------------------------------------------------------
// Bounded text. Callers that must not act on cut text check the 1/0 result.

// Copies min(length of src, capacity - 1) bytes and a NUL. 1 when nothing was
// cut; 0 when the text was cut (dst then holds the cut text); 0 with dst
// untouched for a null dst or src or capacity 0.
int StrCopyA(char* dst, uint32_t capacity, const char* src);

// Appends text to the NUL-terminated text in dst. Null dst or text, or
// capacity 0: 0. An empty text: 1 with dst untouched (even when dst is full).
// dst already holding capacity or more bytes before a NUL: 0 with dst
// untouched (dst is never read past capacity). Otherwise appends as much of
// text as fits with a NUL: 1 when all of it fit, 0 when it was cut.
int StrAppendA(char* dst, uint32_t capacity, const char* text);

// printf-style formatting with the conventions of the Microsoft run-time
// library. In an 8-bit format %s and %c take 8-bit text, %S and %C take UTF-16
// (converted to the ANSI code page; UTF-8 in the native build, where wchar_t
// holds code points); %hs/%hc always take 8-bit and %ls/%lc/%ws/%wc always
// UTF-16 text. Conversions: s c C S d i u o x X p %, with the flags - + space
// 0 #, a width and a precision (either may be *), and the size prefixes hh h
// l ll I I32 I64 z. A null text prints "(null)"; %p prints the pointer as
// upper-case hex digits, 2 per byte of a pointer. Any other conversion (the
// floating-point ones, %n, an L prefix) fails the call: 0, with the text
// formatted up to that directive and a NUL, and no argument read past it.
//
// Null dst, format or argument list, capacity 0, or capacity above
// 0x7FFFFFFF: 0 with dst untouched. Otherwise writes at most capacity - 1
// bytes and always a NUL: 1 when the whole text fit, 0 when it was cut or
// held a conversion not listed here.
int StrFormatA(char* dst, uint32_t capacity, const char* format, ...);
int StrFormatVA(char* dst, uint32_t capacity, const char* format, va_list args);

// ---------------------------------------------------------------------------
// Compares. A null pointer counts as the empty text.

// Case-insensitive compare with the ASCII letters folded to lower case (as the
// run-time library's _stricmp, so "_" sorts before "A"): the difference of the
// first unequal pair of folded bytes as unsigned values (negative, 0, positive).
int StrCompareNoCaseA(const char* a, const char* b);
// Byte-wise compare of unsigned bytes: -1, 0 or 1.
int StrCompareA(const char* a, const char* b);

// Byte ranges; a null pointer or length 0 counts as empty. Both empty: 0;
// only the first empty: -1; only the second empty: 1; else the difference of
// the first unequal pair of unsigned bytes within min(n, m), else n - m.
int MemCompare(const void* p, uint32_t n, const void* q, uint32_t m);
// As MemCompare, where two bytes are equal when they are equal after ASCII
// upper-casing; the difference returned is that of the bytes as they are.
int MemCompareNoCase(const void* p, uint32_t n, const void* q, uint32_t m);

// ---------------------------------------------------------------------------
// Case, in place, on the first min(n, length) characters. Returns text; null
// text returns null; n 0 leaves the text unchanged.
char* StrToLowerA(char* text, uint32_t n);
char* StrToUpperA(char* text, uint32_t n);

// ---------------------------------------------------------------------------
// Tokens and lengths

// Re-entrant tokenizer over 8-bit text, like strtok_r. Pass the text on the
// first call and null afterwards; *cursor keeps the position. Leading
// delimiters are skipped; the delimiter that ends a token is overwritten with
// NUL and *cursor points past it; at the end of the text *cursor points to the
// NUL. Returns the token, or null when only delimiters were left, for a null
// cursor or delimiters, or for a null text with a null *cursor.
char* StrTokenize(char* text, const char* delimiters, char** cursor);

// Length in bytes; 0 for null.
uint32_t StrLengthA(const char* text);
// Length counted up to max (never reads past text[max - 1]); 0 for null.
uint32_t StrLengthBoundedA(const char* text, uint32_t max);

// ---------------------------------------------------------------------------
// Hex. Output digits are "0123456789ABCDEF"; input takes 0-9, a-f and A-F.

// Writes 2n digits and a NUL; out must hold 2n + 1 bytes. No null checks.
void HexEncodeUpper(const void* data, uint32_t n, char* out);
// As HexEncodeUpper after skipping the leading zero bytes (all zero, or n 0:
// an empty text). out must hold 2n + 1 bytes.
void HexEncodeUpperTrimmed(const void* data, uint32_t n, char* out);

// Hex digits with a NUL under the size-query rule; the size needed, 2n + 1,
// counts the NUL. No out: *size := 2n + 1, 0. *size below 2n + 1: *size :=
// 2n + 1, RESULT_BUFFER_TOO_SMALL, out untouched. Otherwise out holds the
// digits, *size := 2n + 1, 0. Null data, n 0, null size, or n too large for
// the size to fit 32 bits: RESULT_INVALID_ARGUMENT.
ResultCode HexEncodeA(const void* data, uint32_t n, char* out, uint32_t* size);

// Strict decoding of n digits (n -1: the whole NUL-terminated text). Departs
// from the size-query rule: null text, n 0 or below -1, or null count:
// RESULT_INVALID_ARGUMENT. n odd: RESULT_BAD_DATA (before any size query). No
// out: *count := n / 2, 0. *count below n / 2: *count := n / 2,
// RESULT_BUFFER_TOO_SMALL. Otherwise decodes pair by pair: a character that
// is not a hex digit (a NUL within the n included) stops with RESULT_BAD_DATA,
// the bytes written so far stay and *count holds their number; else *count :=
// n / 2, 0.
ResultCode HexDecodeA(const char* text, int32_t n, void* out, uint32_t* count);

// Decodes the NUL-terminated text two characters at a time, a character that
// is not a hex digit counting as 0; a last lone character becomes the high
// nibble of a last byte. out must hold (length + 1) / 2 bytes. Returns the
// bytes written. Never fails (a null text or out writes nothing, 0).
uint32_t HexDecodeLenient(const char* text, void* out);
// Value of the hex digit c (a byte or a UTF-16 unit); 0 for anything else.
uint32_t HexNibbleLenient(uint32_t c);
// Value of the hex digit c; 0xFFFFFFFF (low byte 0xFF) for anything else.
uint32_t HexDigitValue(uint32_t c);
// 1 when the first n characters are hex digits, or, for n -1, every character
// up to the NUL is (an empty text gives 1). 0 for a null text, n 0 or below
// -1, or any other character (a NUL within the first n included).
int HexIsValidA(const char* text, int32_t n);

// ---------------------------------------------------------------------------
// Scanners (no null checks unless said)

// The first character that is NUL or above 0x20 (bytes 0x80 and above stop
// the scan). A null text returns null.
const char* StrSkipBlanksA(const char* text);
// The first character of text that occurs in set, or null (an empty set never
// matches).
const char* StrFindAnyA(const char* text, const char* set);
// Characters before the first NUL, CR or LF.
uint32_t StrLineLengthA(const char* text);

// ---------------------------------------------------------------------------
// Device ids

// Finds "vid_XXXX" and, after it, "pid_XXXX" in a device path (any letter
// case; only its first 259 characters are looked at) and stores
// *id := (vid << 16) | pid, each 4 characters decoded leniently (so "vid_12zz"
// gives 0x1200). 1 on success; 0 with *id untouched for a null or empty path,
// a null id, or either marker missing or followed by fewer than 4 characters.
int StrParseVidPid(const char* path, uint32_t* id);

// ---------------------------------------------------------------------------
// Tables

// A row of an id table: a 32-bit id and its NUL-terminated text. A table ends
// at the first row whose text is empty.
struct IdTextRow {
    int32_t id;
    char text[32];
};
static_assert(sizeof(IdTextRow) == 36, "id table rows are 36 bytes");

// A row of a pair table. A table ends at the row (-1, -1).
struct IdPairRow {
    int32_t a;
    int32_t b;
};
static_assert(sizeof(IdPairRow) == 8, "pair table rows are two 32-bit values");

// The text of the first row with that id, or null (also for a null table).
const char* TableIdToText(int32_t id, const IdTextRow* table);
// The id of the first row whose text equals text byte for byte, or -1 (also
// for a null text or table).
int32_t TableTextToId(const char* text, const IdTextRow* table);
// b of the first row with that a, or -1 (also for a null table).
int32_t TablePairForward(int32_t a, const IdPairRow* table);
// a of the first row with that b, or -1 (also for a null table).
int32_t TablePairBackward(int32_t b, const IdPairRow* table);

// ---------------------------------------------------------------------------
// Copy-out

// BufCopyOutString of text and its length (a null text copies as empty): the
// size needed counts the NUL. RESULT_INVALID_ARGUMENT for a null size;
// RESULT_BUFFER_TOO_SMALL with *size := the size needed.
ResultCode StrCopyOut(const char* text, char* dst, uint32_t* size);

// ---------------------------------------------------------------------------
// Wildcards

// Matches text against pattern: * any run of characters (a run of stars
// counts as one), ? one character, [set] one character of the set ([^set]
// one not in it; x-y a range of either order; \ inside takes the next
// character literally, compared exactly even when folding; the set ends at ]
// or at the end of the pattern), \ takes the next pattern character literally
// (a last backslash stands for itself). foldCase non-zero compares the ASCII
// letters without regard to case. 1 on a match; 0 otherwise and for a null
// pattern or text. Time is bounded by pattern length x text length.
int StrWildcardMatch(const char* pattern, const char* text, int foldCase);
// The same over counted texts (NULs are ordinary characters there).
int StrWildcardMatchN(const char* pattern, uint32_t patternLength, const char* text,
                      uint32_t textLength, int foldCase);

#ifdef _WIN32
// ---------------------------------------------------------------------------
// UTF-16 twins (Windows only). Each behaves as its A form above, counting
// UTF-16 units.

int StrCopyW(wchar_t* dst, uint32_t capacity, const wchar_t* src);
int StrAppendW(wchar_t* dst, uint32_t capacity, const wchar_t* text);

// In a UTF-16 format %s and %c take UTF-16 text, %S and %C take 8-bit text in
// the ANSI code page; %hs/%hc always take 8-bit and %ls/%lc/%ws/%wc always
// UTF-16 text (so "%s\\%s" with two UTF-16 paths works as it does with the
// Microsoft run-time library). Otherwise as StrFormatA, counting units.
int StrFormatW(wchar_t* dst, uint32_t capacity, const wchar_t* format, ...);
int StrFormatVW(wchar_t* dst, uint32_t capacity, const wchar_t* format, va_list args);

// ASCII folding to lower case (as _wcsicmp); difference of the first unequal
// pair of folded units.
int StrCompareNoCaseW(const wchar_t* a, const wchar_t* b);
// Unit-wise compare (as wcscmp): the difference of the first unequal units.
int StrCompareW(const wchar_t* a, const wchar_t* b);

wchar_t* StrToLowerW(wchar_t* text, uint32_t n);
wchar_t* StrToUpperW(wchar_t* text, uint32_t n);

uint32_t StrLengthW(const wchar_t* text);
uint32_t StrLengthBoundedW(const wchar_t* text, uint32_t max);

// Size and capacity in UTF-16 units; the size needed, 2n + 1, counts the NUL.
ResultCode HexEncodeW(const void* data, uint32_t n, wchar_t* out, uint32_t* size);
ResultCode HexDecodeW(const wchar_t* text, int32_t n, void* out, uint32_t* count);
int HexIsValidW(const wchar_t* text, int32_t n);

const wchar_t* StrSkipBlanksW(const wchar_t* text); // null text: null
const wchar_t* StrFindAnyW(const wchar_t* text, const wchar_t* set);
uint32_t StrLineLengthW(const wchar_t* text);

// ---------------------------------------------------------------------------
// Conversions between the ANSI code page and UTF-16 (Windows only)

// ANSI text to UTF-16 (MultiByteToWideChar, the ANSI page, no flags); counts
// are UTF-16 units including the NUL. No wbuf: *count := the units needed, 0.
// With wbuf, *count is its capacity: *count := the units written, 0. A failed
// conversion returns the system's error number (122 when wbuf is too small, 87
// for a null text; never 0) and leaves *count unchanged, also in the size
// query. RESULT_INVALID_ARGUMENT for a null count.
ResultCode StrAnsiToWide(const char* text, wchar_t* wbuf, uint32_t* count);
// UTF-16 text to the ANSI page (WideCharToMultiByte, no flags, no default
// character); counts are bytes including the NUL. Codes as StrAnsiToWide.
ResultCode StrWideToAnsi(const wchar_t* wtext, char* buf, uint32_t* count);

// ---------------------------------------------------------------------------
// Named code pages (Windows only): 54936 "GB18030", 950 "CP950", 65001
// "UTF-8", and 0, the ANSI page, named by the empty text. Every other code
// page, 936 included, is refused.

// "" for 0, the name of a named page, or null for a code page that is not
// allowed.
const char* CodePageName(uint32_t codePage);

// UTF-16 text to a code page. Null or empty wtext, a page not allowed, a null
// size, or with out a *size that is negative as a signed number:
// RESULT_INVALID_ARGUMENT. No out: *size := the bytes needed with the NUL, 0.
// With out, *size is its capacity: *size := the bytes written with the NUL,
// 0; too small: *size := the bytes needed, RESULT_BUFFER_TOO_SMALL; any other
// failed conversion: *size := 0, RESULT_BAD_DATA. Text the page cannot hold is
// replaced as the system does with no flags, not refused.
ResultCode StrWideToCodePage(const wchar_t* wtext, uint32_t codePage, char* out, uint32_t* size);
// Text in a code page to UTF-16; the mirror image of StrWideToCodePage,
// counting UTF-16 units.
ResultCode StrCodePageToWide(const char* text, uint32_t codePage, wchar_t* wout, uint32_t* count);
// Text from one code page to another through UTF-16; sizes in bytes with the
// NUL. Null or empty text, a page not allowed, or a null size:
// RESULT_INVALID_ARGUMENT. from == to: BufCopyOut of the text with its NUL.
// Otherwise RESULT_OUT_OF_MEMORY when the temporary UTF-16 block cannot be
// had, else the codes of StrWideToCodePage for the last step.
ResultCode StrConvertCodePage(const char* text, uint32_t from, uint32_t to, char* out,
                              uint32_t* size);

// ---------------------------------------------------------------------------
// Allocating conversions (Windows only): the text in a new zero-filled block
// that the caller frees with MemFree.

// UTF-16 text to codePage (any page the system knows). 1 with *out a new
// block holding the text and a NUL; 0 with *out null for a null or empty text
// or a failed conversion.
int WideToMultiByteAlloc(const wchar_t* text, uint32_t codePage, char** out);
// Narrow text in codePage to UTF-16; results as WideToMultiByteAlloc.
int MultiByteToWideAlloc(const char* text, uint32_t codePage, wchar_t** out);
// ANSI text to a new UTF-16 block: the units written including the NUL (1 for
// an empty text); 0 with *out null when the conversion fails or text is null.
uint32_t AllocWideFromAnsi(const char* text, wchar_t** out);
// UTF-16 text to a new ANSI block: the bytes written including the NUL.
// Results as AllocWideFromAnsi.
uint32_t AllocAnsiFromWide(const wchar_t* text, char** out);
#endif // _WIN32
