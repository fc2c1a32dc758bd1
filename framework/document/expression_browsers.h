// Region browsers over expressions and MIDI expressions: each cell of the
// region hands the expressions whose position lies inside the region to the
// handler.
//
// Ownership: the objects handed to the handler belong to the walk and are
// destroyed when their cell is done.
#pragma once

#include "framework/music/region_browser.h"

namespace tc {

class TCBrowserExpressions : public __TCBrowserRegionBase {
public:
    const char* ClassName() const override { return "__TCBrowserBase"; }
    __TCBase* FindFirst(TCIteratorHandler*) override { return nullptr; }
    // The expressions of the cell's measure attached to the cell's staff.
    bool RegionIterateCellHandler(TCCell* cell, TCIteratorHandler* handler, TCMusicRegion* region) override;
};

class TCBrowserMidiExpressions : public __TCBrowserRegionBase {
public:
    const char* ClassName() const override { return "__TCBrowserBase"; }
    __TCBase* FindFirst(TCIteratorHandler*) override { return nullptr; }
    bool RegionIterateCellHandler(TCCell* cell, TCIteratorHandler* handler, TCMusicRegion* region) override;
};

}  // namespace tc
