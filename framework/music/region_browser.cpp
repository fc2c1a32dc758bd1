#include "framework/music/region_browser.h"

#include "framework/music/cell.h"
#include "framework/music/region.h"
#include "host/host_calls.h"

namespace tc {

int __TCBrowserRegionBase::ForEachInRegion(TCIteratorHandler* handler, TCMusicRegion* region) {
    int count = 0;
    // Measure-major; the region's end and the staff range are read afresh at
    // every step, as the handler may change both. Staves are the numeric
    // range between the staff numbers of the first and the last slot.
    for (int32_t m = region->GetStartMeasure(); m <= region->GetEndMeasure(); ++m) {
        int32_t s = TX_SlotToInst(region->GetStartSlot(), region->GetStartList(), FRAMEWORK_VERSION);
        while (s <= TX_SlotToInst(region->GetEndSlot(), region->GetEndList(), FRAMEWORK_VERSION)) {
            bool result;
            {
                TCCell cell(m, s);
                result = RegionIterateCellHandler(&cell, handler, region);
            }
            if (!result) return count;
            ++count;
            ++s;
        }
    }
    return count;
}

int __TCBrowserRegionBase::ForEach(TCIteratorHandler* handler) {
    TCMusicRegion region;
    // Without a document there is nothing to walk: an unset region would be
    // walked as a phantom cell of measure 0.
    if (!region.SetFullDocument()) return 0;
    return ForEachInRegion(handler, &region);
}

}  // namespace tc
