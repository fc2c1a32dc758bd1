// Selection, staff slots, measures and layers.
#include "tessaro/services/service.h"

using tessaro::Host;

extern "C" {

// The first argument is ignored. Either region pointer may be null and is then skipped; the answer
// is 1 whenever a document is current.
TX_EXPORT int32_t TX_STDCALL TX_GetCurQRegions(int32_t*, tc::QREGION* selection, tc::QREGION* whole, uint32_t version) {
    Host().Record("TX_GetCurQRegions", version);
    tessaro::Document* doc = Host().Current();
    if (doc == nullptr) return 0;
    if (selection) *selection = doc->selection.ToRecord();
    // The whole region is asked of the document at each call rather than kept here.
    if (whole) *whole = doc->WholeRegion().ToRecord();
    return 1;
}

TX_EXPORT uintptr_t TX_STDCALL TX_SetCurQRegion(tc::QREGION* region, uint32_t version) {
    Host().Record("TX_SetCurQRegion", version);
    tessaro::Document* doc = Host().Current();
    if (doc == nullptr || region == nullptr) return 0;
    // The selection is replaced as given; nothing here checks that it lies within the document.
    doc->selection = tessaro::Region::FromRecord(*region);
    return 1;
}

// The second argument is ignored; without a current document the answer is 0.
TX_EXPORT int32_t TX_STDCALL TX_SlotToInst(int32_t slot, uint32_t, uint32_t version) {
    Host().Record("TX_SlotToInst", version);
    tessaro::Document* doc = Host().Current();
    return doc ? doc->SlotToStaff(static_cast<int16_t>(slot)) : 0;
}

TX_EXPORT int32_t TX_STDCALL TX_InstToSlot(int32_t staff, uint32_t, uint32_t version) {
    Host().Record("TX_InstToSlot", version);
    tessaro::Document* doc = Host().Current();
    return doc ? doc->StaffToSlot(static_cast<int16_t>(staff)) : 0;
}

// The first argument is ignored; a missing document or a measure the document cannot find gives
// duration 0.
TX_EXPORT int32_t TX_STDCALL TX_GetMeasureDuration(int32_t, int32_t measure, uint32_t version) {
    Host().Record("TX_GetMeasureDuration", version);
    tessaro::Document* doc = Host().Current();
    const tessaro::Measure* m = doc ? doc->FindMeasure(static_cast<int16_t>(measure)) : nullptr;
    return m ? m->duration : 0;
}

TX_EXPORT int32_t TX_STDCALL TX_GetShowLayer(int32_t layer, uint32_t version) {
    Host().Record("TX_GetShowLayer", version);
    const auto& shown = Host().shownLayers;
    // Layers are zero-based indexes into shownLayers. A negative, too large or hidden layer
    // answers 0.
    return layer >= 0 && layer < static_cast<int32_t>(shown.size()) && shown[static_cast<std::size_t>(layer)] ? 1 : 0;
}

TX_EXPORT int32_t TX_STDCALL TX_GetMaxLayers(uint32_t version) {
    Host().Record("TX_GetMaxLayers", version);
    // The maximum is the size of that list, so only layers 0 to size minus 1 can ever be reported
    // shown.
    return static_cast<int32_t>(Host().shownLayers.size());
}

}  // extern "C"

TESSARO_SERVICE_CHECK(TX_GetCurQRegions);
TESSARO_SERVICE_CHECK(TX_SetCurQRegion);
TESSARO_SERVICE_CHECK(TX_SlotToInst);
TESSARO_SERVICE_CHECK(TX_InstToSlot);
TESSARO_SERVICE_CHECK(TX_GetMeasureDuration);
TESSARO_SERVICE_CHECK(TX_GetShowLayer);
TESSARO_SERVICE_CHECK(TX_GetMaxLayers);
