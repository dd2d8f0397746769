// TaggedValueBag: records of tag, length and data in a fixed area.
#include "installer/engine/value_bag.h"

#include <cstring>

#include "common/base/core.h"

TaggedValueBag::TaggedValueBag(uint32_t capacity)
    : capacity_(capacity), area_(nullptr), used_(0), cursor_(0) {
    if (MemAlloc(reinterpret_cast<void**>(&area_), nullptr, capacity) != RESULT_OK) {
        area_ = nullptr;
        capacity_ = 0;
    }
}

TaggedValueBag::~TaggedValueBag() { MemFree(&area_); }

bool TaggedValueBag::RecordAt(uint32_t offset, uint16_t* tag, uint32_t* length) const {
    if (offset > used_ || used_ - offset < BAG_RECORD_HEADER) return false;
    const uint8_t* p = area_ + offset;
    const uint32_t n =
        uint32_t(p[2]) | uint32_t(p[3]) << 8 | uint32_t(p[4]) << 16 | uint32_t(p[5]) << 24;
    if (n > used_ - offset - BAG_RECORD_HEADER) return false;
    *tag = uint16_t(p[0] | p[1] << 8);
    *length = n;
    return true;
}

bool TaggedValueBag::FindOffset(uint16_t tag, uint32_t* offset, uint32_t* length) const {
    uint32_t at = 0;
    uint16_t t = 0;
    uint32_t n = 0;
    while (RecordAt(at, &t, &n)) {
        if (t == tag) {
            *offset = at;
            *length = n;
            return true;
        }
        at += BAG_RECORD_HEADER + n;
    }
    return false;
}

void TaggedValueBag::WriteHeader(uint32_t offset, uint16_t tag, uint32_t length) {
    uint8_t* p = area_ + offset;
    p[0] = uint8_t(tag);
    p[1] = uint8_t(tag >> 8);
    p[2] = uint8_t(length);
    p[3] = uint8_t(length >> 8);
    p[4] = uint8_t(length >> 16);
    p[5] = uint8_t(length >> 24);
}

void TaggedValueBag::RemoveAt(uint32_t offset, uint32_t length) {
    const uint32_t size = BAG_RECORD_HEADER + length;
    const uint32_t end = offset + size;
    std::memmove(area_ + offset, area_ + end, used_ - end);
    used_ -= size;
    // The freed tail is zeroed so GetRaw and later records never see old data.
    std::memset(area_ + used_, 0, size);
}

ResultCode TaggedValueBag::Set(uint16_t tag, const void* data, uint32_t length) {
    if (!data) length = 0;
    uint32_t offset = 0;
    uint32_t oldLength = 0;
    const bool found = FindOffset(tag, &offset, &oldLength);
    if (found) {
        if (data) {
            // The room the bag would have once the old record is gone; a
            // replacement that would not fit there is refused before anything
            // changes, so it never loses the old value.
            const uint32_t room = capacity_ - (used_ - oldLength - BAG_RECORD_HEADER);
            if (room < BAG_RECORD_HEADER || room - BAG_RECORD_HEADER < length) {
                return RESULT_OUT_OF_MEMORY;
            }
        }
        RemoveAt(offset, oldLength);
    }
    if (!data) return found ? RESULT_OK : RESULT_NOT_FOUND;
    const uint32_t room = capacity_ - used_;
    if (room < BAG_RECORD_HEADER || room - BAG_RECORD_HEADER < length) {
        return RESULT_OUT_OF_MEMORY;
    }
    WriteHeader(used_, tag, length);
    if (length) std::memcpy(area_ + used_ + BAG_RECORD_HEADER, data, length);
    used_ += BAG_RECORD_HEADER + length;
    return RESULT_OK;
}

ResultCode TaggedValueBag::SetU32(uint16_t tag, uint32_t value) {
    return Set(tag, &value, sizeof(value));
}

