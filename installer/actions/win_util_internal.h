// The UTF-16 copy that an ANSI twin of the installer's system helpers
// (processes, registry, files, versions) makes of its text. The handle
// holders are the shared ones of common/base/win_handles.h.
#pragma once

#include <windows.h>

#include "common/base/core.h"
#include "common/base/result.h"
#include "common/base/win_handles.h"
#include "installer/engine/dual_text.h"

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
