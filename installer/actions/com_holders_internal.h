// COM holders of the actions that reach system COM services (shortcuts, the
// Trusted-sites zone, Task Scheduler): the thread's COM for one operation and
// an interface pointer released at scope end.
#pragma once

#include <windows.h>

#include <objbase.h>

#include "common/base/result.h"

// COM for the calling thread for one operation; undone only when this start
// took it (a thread already in another apartment mode keeps using its own).
class ComScope {
public:
    ComScope() : hr_(CoInitialize(nullptr)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    // CoInitialize's own result.
    HRESULT Start() const { return hr_; }
    // 0 when COM can be used on the thread (RPC_E_CHANGED_MODE included),
    // else the failed start's HRESULT.
    ResultCode Result() const {
        return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE ? RESULT_OK
                                                           : static_cast<ResultCode>(hr_);
    }

private:
    HRESULT hr_;
};

// An interface pointer, released when the holder ends.
template <class T> class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() {
        if (p_) p_->Release();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T** Receive() { return &p_; }
    void** ReceiveVoid() { return reinterpret_cast<void**>(&p_); }

private:
    T* p_ = nullptr;
};
