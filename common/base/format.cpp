// The formatter behind StrFormatA/W: printf-style formats with the
// conventions of the Microsoft run-time library, where the width of %s and
// %c follows the width of the format. Neither the C99 stdio that mingw-w64
// links by default nor glibc follows those conventions, and the C99 and
// Microsoft truncation results differ, so the library formats by itself.
#include "common/base/strings.h"

#include <cstddef>
#include <type_traits>

#include "common/base/core.h"
#include "common/base/strings_internal.h"

namespace {

// Output into the caller's buffer: at most capacity - 1 units; anything
// beyond marks the text as cut.
template <class Ch> struct Sink {
    Ch* dst;
    uint32_t capacity;
    uint32_t pos = 0;
    bool cut = false;
    bool failed = false;

    bool Done() const { return cut || failed; }
    void Put(Ch c) {
        if (pos + 1 < capacity) {
            dst[pos++] = c;
        } else {
            cut = true;
        }
    }
    void PutN(const Ch* s, uint32_t n) {
        for (uint32_t i = 0; i < n && !cut; ++i)
            Put(s[i]);
    }
    void Pad(Ch c, uint32_t n) {
        for (uint32_t i = 0; i < n && !cut; ++i)
            Put(c);
    }
};

enum Size { kSizeDefault, kSizeChar, kSizeShort, kSizeLong, kSizeLongLong, kSizeInt32, kSizePtr };

struct Spec {
    bool left = false, plus = false, space = false, zero = false, alt = false;
    uint32_t width = 0;
    bool hasPrecision = false;
    uint32_t precision = 0;
    Size size = kSizeDefault;
    bool narrowPrefix = false; // h or hh: 8-bit text for s, c
    bool widePrefix = false;   // l or w: UTF-16 text for s, c
};

const uint32_t kMaxField = 0x7FFFFFFF;

// Converts text of the other width into the sink's width. Only the pairs
// that exist in this build are defined.
inline uint32_t ConvertText(const wchar_t* s, uint32_t n, char* out, uint32_t capacity) {
    return StrFmtNarrow(s, n, out, capacity);
}
#ifdef _WIN32
inline uint32_t ConvertText(const char* s, uint32_t n, wchar_t* out, uint32_t capacity) {
    return StrFmtWiden(s, n, out, capacity);
}
#endif

template <class Ch> void PutField(Sink<Ch>& out, const Spec& spec, const Ch* s, uint32_t n) {
    const uint32_t pad = spec.width > n ? spec.width - n : 0;
    if (!spec.left) out.Pad(static_cast<Ch>(' '), pad);
    out.PutN(s, n);
    if (spec.left) out.Pad(static_cast<Ch>(' '), pad);
}

template <class Ch, class Src> void PutText(Sink<Ch>& out, const Spec& spec, const Src* s) {
    static const char kNull[] = "(null)";
    uint32_t n = 0;
    if (!s) {
        // As the Microsoft run-time library does, in the sink's own width.
        Ch null[sizeof kNull];
        for (uint32_t i = 0; i < sizeof kNull; ++i)
            null[i] = static_cast<Ch>(kNull[i]);
        n = sizeof kNull - 1;
        if (spec.hasPrecision && spec.precision < n) n = spec.precision;
        PutField(out, spec, null, n);
        return;
    }
    // The precision bounds the argument's own units; the text is never read
    // past it.
    n = strings_detail::LengthBounded(s, spec.hasPrecision ? spec.precision : 0xFFFFFFFFu);
    if constexpr (std::is_same_v<Ch, Src>) {
        PutField(out, spec, s, n);
    } else {
        if (n == 0) {
            PutField(out, spec, static_cast<const Ch*>(nullptr), 0);
            return;
        }
        const uint32_t needed = ConvertText(s, n, static_cast<Ch*>(nullptr), 0);
        if (needed == 0) {
            out.failed = true;
            return;
        }
        Ch local[256];
        Ch* buf = local;
        if (needed > sizeof local / sizeof local[0]) {
            if (needed > 0x7FFFFFFFu / sizeof(Ch) ||
                MemAlloc(reinterpret_cast<void**>(&buf), nullptr,
                         static_cast<uint32_t>(needed * sizeof(Ch))) != RESULT_OK) {
                out.failed = true;
                return;
            }
        }
        const uint32_t got = ConvertText(s, n, buf, needed);
        if (got == 0) {
            out.failed = true;
        } else {
            PutField(out, spec, buf, got);
        }
        if (buf != local) MemFree(&buf);
    }
}

// One character of the other width, converted.
template <class Ch, class Src> void PutChar(Sink<Ch>& out, const Spec& spec, Src c) {
    Ch buf[8];
    const uint32_t got = ConvertText(&c, 1, buf, 8);
    if (got == 0) {
        out.failed = true;
        return;
    }
    PutField(out, spec, buf, got);
}

template <class Ch>
void PutInteger(Sink<Ch>& out, const Spec& spec, uint64_t magnitude, bool negative, bool isSigned,
                uint32_t base, bool upper) {
    const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[24];
    uint32_t nd = 0;
    for (uint64_t v = magnitude; v; v /= base)
        digits[nd++] = digitSet[v % base];
    // With a precision the digits are at least that many (none for 0 and
    // precision 0); without one a zero is one digit.
    uint32_t minDigits = spec.hasPrecision ? spec.precision : 1;
    char prefix[2];
    uint32_t np = 0;
    if (isSigned) {
        if (negative) {
            prefix[np++] = '-';
        } else if (spec.plus) {
            prefix[np++] = '+';
        } else if (spec.space) {
            prefix[np++] = ' ';
        }
    }
    if (spec.alt && magnitude != 0) {
        if (base == 16) {
            prefix[np++] = '0';
            prefix[np++] = upper ? 'X' : 'x';
        } else if (base == 8 && minDigits <= nd) {
            minDigits = nd + 1; // octal shows a leading 0
        }
    }
    if (spec.alt && base == 8 && magnitude == 0 && minDigits == 0) minDigits = 1;
    uint32_t zeros = minDigits > nd ? minDigits - nd : 0;
    uint32_t body = np + zeros + nd;
    if (spec.zero && !spec.left && !spec.hasPrecision && spec.width > body) {
        zeros += spec.width - body;
        body = spec.width;
    }
    const uint32_t pad = spec.width > body ? spec.width - body : 0;
    if (!spec.left) out.Pad(static_cast<Ch>(' '), pad);
    for (uint32_t i = 0; i < np; ++i)
        out.Put(static_cast<Ch>(prefix[i]));
    out.Pad(static_cast<Ch>('0'), zeros);
    while (nd && !out.cut)
        out.Put(static_cast<Ch>(digits[--nd]));
    if (spec.left) out.Pad(static_cast<Ch>(' '), pad);
}

// Reads the digits of a width or precision; the value is held to kMaxField.
template <class Ch> uint32_t ReadNumber(const Ch*& f) {
    uint64_t v = 0;
    while (*f >= '0' && *f <= '9') {
        v = v * 10 + static_cast<uint32_t>(*f - '0');
        if (v > kMaxField) v = kMaxField;
        ++f;
    }
    return static_cast<uint32_t>(v);
}

int64_t ReadSigned(va_list* ap, Size size) {
    switch (size) {
    case kSizeChar:
        return static_cast<signed char>(va_arg(*ap, int));
    case kSizeShort:
        return static_cast<short>(va_arg(*ap, int));
    case kSizeLong:
        return va_arg(*ap, long);
    case kSizeLongLong:
        return va_arg(*ap, long long);
    case kSizePtr:
        return va_arg(*ap, ptrdiff_t);
    default:
        return va_arg(*ap, int);
    }
}

uint64_t ReadUnsigned(va_list* ap, Size size) {
    switch (size) {
    case kSizeChar:
        return static_cast<unsigned char>(va_arg(*ap, unsigned int));
    case kSizeShort:
        return static_cast<unsigned short>(va_arg(*ap, unsigned int));
    case kSizeLong:
        return va_arg(*ap, unsigned long);
    case kSizeLongLong:
        return va_arg(*ap, unsigned long long);
    case kSizePtr:
        return va_arg(*ap, size_t);
    default:
        return va_arg(*ap, unsigned int);
    }
}

template <class Ch> void FormatInto(Sink<Ch>& out, const Ch* f, va_list* ap) {
    constexpr bool kWideFormat = std::is_same_v<Ch, wchar_t>;
    while (*f && !out.Done()) {
        if (*f != '%') {
            out.Put(*f++);
            continue;
        }
        const Ch* start = f++;
        Spec spec;
        for (;; ++f) {
            if (*f == '-') {
                spec.left = true;
            } else if (*f == '+') {
                spec.plus = true;
            } else if (*f == ' ') {
                spec.space = true;
            } else if (*f == '0') {
                spec.zero = true;
            } else if (*f == '#') {
                spec.alt = true;
            } else {
                break;
            }
        }
        if (*f == '*') {
            ++f;
            const int w = va_arg(*ap, int);
            if (w < 0) {
                spec.left = true;
                spec.width = w == INT32_MIN ? kMaxField : static_cast<uint32_t>(-w);
            } else {
                spec.width = static_cast<uint32_t>(w);
            }
        } else {
            spec.width = ReadNumber(f);
        }
        if (*f == '.') {
            ++f;
            spec.hasPrecision = true;
            if (*f == '*') {
                ++f;
                const int p = va_arg(*ap, int);
                // A negative precision counts as none.
                if (p < 0) {
                    spec.hasPrecision = false;
                } else {
                    spec.precision = static_cast<uint32_t>(p);
                }
            } else {
                spec.precision = ReadNumber(f);
            }
        }
        if (*f == 'h') {
            ++f;
            spec.narrowPrefix = true;
            spec.size = kSizeShort;
            if (*f == 'h') {
                ++f;
                spec.size = kSizeChar;
            }
        } else if (*f == 'l') {
            ++f;
            spec.widePrefix = true;
            spec.size = kSizeLong;
            if (*f == 'l') {
                ++f;
                spec.size = kSizeLongLong;
            }
        } else if (*f == 'w') {
            ++f;
            spec.widePrefix = true;
        } else if (*f == 'I') {
            if (f[1] == '6' && f[2] == '4') {
                f += 3;
                spec.size = kSizeLongLong;
            } else if (f[1] == '3' && f[2] == '2') {
                f += 3;
                spec.size = kSizeInt32;
            } else {
                ++f;
                spec.size = kSizePtr;
            }
        } else if (*f == 'z') {
            ++f;
            spec.size = kSizePtr;
        }

        const Ch conv = *f;
        if (!conv) {
            // The format ends inside a directive: print what is there.
            while (start != f)
                out.Put(*start++);
            break;
        }
        ++f;
        switch (conv) {
        case 's':
        case 'S': {
            // Lower case takes the format's own width, upper case the other;
            // an h or l/w prefix names the width outright.
            bool wide = (conv == 's') == kWideFormat;
            if (spec.narrowPrefix) wide = false;
            if (spec.widePrefix) wide = true;
            if (wide) {
                PutText(out, spec, va_arg(*ap, const wchar_t*));
            } else {
                PutText(out, spec, va_arg(*ap, const char*));
            }
            break;
        }
        case 'c':
        case 'C': {
            bool wide = (conv == 'c') == kWideFormat;
            if (spec.narrowPrefix) wide = false;
            if (spec.widePrefix) wide = true;
            const int value = va_arg(*ap, int);
            Spec one = spec;
            one.hasPrecision = false;
            if (wide == kWideFormat) {
                const Ch c = static_cast<Ch>(value);
                PutField(out, one, &c, 1); // a NUL is printed as one character too
            } else {
                PutChar(out, one,
                        static_cast<std::conditional_t<kWideFormat, char, wchar_t>>(value));
            }
            break;
        }
        case 'd':
        case 'i': {
            const int64_t v = ReadSigned(ap, spec.size);
            const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            PutInteger(out, spec, mag, v < 0, true, 10, false);
            break;
        }
        case 'u':
            PutInteger(out, spec, ReadUnsigned(ap, spec.size), false, false, 10, false);
            break;
        case 'o':
            PutInteger(out, spec, ReadUnsigned(ap, spec.size), false, false, 8, false);
            break;
        case 'x':
        case 'X':
            PutInteger(out, spec, ReadUnsigned(ap, spec.size), false, false, 16, conv == 'X');
            break;
        case 'p': {
            // Upper-case digits, two per byte of a pointer.
            Spec p = spec;
            p.hasPrecision = true;
            p.precision = 2 * sizeof(void*);
            p.alt = false;
            const uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(*ap, void*));
            PutInteger(out, p, v, false, false, 16, true);
            break;
        }
        case '%':
            out.Put(static_cast<Ch>('%'));
            break;
        default:
            // A conversion not known here (the floating-point ones, %n, which
            // would write through the argument list, or a typing error)
            // takes an argument of a size the formatter cannot know; going on
            // would read every later argument from the wrong place. The call
            // fails with the text up to the directive.
            out.failed = true;
            break;
        }
    }
}

