// Cells: one measure of one staff. TCCell is the bare address of a cell,
// TCCells the cells of a music region, and TCNoteEntryCell the editable
// note entries of every shown layer of one cell.
//
// Calling context: host user-interface thread; nothing is locked.
// Ownership: TCCells owns its cells. A TCNoteEntryCell owns its frames
// (released with TX_FreeTGF when it reloads or is destroyed) and its
// TCNoteEntry objects; it writes back only on an explicit Save.
#pragma once

#include <cstdint>

#include "framework/core/collection.h"
#include "framework/music/note_entry_layer.h"
#include "framework/music/region.h"

namespace tc {

class TCCell : public __TCBase {
public:
    TCCell() = default;
    TCCell(int32_t measure_, int32_t staff_) : measure(measure_), staff(staff_) {}
    const char* ClassName() const override { return "TCCell"; }

    int32_t measure = 0;
    int32_t staff = 0;  // staff number, not slot
};

class TCCells : public __TCCollection {
public:
    const char* ClassName() const override { return "TCCells"; }
    TCCell* GetItemAt(int index) const { return static_cast<TCCell*>(__TCCollection::GetItemAt(index)); }

    // Rebuilds the collection: one cell per measure and slot of the region,
    // measure by measure, slots in order within a measure.
    void ApplyRegion(TCMusicRegion* region);
    // Hand the cells of one measure (one staff) to the handler's Iterate, in
    // order, until it returns false; the number of calls that returned true.
    int ForEachAtMeasure(int measure, TCIteratorHandler* handler);
    int ForEachAtStaff(int staff, TCIteratorHandler* handler);

private:
    template <class Match>
    int ForEachMatching(TCIteratorHandler* handler, Match match);
};

class TCNoteEntryCell : public __TCNoteEntryCollection {
public:
    // Room of the frame table: layer index i at index i.
    static constexpr int kMaxLayers = 20;

    explicit TCNoteEntryCell(const TCCell* cell) : measure(cell->measure), staff(cell->staff) {}
    TCNoteEntryCell(int32_t measure_, int32_t staff_) : measure(measure_), staff(staff_) {}
    // Releases every frame; never saves.
    ~TCNoteEntryCell() override;
    TCNoteEntryCell(const TCNoteEntryCell&) = delete;
    TCNoteEntryCell& operator=(const TCNoteEntryCell&) = delete;

    const char* ClassName() const override { return "TCNoteEntryCell"; }

    // Loads one frame per shown layer and builds the entries, layer 0's
    // first. False, with no entries and no frames held, when a frame fails.
    bool Load();
    // Saves every loaded frame; false when any save failed (all are tried).
    bool Save();
    // The entry at `index` when it lies inside the region in time, else null.
    TCNoteEntry* GetRegionItemAt(int index, TCMusicRegion* region);
    // Removes every entry of duration 0 from its frame and rebuilds the entries.
    void DeleteAllNullEntries();
    // The entry nearest `position` (earlier one on a tie); null when none is
    // nearer than 20000 units.
    TCNoteEntry* FindClosestPos(int32_t position);
    void _SetupEntries();

    // The number of layers the cell works with: the host's layer count,
    // limited to the frame table.
    static int _CalcLayerCount();

    QXTGF2005a* frames[kMaxLayers] = {};
    int32_t measure = 0;
    int32_t staff = 0;

private:
    void ReleaseAll();
};

}  // namespace tc
