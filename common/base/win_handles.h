// Holders for Windows handles, one per kind of handle and its "none" value,
// and the helper for functions looked up at run time. Windows only.
//   UniqueHandle      CloseHandle; null means none (events, mutexes, mappings,
//                     processes, threads, tokens). INVALID_HANDLE_VALUE is
//                     also taken as none, since some APIs hand it back.
//   UniqueFileHandle  CloseHandle; INVALID_HANDLE_VALUE means none (CreateFile,
//                     pipes, snapshots).
//   UniqueFindHandle  FindClose; INVALID_HANDLE_VALUE means none.
//   UniqueRegKey      RegCloseKey; null means none (predefined roots are never
//                     closed).
//   UniqueLibrary     FreeLibrary; null means none.
//   HeapPtr<T>        a block from the library's allocator, freed with MemFree.
//   UniqueMapView     UnmapViewOfFile; null means none.
#pragma once

#include <windows.h>

#include "common/base/core.h"

template <typename Traits> class UniqueWinHandle {
public:
    using Type = typename Traits::Type;
    UniqueWinHandle() = default;
    explicit UniqueWinHandle(Type h) : h_(h) {}
    ~UniqueWinHandle() { Reset(); }
    UniqueWinHandle(const UniqueWinHandle&) = delete;
    UniqueWinHandle& operator=(const UniqueWinHandle&) = delete;
    UniqueWinHandle(UniqueWinHandle&& o) noexcept : h_(o.Release()) {}
    UniqueWinHandle& operator=(UniqueWinHandle&& o) noexcept {
        if (this != &o) Reset(o.Release());
        return *this;
    }

    Type Get() const { return h_; }
    bool IsValid() const { return Traits::IsValid(h_); }
    explicit operator bool() const { return IsValid(); }
    // Closes the held handle and holds h instead.
    void Reset(Type h = Traits::None()) {
        if (Traits::IsValid(h_)) Traits::Close(h_);
        h_ = h;
    }
    // Gives the handle up without closing it.
    Type Release() {
        Type h = h_;
        h_ = Traits::None();
        return h;
    }
    // The address to receive a new handle into (the old one is closed first).
    Type* Receive() {
        Reset();
        return &h_;
    }

private:
    Type h_ = Traits::None();
};

struct KernelHandleTraits {
    using Type = HANDLE;
    static Type None() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Type h) { CloseHandle(h); }
};
struct FileHandleTraits {
    using Type = HANDLE;
    static Type None() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Type h) { CloseHandle(h); }
};
struct FindHandleTraits {
    using Type = HANDLE;
    static Type None() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Type h) { FindClose(h); }
};
struct RegKeyTraits {
    using Type = HKEY;
    static Type None() { return nullptr; }
    // Predefined roots (HKEY_LOCAL_MACHINE and the others) have the top bit set.
    static bool IsValid(Type h) {
        return h != nullptr && (reinterpret_cast<ULONG_PTR>(h) & 0x80000000u) == 0;
    }
    static void Close(Type h) { RegCloseKey(h); }
};
struct LibraryTraits {
    using Type = HMODULE;
    static Type None() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { FreeLibrary(h); }
};
struct MapViewTraits {
    using Type = void*;
    static Type None() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { UnmapViewOfFile(h); }
};

using UniqueHandle = UniqueWinHandle<KernelHandleTraits>;
using UniqueFileHandle = UniqueWinHandle<FileHandleTraits>;
using UniqueFindHandle = UniqueWinHandle<FindHandleTraits>;
using UniqueRegKey = UniqueWinHandle<RegKeyTraits>;
using UniqueLibrary = UniqueWinHandle<LibraryTraits>;
using UniqueMapView = UniqueWinHandle<MapViewTraits>;

// A block from MemAlloc (or a library function documented to hand out such a
// block), freed with MemFree when the holder ends.
template <typename T> class HeapPtr {
public:
    HeapPtr() = default;
    explicit HeapPtr(T* p) : p_(p) {}
    ~HeapPtr() { Reset(); }
    HeapPtr(const HeapPtr&) = delete;
    HeapPtr& operator=(const HeapPtr&) = delete;
    HeapPtr(HeapPtr&& o) noexcept : p_(o.Release()) {}
    HeapPtr& operator=(HeapPtr&& o) noexcept {
        if (this != &o) Reset(o.Release());
        return *this;
    }
    T* Get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void Reset(T* p = nullptr) {
        if (p_) {
            void* v = p_;
            MemFree(&v);
        }
        p_ = p;
    }
    T* Release() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    T** Receive() {
        Reset();
        return &p_;
    }

private:
    T* p_ = nullptr;
};

// A function of a system DLL looked up at run time (newer Windows versions, or
// entry points the import libraries lack). The DLL must already be loaded
// (kernel32, ntdll, advapi32 ...) or is loaded from the system folder only.
// Null when the DLL or the function is missing.
void* WinLookupProcAddress(const wchar_t* dll, const char* name);
template <typename Fn> Fn WinLookup(const wchar_t* dll, const char* name) {
    return reinterpret_cast<Fn>(WinLookupProcAddress(dll, name));
}
