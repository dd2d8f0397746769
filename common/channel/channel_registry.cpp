// The channel registry (an ordered map under a recursive lock), the header's
// byte form and the clock of the wait loops.
#include <chrono>
#include <cstring>

#include "common/base/byte_reader.h"
#include "common/channel/channel_internal.h"

#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <mutex>
#endif

namespace {

void PutU32Le(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

void ChannelHeaderEncode(const ChannelHeader& header, uint8_t out[CHANNEL_HEADER_SIZE]) {
    PutU32Le(out, header.type);
    PutU32Le(out + 4, header.status);
    PutU32Le(out + 8, header.requestMarker);
    PutU32Le(out + 12, header.reserved);
    PutU32Le(out + 16, header.payloadLength);
    PutU32Le(out + 20, header.payloadOffset);
    std::memcpy(out + 24, header.rest, sizeof(header.rest));
}

bool ChannelHeaderDecode(const uint8_t* bytes, size_t size, ChannelHeader* header) {
    if (!header || size < CHANNEL_HEADER_SIZE) return false;
    ByteReader reader(bytes, CHANNEL_HEADER_SIZE);
    ChannelHeader h{};
    const bool ok = reader.ReadU32Le(&h.type) && reader.ReadU32Le(&h.status) &&
                    reader.ReadU32Le(&h.requestMarker) && reader.ReadU32Le(&h.reserved) &&
                    reader.ReadU32Le(&h.payloadLength) && reader.ReadU32Le(&h.payloadOffset) &&
                    reader.CopyBytes(h.rest, sizeof(h.rest)) && reader.AtEnd();
    if (ok) *header = h;
    return ok;
}

void ChannelMachineWideParams(const char* name, uint32_t capacity, ChannelParams* params) {
    std::memset(params, 0, sizeof(*params));
    params->kind = CHANNEL_KIND_SERVICE;
    if (name) {
        size_t n = 0;
        while (n < sizeof(params->name) - 1 && name[n])
            ++n;
        std::memcpy(params->name, name, n);
    }
    params->capacity = capacity;
    params->global = 1;
}

uint64_t ChannelNowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// ---------------------------------------------------------------------------
// ChannelLock

#ifdef _WIN32
// A critical section: recursive like a mutex, and it stays in user mode
// unless two threads meet on it, so the registry costs a transaction no
// kernel calls.
ChannelLock::ChannelLock() {
    CRITICAL_SECTION* section = new (std::nothrow) CRITICAL_SECTION;
    if (section) InitializeCriticalSection(section);
    mutex_ = section;
}
int ChannelLock::Acquire() {
    if (!mutex_) return 0;
    EnterCriticalSection(static_cast<CRITICAL_SECTION*>(mutex_));
    return 1;
}
int ChannelLock::Release() {
    if (!mutex_) return 0;
    LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(mutex_));
    return 1;
}
void ChannelLock::Close() {
    CRITICAL_SECTION* section = static_cast<CRITICAL_SECTION*>(mutex_);
    mutex_ = nullptr;
    if (!section) return;
    DeleteCriticalSection(section);
    delete section;
}
#else
ChannelLock::ChannelLock() : mutex_(new (std::nothrow) std::recursive_mutex) {}
int ChannelLock::Acquire() {
    if (!mutex_) return 0;
    static_cast<std::recursive_mutex*>(mutex_)->lock();
    return 1;
}
int ChannelLock::Release() {
    if (!mutex_) return 0;
    static_cast<std::recursive_mutex*>(mutex_)->unlock();
    return 1;
}
void ChannelLock::Close() {
    delete static_cast<std::recursive_mutex*>(mutex_);
    mutex_ = nullptr;
}
// Natively there are no heartbeat threads.
void ChannelStopHeartbeat(ChannelConnection* record) {
    record->heartbeat = nullptr;
    record->heartbeatStart = nullptr;
}
#endif

ChannelLock::~ChannelLock() { Close(); }

// ---------------------------------------------------------------------------
// Registry

ChannelManager::~ChannelManager() {
    // A heartbeat left running would read its start record after it is gone.
    {
        Held held(lock_);
        for (auto& entry : entries_) {
            if (entry.second.heartbeat) ChannelStopHeartbeat(&entry.second);
        }
        entries_.clear();
    }
    lock_.Close();
}

bool ChannelManager::FindByName(const std::string& name, ChannelHandle* handle,
                                ChannelConnection* record) {
    Held held(lock_);
    if (!held.Owned()) return false;
    bool found = false;
    for (const auto& entry : entries_) { // ascending handle order
        if (entry.second.name == name) {
            if (handle) *handle = entry.first;
            if (record) *record = entry.second;
            found = true;
            break;
        }
    }
    return held.Release() && found;
}

bool ChannelManager::Insert(ChannelHandle handle, const ChannelConnection& record) {
    Held held(lock_);
    if (!held.Owned()) return false;
    ChannelHandle registered = 0;
    if (!FindByName(record.name, &registered, nullptr) || registered != handle) {
        entries_[handle] = record;
    }
    return held.Release();
}

bool ChannelManager::Update(ChannelHandle handle, const ChannelConnection& record) {
    Held held(lock_);
    if (!held.Owned()) return false;
    const bool registered = FindByName(record.name, nullptr, nullptr);
    if (registered) entries_[handle] = record;
    return held.Release() && registered;
}

bool ChannelManager::Erase(ChannelHandle handle) {
    Held held(lock_);
    if (!held.Owned()) return false;
    entries_.erase(handle);
    return held.Release();
}

bool ChannelManager::Get(ChannelHandle handle, ChannelConnection* record) {
    Held held(lock_);
    if (!held.Owned()) return false;
    const auto it = entries_.find(handle);
    const bool found = it != entries_.end();
    if (found && record) *record = it->second;
    return held.Release() && found;
}

bool ChannelManager::AddReference(ChannelHandle handle) {
    Held held(lock_);
    if (!held.Owned()) return false;
    ChannelConnection record;
    bool ok = Get(handle, &record);
    if (ok) {
        ++record.referenceCount;
        ok = Update(handle, record);
    }
    return held.Release() && ok;
}

bool ChannelManager::SetHeartbeat(ChannelHandle handle, ThreadObject* heartbeat,
                                  ChannelHeartbeatStart* start) {
    Held held(lock_);
    if (!held.Owned()) return false;
    ChannelConnection record;
    bool ok = Get(handle, &record);
    if (ok) {
        record.heartbeat = heartbeat;
        record.heartbeatStart = start;
        ok = Update(handle, record);
    }
    return held.Release() && ok;
}

bool ChannelManager::DropReference(ChannelHandle handle, bool* wasLast, ChannelConnection* last) {
    Held held(lock_);
    if (!held.Owned()) return false;
    ChannelConnection record;
    bool ok = Get(handle, &record);
    *wasLast = false;
    if (ok) {
        if (record.referenceCount > 1) {
            --record.referenceCount;
            ok = Update(handle, record);
        } else {
            record.referenceCount = 0;
            *last = record;
            *wasLast = true;
            ok = Erase(handle);
        }
    }
    return held.Release() && ok;
}

size_t ChannelManager::Count() {
    Held held(lock_);
    const size_t n = held.Owned() ? entries_.size() : 0;
    held.Release();
    return n;
}
