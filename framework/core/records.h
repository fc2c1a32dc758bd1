// How a record class holds its record: fixed-size storage inside the object
// or a heap block of the size the host reports. The record classes use these
// with their tag and size; accessors of the record fields come with the
// operations that use them.
#pragma once

#include <cstdint>

#include "framework/core/base_data.h"

namespace tc {

// Storage for a fixed-size record inside the object, and the operations every
// fixed-size class shares: its size, its storage, and the fixed-size clone rule.
#define TC_FIXED_RECORD(Class, Size)                                                          \
public:                                                                                       \
    static constexpr int32_t kDataSize = Size;                                                \
    int32_t DataSize() override { return kDataSize; }                                         \
    void* Allocate() override { return record; }                                              \
    void CloneMemoryFrom(__TCBaseData* source) override {                                     \
        auto* same = dynamic_cast<Class*>(source);                                            \
        _CloneFixed(record, kDataSize, same != nullptr ? same->record : nullptr, source);     \
    }                                                                                         \
                                                                                              \
protected:                                                                                    \
    unsigned char record[Size] = {};                                                          \
                                                                                              \
public:

// Records whose size the host reports each time; the block lives on the heap.
#define TC_DYNAMIC_RECORD(Class)                                                              \
public:                                                                                       \
    int32_t DataSize() override { return _HostRecordSize(); }                                 \
    void* Allocate() override { return _AllocateHeapBlock(); }                                \
    void Deallocate() override { _FreeHeapBlock(); }                                          \
    bool IsDynamicSize() override { return true; }                                            \
    ~Class() override { Deallocate(); }

}  // namespace tc
