// Region browsers: walks over the cells of a music region (one measure of
// one staff each) that leave what is visited inside a cell to the concrete
// browser and hand it to a caller's iterator handler.
//
// Calling context: host user-interface thread; nothing is locked.
// Ownership: a walk creates its cells and destroys them before returning.
#pragma once

#include "framework/core/browser.h"

namespace tc {

class TCCell;
class TCMusicRegion;

// Walks a music region cell by cell: all staves of one measure, then the next.
class __TCBrowserRegionBase : public __TCBrowserBase {
public:
    // Over the whole document; 0 when the host has no document to give.
    int ForEach(TCIteratorHandler* handler) override;
    // Visits what the browser looks for inside one cell, handing each to the
    // handler; false when the handler asked to stop.
    virtual bool RegionIterateCellHandler(TCCell* cell, TCIteratorHandler* handler, TCMusicRegion* region) = 0;

    // The number of cells whose RegionIterateCellHandler returned true; the
    // walk ends at the first cell that returned false.
    int ForEachInRegion(TCIteratorHandler* handler, TCMusicRegion* region);
};

}  // namespace tc
