// TaggedValueBag: a fixed-capacity area of small binary records keyed by a
// 16-bit tag.
//
// Records lie back to back from the start of the area, little-endian and
// without padding: tag (u16), data length n (u32), n data bytes. After Set a
// tag has at most one record; SetRaw installs any content, and every walk over
// the records stops at the first record whose header or data would run past
// the used bytes, so such content can never make the bag read outside them.
//
// A bag has no lock and belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "common/base/result.h"
#include "installer/engine/ref_counted.h"

// The main dialog's 4-byte address, carried from the worker to the progress
// callback.
constexpr uint16_t BAG_TAG_DIALOG = 20;

// Bytes of a record header (tag and length).
constexpr uint32_t BAG_RECORD_HEADER = 6;

class TaggedValueBag : public RefCountedObject {
public:
    // An empty bag whose zeroed area holds capacity bytes. When the area
    // cannot be allocated the capacity counts as 0 and every record is
    // refused with RESULT_OUT_OF_MEMORY.
    explicit TaggedValueBag(uint32_t capacity);
    ~TaggedValueBag() override;

    // Stores length bytes of data as the record of tag, replacing the tag's
    // record (the new record goes to the end; the others keep their order).
    // Null data removes the tag's record: 0, or RESULT_NOT_FOUND when there
    // was none. RESULT_OUT_OF_MEMORY when the record does not fit; a refused
    // replacement leaves the old record in place (the room counted is the room
    // the bag would have after removing it).
    virtual ResultCode Set(uint16_t tag, const void* data, uint32_t length);
    // Set with the 4 bytes of value.
    virtual ResultCode SetU32(uint16_t tag, uint32_t value);
    // *length in: the size of buffer; out: the record's length. Copies the
    // data and returns 0; RESULT_BUFFER_TOO_SMALL (buffer untouched) when the
    // record is longer than the buffer; RESULT_NOT_FOUND (*length untouched);
    // RESULT_INVALID_ARGUMENT for a null length, or a null buffer where data
    // would be copied.
    virtual ResultCode Get(uint16_t tag, void* buffer, uint32_t* length);
    // The record's 4 bytes when it exists and is exactly 4 bytes long, else
    // defaultValue.
    virtual uint32_t GetU32(uint16_t tag, uint32_t defaultValue);
    // Replaces the whole content with size bytes (no test of their record
    // structure; the iteration cursor is not moved). RESULT_BAD_DATA for null
    // bytes; RESULT_OUT_OF_MEMORY when size exceeds the capacity.
    virtual ResultCode SetRaw(const void* bytes, uint32_t size);
    // The used bytes under the size-query rule (BufCopyOut).
    virtual ResultCode GetRaw(void* buffer, uint32_t* size);
    // Copies every record of other into this bag, replacing records of the
    // same tags. 0, or the first failing code with this bag restored exactly:
    // RESULT_BAD_DATA for a null other; RESULT_OUT_OF_MEMORY when the copy
    // kept for the restore cannot be had or fewer than 6 bytes are left for a
    // record's header; the other bag's Get code (RESULT_BUFFER_TOO_SMALL) when
    // a record's data does not fit in the room left.
    virtual ResultCode Merge(TaggedValueBag* other);
    // 1 and the first record's tag, or 0 for an empty bag.
    virtual int FirstTag(uint16_t* tag);
    // 1 and the next record's tag, or 0 at the end.
    virtual int NextTag(uint16_t* tag);
    // 1 with pointers into the area (the record's header, its data) and the
    // data length, or 0 with all three cleared. Each out pointer may be null.
    // The pointers stay valid until the bag changes.
    virtual int Find(uint16_t tag, uint8_t** record, uint32_t* length, uint8_t** data);

    uint32_t GetCapacity() const { return capacity_; }
    uint32_t GetUsed() const { return used_; }

private:
    // True when a whole record lies at offset within the used bytes; gives
    // its tag and data length.
    bool RecordAt(uint32_t offset, uint16_t* tag, uint32_t* length) const;
    // Offset and data length of the tag's first record.
    bool FindOffset(uint16_t tag, uint32_t* offset, uint32_t* length) const;
    void WriteHeader(uint32_t offset, uint16_t tag, uint32_t length);
    void RemoveAt(uint32_t offset, uint32_t length);

    uint32_t capacity_;
    uint8_t* area_;
    uint32_t used_;
    uint32_t cursor_; // offset of the iteration's current record
};
