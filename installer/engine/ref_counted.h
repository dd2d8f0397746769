// The shared base of the setup engine's objects: a virtual destructor and an
// interlocked reference count.
//
// Owners in this program delete these objects directly and never count; the
// count is there for holders that share an object. It starts at 0, so an
// object added once and released once deletes itself.
#pragma once

#include <atomic>
#include <cstdint>

class RefCountedInterface {
public:
    virtual ~RefCountedInterface() = default;
    // Both return the new count.
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
};

class RefCountedObject : public RefCountedInterface {
public:
    RefCountedObject() = default;
    ~RefCountedObject() override = default;
    RefCountedObject(const RefCountedObject&) = delete;
    RefCountedObject& operator=(const RefCountedObject&) = delete;

    // Interlocked increment; may be called from any thread.
    int32_t AddRef() override;
    // Interlocked decrement; at 0 the object deletes itself (the pointer is
    // then dangling). Objects released this way must come from new.
    int32_t Release() override;

private:
    std::atomic<int32_t> refCount_{0};
};
