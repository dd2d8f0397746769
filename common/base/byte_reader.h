// One bounded reader for every byte that comes from outside the process (a
// container, a DER encoding, a peer's shared-memory message, a key file):
// a pointer and the bytes that remain. Every getter checks before it moves
// and leaves the reader where it was when it fails, so a parser never reads
// past what it was given. Portable; builds natively and for Windows.
//
// Also the checked size arithmetic that every length read from input goes
// through (size_t is 32 bits in the Windows build).
#pragma once

#include <cstddef>
#include <cstdint>

// a + b into *out; false (and *out untouched) when the sum does not fit in T
// (uint32_t, size_t or uint64_t; the three are distinct only where they are).
template <typename T> inline bool SizeAdd(T a, T b, T* out) {
    static_assert(static_cast<T>(-1) > 0, "unsigned sizes only");
    if (a > static_cast<T>(-1) - b) return false;
    *out = static_cast<T>(a + b);
    return true;
}
// a * b into *out; false (and *out untouched) when the product does not fit.
template <typename T> inline bool SizeMul(T a, T b, T* out) {
    static_assert(static_cast<T>(-1) > 0, "unsigned sizes only");
    if (a != 0 && b > static_cast<T>(-1) / a) return false;
    *out = static_cast<T>(a * b);
    return true;
}

// Reads [data, data + size) from the front (Read*/Skip) or from the back
// (ReadBack*/SkipBack). Both ends move inwards; what lies between them is
// what remains.
class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, size_t size)
        : p_(static_cast<const uint8_t*>(data)), n_(data ? size : 0) {}

    const uint8_t* Data() const { return p_; }
    size_t Remaining() const { return n_; }
    bool Empty() const { return n_ == 0; }
    // Every parse ends with this: true when nothing is left over.
    bool AtEnd() const { return n_ == 0; }

    // --- from the front
    bool Skip(size_t count) {
        if (count > n_) return false;
        p_ += count;
        n_ -= count;
        return true;
    }
    bool ReadU8(uint8_t* v) {
        if (n_ < 1) return false;
        *v = p_[0];
        return Skip(1);
    }
    bool PeekU8(uint8_t* v) const {
        if (n_ < 1) return false;
        *v = p_[0];
        return true;
    }
    bool ReadU16Le(uint16_t* v) { return ReadLe(2, v); }
    bool ReadU32Le(uint32_t* v) { return ReadLe(4, v); }
    bool ReadU64Le(uint64_t* v) { return ReadLe(8, v); }
    bool ReadU16Be(uint16_t* v) { return ReadBe(2, v); }
    bool ReadU32Be(uint32_t* v) { return ReadBe(4, v); }
    bool ReadU64Be(uint64_t* v) { return ReadBe(8, v); }
    // Points *bytes at the next count bytes (inside the reader's input).
    bool ReadBytes(size_t count, const uint8_t** bytes) {
        if (count > n_) return false;
        *bytes = p_;
        return Skip(count);
    }
    // Copies the next count bytes out.
    bool CopyBytes(void* out, size_t count) {
        if (count > n_) return false;
        for (size_t i = 0; i < count; ++i)
            static_cast<uint8_t*>(out)[i] = p_[i];
        return Skip(count);
    }
    // A child reader over the next count bytes, which this reader then skips.
    bool ReadChild(size_t count, ByteReader* child) {
        if (count > n_) return false;
        *child = ByteReader(p_, count);
        return Skip(count);
    }

    // --- from the back
    bool SkipBack(size_t count) {
        if (count > n_) return false;
        n_ -= count;
        return true;
    }
    bool ReadBackU8(uint8_t* v) {
        if (n_ < 1) return false;
        *v = p_[n_ - 1];
        return SkipBack(1);
    }
    bool ReadBackU32Le(uint32_t* v) {
        if (n_ < 4) return false;
        const uint8_t* q = p_ + n_ - 4;
        *v = static_cast<uint32_t>(q[0]) | (static_cast<uint32_t>(q[1]) << 8) |
             (static_cast<uint32_t>(q[2]) << 16) | (static_cast<uint32_t>(q[3]) << 24);
        return SkipBack(4);
    }
    // Points *bytes at the last count bytes, which the reader then drops.
    bool ReadBackBytes(size_t count, const uint8_t** bytes) {
        if (count > n_) return false;
        *bytes = p_ + n_ - count;
        return SkipBack(count);
    }
    // A child reader over the last count bytes, which this reader then drops.
    bool ReadBackChild(size_t count, ByteReader* child) {
        if (count > n_) return false;
        *child = ByteReader(p_ + n_ - count, count);
        return SkipBack(count);
    }

private:
    template <typename T> bool ReadLe(size_t width, T* v) {
        if (n_ < width) return false;
        T r = 0;
        for (size_t i = 0; i < width; ++i)
            r |= static_cast<T>(p_[i]) << (8 * i);
        *v = r;
        return Skip(width);
    }
    template <typename T> bool ReadBe(size_t width, T* v) {
        if (n_ < width) return false;
        T r = 0;
        for (size_t i = 0; i < width; ++i)
            r = static_cast<T>((r << 8) | p_[i]);
        *v = r;
        return Skip(width);
    }

    const uint8_t* p_ = nullptr;
    size_t n_ = 0;
};