ResultCode TaggedValueBag::Get(uint16_t tag, void* buffer, uint32_t* length) {
    if (!length) return RESULT_INVALID_ARGUMENT;
    uint32_t offset = 0;
    uint32_t n = 0;
    if (!FindOffset(tag, &offset, &n)) return RESULT_NOT_FOUND;
    if (n > *length) {
        *length = n;
        return RESULT_BUFFER_TOO_SMALL;
    }
    if (n && !buffer) return RESULT_INVALID_ARGUMENT;
    if (n) std::memcpy(buffer, area_ + offset + BAG_RECORD_HEADER, n);
    *length = n;
    return RESULT_OK;
}

uint32_t TaggedValueBag::GetU32(uint16_t tag, uint32_t defaultValue) {
    uint32_t offset = 0;
    uint32_t n = 0;
    if (!FindOffset(tag, &offset, &n) || n != sizeof(uint32_t)) return defaultValue;
    uint32_t value = 0;
    std::memcpy(&value, area_ + offset + BAG_RECORD_HEADER, sizeof(value));
    return value;
}

ResultCode TaggedValueBag::SetRaw(const void* bytes, uint32_t size) {
    if (!bytes) return RESULT_BAD_DATA;
    if (size > capacity_) return RESULT_OUT_OF_MEMORY;
    if (size) std::memmove(area_, bytes, size);
    if (used_ > size) std::memset(area_ + size, 0, used_ - size);
    used_ = size;
    return RESULT_OK;
}

ResultCode TaggedValueBag::GetRaw(void* buffer, uint32_t* size) {
    return BufCopyOut(area_, used_, buffer, size);
}

ResultCode TaggedValueBag::Merge(TaggedValueBag* other) {
    if (!other) return RESULT_BAD_DATA;
    uint8_t* saved = nullptr;
    ResultCode rc = MemAlloc(reinterpret_cast<void**>(&saved), area_, capacity_);
    if (rc != RESULT_OK) return rc;
    const uint32_t savedUsed = used_;

    uint16_t tag = 0;
    for (int more = other->FirstTag(&tag); more; more = other->NextTag(&tag)) {
        Set(tag, nullptr, 0); // an absent tag is no error here
        if (capacity_ - used_ < BAG_RECORD_HEADER) {
            rc = RESULT_OUT_OF_MEMORY;
            break;
        }
        const uint32_t offered = capacity_ - used_ - BAG_RECORD_HEADER;
        uint32_t length = offered;
        rc = other->Get(tag, area_ + used_ + BAG_RECORD_HEADER, &length);
        if (rc != RESULT_OK) break;
        if (length > offered) {
            // Only a Get that broke its own contract gets here.
            rc = RESULT_BAD_DATA;
            break;
        }
        WriteHeader(used_, tag, length);
        used_ += BAG_RECORD_HEADER + length;
    }
    if (rc != RESULT_OK) {
        if (capacity_) std::memcpy(area_, saved, capacity_);
        used_ = savedUsed;
    }
    MemFree(&saved);
    return rc;
}

int TaggedValueBag::FirstTag(uint16_t* tag) {
    cursor_ = 0;
    uint16_t t = 0;
    uint32_t n = 0;
    if (!RecordAt(0, &t, &n)) return 0;
    if (tag) *tag = t;
    return 1;
}

int TaggedValueBag::NextTag(uint16_t* tag) {
    uint16_t t = 0;
    uint32_t n = 0;
    if (cursor_ >= used_ || !RecordAt(cursor_, &t, &n)) return 0;
    cursor_ += BAG_RECORD_HEADER + n;
    if (!RecordAt(cursor_, &t, &n)) return 0;
    if (tag) *tag = t;
    return 1;
}

int TaggedValueBag::Find(uint16_t tag, uint8_t** record, uint32_t* length, uint8_t** data) {
    uint32_t offset = 0;
    uint32_t n = 0;
    const bool found = FindOffset(tag, &offset, &n);
    if (record) *record = found ? area_ + offset : nullptr;
    if (length) *length = found ? n : 0;
    if (data) *data = found ? area_ + offset + BAG_RECORD_HEADER : nullptr;
    return found ? 1 : 0;
}