template <class T> bool IsNullArgs(T args) {
    if constexpr (std::is_pointer_v<T>) {
        return args == nullptr;
    } else {
        return false; // an argument list held by value cannot be null
    }
}

template <class Ch> int FormatV(Ch* dst, uint32_t capacity, const Ch* format, va_list args) {
    if (!dst || !format || IsNullArgs(args) || capacity == 0 || capacity > 0x7FFFFFFFu) return 0;
    Sink<Ch> out{dst, capacity};
    va_list ap;
    va_copy(ap, args);
    FormatInto(out, format, &ap);
    va_end(ap);
    dst[out.pos] = 0;
    return out.Done() ? 0 : 1;
}

} // namespace

int StrFormatVA(char* dst, uint32_t capacity, const char* format, va_list args) {
    return FormatV(dst, capacity, format, args);
}

int StrFormatA(char* dst, uint32_t capacity, const char* format, ...) {
    if (!dst || !format || capacity == 0 || capacity > 0x7FFFFFFFu) return 0;
    va_list args;
    va_start(args, format);
    const int r = FormatV(dst, capacity, format, args);
    va_end(args);
    return r;
}

#ifdef _WIN32
int StrFormatVW(wchar_t* dst, uint32_t capacity, const wchar_t* format, va_list args) {
    return FormatV(dst, capacity, format, args);
}

