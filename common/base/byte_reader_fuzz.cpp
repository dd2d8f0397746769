// Drives the byte reader with a program of reads taken from the input and
// checks every step against a model of two offsets: a read succeeds exactly
// when the bytes are there, returns the bytes at the model's position, and a
// refused read moves nothing. Input: a one-byte program length P, P operation
// bytes, then the data the reader works on.
#include <cstdint>
#include <cstring>

#include "common/base/byte_reader.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

struct Model {
    const uint8_t* base;
    size_t front; // bytes taken from the front
    size_t back;  // bytes taken from the back
    size_t size;
    size_t Left() const { return size - front - back; }
};

uint64_t LoadLe(const uint8_t* p, size_t w) {
    uint64_t v = 0;
    for (size_t i = 0; i < w; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}
uint64_t LoadBe(const uint8_t* p, size_t w) {
    uint64_t v = 0;
    for (size_t i = 0; i < w; ++i)
        v = (v << 8) | p[i];
    return v;
}

void CheckSame(const ByteReader& r, const Model& m) {
    Check(r.Remaining() == m.Left());
    Check(r.Data() == m.base + m.front);
    Check(r.AtEnd() == (m.Left() == 0));
}

// Runs ops on a reader over m's bytes.
void Run(ByteReader* r, Model m, const uint8_t* ops, size_t opCount, int depth) {
    for (size_t i = 0; i < opCount; ++i) {
        const uint8_t op = ops[i];
        const size_t count = op >> 4; // a small count for the sized operations
        const size_t left = m.Left();
        switch (op & 0x0F) {
        case 0: {
            uint8_t v = 0;
            const bool ok = r->ReadU8(&v);
            Check(ok == (left >= 1));
            if (ok) Check(v == m.base[m.front++]);
            break;
        }
        case 1:
        case 2:
        case 3: {
            const size_t w = size_t{2} << ((op & 0x0F) - 1); // 2, 4, 8
            uint64_t v = 0;
            bool ok = false;
            if (w == 2) {
                uint16_t x = 0;
                ok = (op & 0x80) ? r->ReadU16Be(&x) : r->ReadU16Le(&x);
                v = x;
            } else if (w == 4) {
                uint32_t x = 0;
                ok = (op & 0x80) ? r->ReadU32Be(&x) : r->ReadU32Le(&x);
                v = x;
            } else {
                ok = (op & 0x80) ? r->ReadU64Be(&v) : r->ReadU64Le(&v);
            }
            Check(ok == (left >= w));
            if (ok) {
                const uint8_t* p = m.base + m.front;
                Check(v == ((op & 0x80) ? LoadBe(p, w) : LoadLe(p, w)));
                m.front += w;
            }
            break;
        }
        case 4: {
            uint8_t v = 0;
            const bool ok = r->ReadBackU8(&v);
            Check(ok == (left >= 1));
            if (ok) Check(v == m.base[m.size - ++m.back]);
            break;
        }
        case 5: {
            uint32_t v = 0;
            const bool ok = r->ReadBackU32Le(&v);
            Check(ok == (left >= 4));
            if (ok) {
                m.back += 4;
                Check(v == LoadLe(m.base + m.size - m.back, 4));
            }
            break;
        }
        case 6: {
            const bool ok = r->Skip(count);
            Check(ok == (left >= count));
            if (ok) m.front += count;
            break;
        }
        case 7: {
            const bool ok = r->SkipBack(count);
            Check(ok == (left >= count));
            if (ok) m.back += count;
            break;
        }
        case 8: {
            const uint8_t* p = nullptr;
            const bool ok = r->ReadBytes(count, &p);
            Check(ok == (left >= count));
            if (ok) {
                Check(p == m.base + m.front);
                m.front += count;
            }
            break;
        }
        case 9: {
            const uint8_t* p = nullptr;
            const bool ok = r->ReadBackBytes(count, &p);
            Check(ok == (left >= count));
            if (ok) {
                m.back += count;
                Check(p == m.base + m.size - m.back);
            }
            break;
        }
        case 10: {
            uint8_t out[16];
            std::memset(out, 0xA5, sizeof(out));
            const bool ok = r->CopyBytes(out, count);
            Check(ok == (left >= count));
            if (ok) {
                Check(std::memcmp(out, m.base + m.front, count) == 0);
                m.front += count;
            }
            for (size_t k = ok ? count : 0; k < sizeof(out); ++k)
                Check(out[k] == 0xA5);
            break;
        }
        case 11:
        case 12: {
            // A child over the next (or last) count bytes runs the next count
            // operations, which the parent then skips (each operation runs
            // once, so a long program stays fast); whatever the child does,
            // it never sees past its part.
            ByteReader child;
            const bool front = (op & 0x0F) == 11;
            const bool ok = front ? r->ReadChild(count, &child) : r->ReadBackChild(count, &child);
            Check(ok == (left >= count));
            if (!ok) break;
            const size_t start = front ? m.front : m.size - m.back - count;
            if (front) {
                m.front += count;
            } else {
                m.back += count;
            }
            CheckSame(*r, m);
            const size_t childOps = count < opCount - i - 1 ? count : opCount - i - 1;
            if (depth < 4) {
                Model cm{m.base + start, 0, 0, count};
                Run(&child, cm, ops + i + 1, childOps, depth + 1);
            }
            i += childOps;
            break;
        }
        default: {
            uint8_t v = 0;
            const bool ok = r->PeekU8(&v);
            Check(ok == (left >= 1));
            if (ok) Check(v == m.base[m.front]);
            break;
        }
        }
        CheckSame(*r, m);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t opCount = data[0];
    if (opCount > size - 1) opCount = size - 1;
    const uint8_t* ops = data + 1;
    const uint8_t* bytes = ops + opCount;
    const size_t n = size - 1 - opCount;
    // The reader gets its own copy, so the sanitizer sees any read past its end.
    uint8_t* copy = new uint8_t[n ? n : 1];
    std::memcpy(copy, bytes, n);
    ByteReader r(copy, n);
    Run(&r, Model{copy, 0, 0, n}, ops, opCount, 0);

    // The size helpers against 64-bit arithmetic.
    if (n >= 8) {
        const uint32_t a = static_cast<uint32_t>(LoadLe(copy, 4));
        const uint32_t b = static_cast<uint32_t>(LoadLe(copy + 4, 4));
        uint32_t out = 0;
        Check(SizeAdd<uint32_t>(a, b, &out) == (uint64_t{a} + b <= 0xFFFFFFFFu));
        Check(SizeMul<uint32_t>(a, b, &out) == (uint64_t{a} * b <= 0xFFFFFFFFu));
    }
    delete[] copy;
    return 0;
}
