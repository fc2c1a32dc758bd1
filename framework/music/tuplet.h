// Region browsers over note entries and the tuplets that start on them.
// TCBrowserTuplets hands every tuplet starting inside a region to a handler;
// TCBrowserNoteEntries hands every note entry inside a region to a handler,
// tidies the entry's notes after each call and, when the handler asks for
// it, saves the edited cell. (TCTuplet itself is with the record classes.)
//
// Calling context: host user-interface thread; nothing is locked.
// Ownership: the cells and the scratch tuplet live for one cell's visit;
// the handler must copy what it wants to keep.
#pragma once

#include "framework/core/browser.h"
#include "framework/core/records.h"
#include "framework/music/cell.h"

namespace tc {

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
