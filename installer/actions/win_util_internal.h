// Small holders shared by the installer's system helpers (processes,
// registry): a kernel handle closed at scope end and the UTF-16 copy that an
// ANSI twin makes of its text.
#pragma once

#include <windows.h>

#include "common/base/core.h"
#include "common/base/result.h"
#include "installer/engine/dual_text.h"

// A kernel handle (process, thread, token) closed when the holder ends. Null
// and INVALID_HANDLE_VALUE both count as none.
class ScopedHandle {
public:
    ScopedHandle() = default;
    explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
    ~ScopedHandle() { Reset(nullptr); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    HANDLE Get() const { return handle_; }
    bool IsValid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    // Closes the held handle and holds handle instead.
    void Reset(HANDLE handle) {
        if (IsValid()) CloseHandle(handle_);
        handle_ = handle;
    }
    // The address to receive a new handle into (the old one is closed first).
    HANDLE* Receive() {
        Reset(nullptr);
        return &handle_;
    }

private:
    HANDLE handle_ = nullptr;
};

// The UTF-16 copy of an ANSI text, freed when the holder ends.
class WideCopy {
public:
    WideCopy() = default;
    ~WideCopy() { MemFree(&text_); }
    WideCopy(const WideCopy&) = delete;
    WideCopy& operator=(const WideCopy&) = delete;

    // Converts text. A null text gives no copy (Get() null) and success, so
    // optional arguments stay optional. 0, or RESULT_OUT_OF_MEMORY when the
    // conversion or its block fails.
    ResultCode From(const char* text) {
        MemFree(&text_);
        if (!text) return RESULT_OK;
        return AllocWideFromAnsi(text, &text_) != 0 ? RESULT_OK : RESULT_OUT_OF_MEMORY;
    }
    const wchar_t* Get() const { return text_; }

private:
    wchar_t* text_ = nullptr;
};
