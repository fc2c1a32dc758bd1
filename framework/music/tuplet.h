// Tuplet detail records, and region browsers over note entries and the
// tuplets that start on them.
// TCBrowserTuplets hands every tuplet starting inside a region to a handler;
// TCBrowserNoteEntries hands every note entry inside a region to a handler,
// tidies the entry's notes after each call and, when the handler asks for
// it, saves the edited cell.
//
// Calling context: host user-interface thread; nothing is locked.
// Ownership: the cells and the scratch tuplet live for one cell's visit;
// the handler must copy what it wants to keep.
#pragma once

#include "framework/core/records.h"
#include "framework/music/cell.h"
#include "framework/music/entry_detail.h"
#include "framework/music/region_browser.h"

namespace tc {

// A tuplet detail record: tag, size and storage, with its display settings;
// its loading and creation come with the entry and cell details.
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

class TCBrowserTuplets : public __TCBrowserRegionBase {
public:
    // No tuplet is handed out for keeps.
    __TCBase* FindFirst(TCIteratorHandler*) override { return nullptr; }
    // The handler's Iterate receives one scratch TCTuplet, reloaded for every
    // tuplet; false when the handler stopped the walk.
    bool RegionIterateCellHandler(TCCell* cell, TCIteratorHandler* handler, TCMusicRegion* region) override;
};

class TCBrowserNoteEntries : public __TCBrowserRegionBase {
public:
    __TCBase* FindFirst(TCIteratorHandler*) override { return nullptr; }
    // The handler's Iterate receives each TCNoteEntry of the cell inside the
    // region; with the handler's saveEdits set the cell is saved afterwards,
    // also when the handler stopped the walk.
    bool RegionIterateCellHandler(TCCell* cell, TCIteratorHandler* handler, TCMusicRegion* region) override;

    // Entries of duration 0 are removed before a cell is saved.
    bool deleteNullEntries = false;
};

}  // namespace tc
