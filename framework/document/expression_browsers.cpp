/*
 * Walks one region cell's expressions or MIDI expressions, handing the handler each one whose
 * position the region contains; the handler's false stops the cell and is returned.
 */
#include "framework/document/expression_browsers.h"

#include "framework/document/collections.h"
#include "framework/music/cell.h"
#include "framework/music/region.h"

namespace tc {

bool TCBrowserExpressions::RegionIterateCellHandler(TCCell* cell, TCIteratorHandler* handler, TCMusicRegion* region) {
    bool result = true;
    TCExpressions expressions;
    expressions.LoadAllInCell(cell, 0, FRAMEWORK_VERSION);
    for (int i = 0; i < expressions.count && result; ++i) {
        auto* expression = static_cast<TCExpression*>(expressions.GetItemAt(i));
        if (expression != nullptr && region->IsCellPosWithin(cell, expression->GetPosition()))
            result = handler->Iterate(expression);
    }
    return result;
}

bool TCBrowserMidiExpressions::RegionIterateCellHandler(TCCell* cell, TCIteratorHandler* handler,
                                                        TCMusicRegion* region) {
    TCMidiExpression midi(FRAMEWORK_VERSION);
    midi.ownerCell = cell;
    // A cell without MIDI expressions hands nothing to the handler and reports true.
    if (!midi.LoadFirst()) return true;
    bool result = true;
    do {
        // One object is reloaded for each record, so the pointer handed over is only good during
        // that Iterate call.
        if (region->IsCellPosWithin(cell, midi.GetPosition())) result = handler->Iterate(&midi);
    } while (result && midi.LoadNext());
    return result;
}

}  // namespace tc
