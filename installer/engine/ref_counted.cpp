// Reference counting of the setup engine's objects.
#include "installer/engine/ref_counted.h"

int32_t RefCountedObject::AddRef() { return refCount_.fetch_add(1) + 1; }

int32_t RefCountedObject::Release() {
    const int32_t count = refCount_.fetch_sub(1) - 1;
    if (count == 0) delete this;
    return count;
}
