// The record classes of the framework: each names its host record tag and
// size and holds the record's storage. Accessors of the record fields come
// with the operations that use them.
#pragma once

#include <cstdint>

#include "framework/core/base_data.h"
#include "framework/music/entry_detail.h"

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

// The tuplet and MIDI expression detail kinds: tag, size and storage; their
// loading and creation come with the entry and cell details.
class TCTuplet : public __TCEntryDetail {
    TC_FIXED_RECORD(TCTuplet, 30)
    static constexpr uint32_t kTag = 0x45035450;  // bytes 50 54 03 45
    using __TCEntryDetail::__TCEntryDetail;
    const char* ClassName() const override { return "TCTuplet"; }
    uint32_t Tag() override { return kTag; }

    // Tuplet operations and display settings (framework/music/tuplet.cpp).
    // Each setting is stored in its own bits of the record's flag and style
    // words; a setter changes only its own bits.
    using PLACEMENTMODE = int;   // 0 to 4
    using NUMBERSTYLE = int;     // 0 to 4
    using SHAPESTYLE = int;      // 0 to 2
    using APPEARANCEMODE = int;  // 0 to 2
    // A zeroed record without owner entry.
    __TCBaseData* CreateObject(uint32_t v) override;
    // Sets or clears the entry's tuplet-start bit.
    void _SetEntryFlag(TCNoteEntry* entry, bool on) override;
    PLACEMENTMODE GetPlacementMode() const;
    void SetPlacementMode(PLACEMENTMODE mode);
    NUMBERSTYLE GetNumberStyle() const;
    void SetNumberStyle(NUMBERSTYLE style);
    SHAPESTYLE GetShapeStyle() const;
    void SetShapeStyle(SHAPESTYLE style);
    APPEARANCEMODE GetAppearanceMode() const;
    void SetAppearanceMode(APPEARANCEMODE mode);
};

}  // namespace tc

// The document model's record classes (measures, staves, staff lists, pages,
// systems, expressions, key signatures, clefs).
#include "framework/document/document_records.h"

// Raw texts and text blocks; articulations and their definitions.
#include "framework/core/strings.h"
#include "framework/music/articulation.h"
