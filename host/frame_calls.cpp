#include "host/frame_calls.h"

#include <algorithm>
#include <cstring>

#include "host/host_calls.h"

namespace tc {

bool _CanAddNoteRecordToRests = true;

namespace {

namespace qe = qxentry;
namespace qn = qxnote;

// Gives every note whose ID is 0 or taken by another note the next ID above
// the highest; of two notes sharing one, the later keeps it.
void RenumberNotes(unsigned char* entry, int n) {
    int16_t max = 0;
    for (int l = 0; l < n; ++l) max = std::max(max, qn::noteID.get(qe::Note(entry, l)));
    for (int l = 0; l < n; ++l) {
        const int16_t id = qn::noteID.get(qe::Note(entry, l));
        bool renumber = id == 0;
        for (int o = 0; o < n && !renumber; ++o)
            renumber = o != l && qn::noteID.get(qe::Note(entry, o)) == id;
        if (renumber) {
            ++max;
            qn::noteID.set(qe::Note(entry, l), max);
        }
    }
}

// Whether the notes hold distinct IDs from 1 to 63, as nearly every record
// does: one pass over a bit set, instead of comparing every pair.
bool HasPlainNoteIDs(const unsigned char* entry, int n) {
    uint64_t seen = 0;
    for (int l = 0; l < n; ++l) {
        const int16_t id = qn::noteID.get(qe::Note(entry, l));
        if (id < 1 || id > 63 || (seen & (uint64_t{1} << id)) != 0) return false;
        seen |= uint64_t{1} << id;
    }
    return true;
}

void CleanEntry(unsigned char* entry) {
    const int n = ClampedNoteCount(entry);
    // A count beyond the record's slots is brought back to what the record holds.
    if (n != qe::noteCount.get(entry)) qe::noteCount.set(entry, static_cast<int16_t>(n));

    if (!HasPlainNoteIDs(entry, n)) RenumberNotes(entry, n);
    for (int l = 0; l < n; ++l) {
        unsigned char* note = qe::Note(entry, l);
        const uint32_t idBits = (static_cast<uint32_t>(qn::noteID.get(note)) & 0x1F) << 16;
        qn::noteFlags.set(note, (qn::noteFlags.get(note) & ~qn::kNoteIDBits) | idBits);
    }
    // Slot by slot: a fixed-size clear is a few stores, where one clear of a
    // varying length starts the processor's slow string instruction.
    for (int l = n; l < qe::kMaxNotes; ++l) std::memset(qe::Note(entry, l), 0, qn::kSize);
    if (n == 0 && _CanAddNoteRecordToRests) {
        qe::entryFlags.set(entry, qe::entryFlags.get(entry) | qe::kAddedRestNote);
        qe::noteCount.set(entry, 1);
        qn::noteFlags.set(qe::Note(entry, 0), qn::kCreated);
    }
}

}  // namespace

void CleanTGF(QXTGF2005a* frame) {
    if (frame == nullptr) return;
    auto* entries = static_cast<unsigned char*>(qxtgf::entries.get(frame));
    for (int i = 0; i < qxtgf::entryCount.get(frame); ++i) CleanEntry(entries + i * qxentry::kSize);
}

int16_t TX_SaveTGF(QXTGF2005a* frame, uint32_t version) {
    CleanTGF(frame);
    if (auto fn = service::TX_SaveTGF::function()) return static_cast<int16_t>(fn(frame, version));
    return service::TX_SaveTGF::absent();
}

int16_t TX_InsertQXENTRY(QXTGF2005a* frame, int16_t index, int16_t count, uint32_t version) {
    CleanTGF(frame);
    if (auto fn = service::TX_InsertQXENTRY::function()) return static_cast<int16_t>(fn(frame, index, count, version));
    return service::TX_InsertQXENTRY::absent();
}

int16_t TX_DeleteQXENTRY(QXTGF2005a* frame, int16_t index, int16_t count, uint32_t version) {
    CleanTGF(frame);
    if (auto fn = service::TX_DeleteQXENTRY::function()) return static_cast<int16_t>(fn(frame, index, count, version));
    return service::TX_DeleteQXENTRY::absent();
}

uintptr_t TX_ReduceEntries(QXTGF2005a* frame, uint32_t version) {
    CleanTGF(frame);
    if (auto fn = service::TX_ReduceEntries::function()) return fn(frame, version);
    return service::TX_ReduceEntries::absent();
}

}  // namespace tc
