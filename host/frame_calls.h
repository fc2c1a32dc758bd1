// Entry frame calls that hand a frame back to the host, and the cleaning
// every such frame undergoes first.
//
// Calling context: host user-interface thread, inside a plug-in entry point.
// Ownership: frames are host memory from TX_LoadTGF until TX_FreeTGF; these
// calls edit their entry records in place and never free them.
#pragma once

#include <algorithm>
#include <cstdint>

#include "host/host_records.h"

namespace tc {

// Whether cleaning gives a rest without note records one note record.
extern bool _CanAddNoteRecordToRests;

// Normalises every entry record of `frame` in place: unique positive note
// IDs, the ID bits of the note flags, zeroed unused note slots, and a note
// record for each rest. A note count outside 0 to 12 is treated as 12 (or 0)
// so cleaning never reaches outside the record.
void CleanTGF(QXTGF2005a* frame);

// Clean the frame, then forward to the host.
int16_t TX_SaveTGF(QXTGF2005a* frame, uint32_t version);
int16_t TX_InsertQXENTRY(QXTGF2005a* frame, int16_t index, int16_t count, uint32_t version);
int16_t TX_DeleteQXENTRY(QXTGF2005a* frame, int16_t index, int16_t count, uint32_t version);
uintptr_t TX_ReduceEntries(QXTGF2005a* frame, uint32_t version);

// The note count of an entry record, limited to the slots the record has.
// Inline: every entry and cleaning step asks it.
inline int16_t ClampedNoteCount(const void* entry) {
    return std::clamp<int16_t>(qxentry::noteCount.get(entry), 0, qxentry::kMaxNotes);
}

}  // namespace tc
