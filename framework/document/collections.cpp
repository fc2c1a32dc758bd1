/*
 * Loaders for document collections, plus the lookup of a measure's displayed number text. Each
 * loader empties the collection, builds one template element, loads record after record into it
 * and adds clones.
 */
#include "framework/document/collections.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "framework/music/cell.h"
#include "framework/music/region.h"

namespace tc {

void TCMeasures::LoadRegion(TCMusicRegion* region, uint32_t version) {
    _FreeElements();
    // _FreeElements leaves the count as it was, so it is reset here before anything is added.
    count = 0;
    if (region == nullptr) return;
    std::unique_ptr<__TCBaseData> element(CreateElement(version));
    auto* measure = static_cast<TCMeasure*>(element.get());
    const int first = region->GetStartMeasure();
    const int last = region->GetEndMeasure();
    // A measure that fails to load is skipped without ending the loop. A region whose end precedes
    // its start adds nothing.
    for (int m = first; m <= last; ++m)
        if (measure->Load(static_cast<uint16_t>(m))) Add(measure->CreateClone());
}

int TCMeasureNumberRegions::CalcMeasureNumber(int measure, char* buffer) {
    return CalcMeasureNumber(measure, buffer, kMaxNumberText);
}

int TCMeasureNumberRegions::CalcMeasureNumber(int measure, char* buffer, std::size_t size) {
    // The first region that contains the measure wins. Its position is returned even with a null
    // buffer, so the call also works as a plain lookup.
    for (int i = 0; i < count; ++i) {
        auto* region = dynamic_cast<TCMeasureNumberRegion*>(GetItemAt(i));
        if (region == nullptr || !region->ContainsMeasure(static_cast<int16_t>(measure))) continue;
        if (buffer != nullptr && size > 0) {
            const long number = static_cast<long>(region->GetStartNumber()) + measure - 1;
            std::snprintf(buffer, size, "%s%ld%s", region->GetPrefix(), number, region->GetSuffix());
        }
        return i;
    }
    return -1;
}

void TCExpressions::LoadAllInCell(TCCell* cell, TCStaffListElement::STAFFLIST_MODES mode, uint32_t version) {
    _FreeElements();
    count = 0;
    if (cell == nullptr) return;
    std::unique_ptr<__TCBaseData> element(CreateElement(version));
    element->customTag = elementTag;
    auto* expression = static_cast<TCExpression*>(element.get());
    const auto measure = static_cast<uint16_t>(cell->measure);
    const auto staff = static_cast<int16_t>(cell->staff);
    // The run ends at the first incident that fails to load. Invisible expressions are passed over
    // without ending it, and each one costs a staff list load in IsVisibleOnStaff.
    for (int inci = 0; inci <= 0x7FFF; ++inci) {
        if (!expression->Load(measure, static_cast<int16_t>(inci))) break;
        if (expression->IsVisibleOnStaff(staff, mode)) Add(expression->CreateClone());
    }
}

}  // namespace tc
