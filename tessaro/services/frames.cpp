// Entry frames: loading, saving, freeing, and record insertion and deletion.
#include "tessaro/model/frame_store.h"
#include "tessaro/services/service.h"

using tessaro::Host;

extern "C" {

// The fifth argument is ignored. The staff list is narrowed to 16 unsigned bits and slot, measure
// and layer to 16 signed bits; with no current document the answer is a null frame.
TX_EXPORT tc::QXTGF2005a* TX_STDCALL TX_LoadTGF(uint32_t staffList, int32_t slot, int32_t measure, int32_t layer,
                                               int32_t, uint32_t version) {
    Host().Record("TX_LoadTGF", version);
    tessaro::Document* doc = Host().Current();
    if (doc == nullptr) return nullptr;
    return tessaro::LoadFrame(*doc, static_cast<uint16_t>(staffList), static_cast<int16_t>(slot),
                              static_cast<int16_t>(measure), static_cast<int16_t>(layer));
}

TX_EXPORT void TX_STDCALL TX_FreeTGF(tc::QXTGF2005a* frame, uint32_t version) {
    Host().Record("TX_FreeTGF", version);
    // Unlike loading, freeing does not consult the current document.
    tessaro::FreeFrame(frame);
}

TX_EXPORT int32_t TX_STDCALL TX_SaveTGF(tc::QXTGF2005a* frame, uint32_t version) {
    Host().Record("TX_SaveTGF", version);
    // Saving, like the insertions and deletions below, works on the frame alone; the store's true
    // or false becomes 1 or 0.
    return tessaro::SaveFrame(frame) ? 1 : 0;
}

TX_EXPORT int32_t TX_STDCALL TX_InsertQXENTRY(tc::QXTGF2005a* frame, int32_t index, int32_t count, uint32_t version) {
    Host().Record("TX_InsertQXENTRY", version);
    return tessaro::InsertRecords(frame, static_cast<int16_t>(index), static_cast<int16_t>(count)) ? 1 : 0;
}

TX_EXPORT int32_t TX_STDCALL TX_DeleteQXENTRY(tc::QXTGF2005a* frame, int32_t index, int32_t count, uint32_t version) {
    Host().Record("TX_DeleteQXENTRY", version);
    // While refusedRecordDeletions is positive, a deletion answers 0 and lowers the count by one
    // before the store is touched. A count of 2 makes the next two deletions fail.
    if (Host().refusedRecordDeletions > 0) {
        --Host().refusedRecordDeletions;
        return 0;
    }
    return tessaro::DeleteRecords(frame, static_cast<int16_t>(index), static_cast<int16_t>(count)) ? 1 : 0;
}

TX_EXPORT uintptr_t TX_STDCALL TX_ReduceEntries(tc::QXTGF2005a* frame, uint32_t version) {
    Host().Record("TX_ReduceEntries", version);
    // Only a negative count from the store means failure; any count of zero or more, an emptied
    // frame included, answers 1.
    const int32_t left = tessaro::ReduceRecords(frame);
    return left < 0 ? 0 : 1;
}

TX_EXPORT int32_t TX_STDCALL TX_GetTGFDuration(tc::QXTGF2005a* frame, uint32_t version) {
    Host().Record("TX_GetTGFDuration", version);
    // The frame store's duration is passed through unchanged.
    return tessaro::FrameDuration(frame);
}

}  // extern "C"

TESSARO_SERVICE_CHECK(TX_LoadTGF);
TESSARO_SERVICE_CHECK(TX_FreeTGF);
TESSARO_SERVICE_CHECK(TX_SaveTGF);
TESSARO_SERVICE_CHECK(TX_InsertQXENTRY);
TESSARO_SERVICE_CHECK(TX_DeleteQXENTRY);
TESSARO_SERVICE_CHECK(TX_ReduceEntries);
TESSARO_SERVICE_CHECK(TX_GetTGFDuration);