int StrFormatW(wchar_t* dst, uint32_t capacity, const wchar_t* format, ...) {
    if (!dst || !format || capacity == 0 || capacity > 0x7FFFFFFFu) return 0;
    va_list args;
    va_start(args, format);
    const int r = FormatV(dst, capacity, format, args);
    va_end(args);
    return r;
}
#else
// The native build has no ANSI code page; wide text (code points in a 32-bit
// wchar_t) is written as UTF-8, and what is not a character becomes '?'.
uint32_t StrFmtNarrow(const wchar_t* text, uint32_t n, char* out, uint32_t capacity) {
    auto bytes = [](uint32_t c) -> uint32_t {
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0; // not a character
        return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    };
    uint32_t needed = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t b = bytes(static_cast<uint32_t>(text[i]));
        needed += b ? b : 1;
    }
    if (!out) return needed;
    if (capacity < needed) return 0;
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t c = static_cast<uint32_t>(text[i]);
        switch (bytes(c)) {
        case 0:
            out[k++] = '?';
            break;
        case 1:
            out[k++] = static_cast<char>(c);
            break;
        case 2:
            out[k++] = static_cast<char>(0xC0 | (c >> 6));
            out[k++] = static_cast<char>(0x80 | (c & 0x3F));
            break;
        case 3:
            out[k++] = static_cast<char>(0xE0 | (c >> 12));
            out[k++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[k++] = static_cast<char>(0x80 | (c & 0x3F));
            break;
        default:
            out[k++] = static_cast<char>(0xF0 | (c >> 18));
            out[k++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out[k++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[k++] = static_cast<char>(0x80 | (c & 0x3F));
            break;
        }
    }
    return k;
}
#endif
