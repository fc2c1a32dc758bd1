/*
 * Holds the note-level operations of a note entry and the detached pitch copies made from them.
 * Most methods walk the entry's notes by index through GetCount and GetItemAt and either read
 * their displacement and raise/lower values or rewrite single bits of each note's flags. The
 * searches use sentinels outside any expected displacement, so an empty entry or an unchanged
 * sentinel falls back to 0 or null. CreateNotePitches copies each note record into a TCNotePitch,
 * which then no longer follows the entry.
 */
#include "framework/music/note_pitch.h"

#include <cstring>

namespace tc {

namespace qe = qxentry;
namespace qn = qxnote;

namespace {

// Both searches assume displacements strictly inside these bounds.
constexpr int16_t kBelowAll = -10000;
constexpr int16_t kAboveAll = 10000;

}  // namespace

// The base gets no owning entry and this object's own array as its record, and the memcpy then
// fills that array with qn::kSize bytes. Later changes at `source` therefore do not reach the
// copy.
TCNotePitch::TCNotePitch(const unsigned char* source) : TCNote(nullptr, 0, storage) {
    std::memcpy(storage, source, qn::kSize);
}

// Rests are left alone. Each note's flags are read, only kTied is changed, and the flags are
// written back, so the other bits are kept.
void TCNoteEntry::TieAll(bool tie) {
    if (!IsNote()) return;
    for (int i = 0; i < GetCount(); ++i) {
        TCNote* note = GetItemAt(i);
        uint32_t flags = note->GetNoteFlags();
        Set32BitFlag(&flags, qn::kTied, tie);
        note->SetNoteFlags(flags);
    }
}

void TCNoteEntry::SetAccidentals(bool show) {
    if (!IsNote()) return;
    for (int i = 0; i < GetCount(); ++i) {
        TCNote* note = GetItemAt(i);
        uint32_t flags = note->GetNoteFlags();
        Set32BitFlag(&flags, qn::kAccidentalShown, show);
        note->SetNoteFlags(flags);
    }
}

// Returns true at the first tied note. Rests and entries without notes give false.
bool TCNoteEntry::IsTied() const {
    if (!IsNote()) return false;
    for (int i = 0; i < GetCount(); ++i)
        if ((GetItemAt(i)->GetNoteFlags() & qn::kTied) != 0) return true;
    return false;
}

// Example: displacements -3, 4 and 1 give 4. An entry without notes gives 0 rather than the
// sentinel.
int16_t TCNoteEntry::CalcHighestDisplacement() const {
    if (GetCount() == 0) return 0;
    int16_t highest = kBelowAll;
    for (int i = 0; i < GetCount(); ++i)
        if (GetItemAt(i)->GetDisplacement() > highest) highest = GetItemAt(i)->GetDisplacement();
    return highest == kBelowAll ? int16_t{0} : highest;
}

// Example: displacements -3, 4 and 1 give 4 - (-3) = 7. A single note gives 0.
int16_t TCNoteEntry::CalcDisplacementRange() const {
    if (GetCount() == 0) return 0;
    int16_t highest = kBelowAll;
    int16_t lowest = kAboveAll;
    for (int i = 0; i < GetCount(); ++i) {
        const int16_t d = GetItemAt(i)->GetDisplacement();
        if (d > highest) highest = d;
        if (d < lowest) lowest = d;
    }
    if (highest == kBelowAll) return 0;
    return static_cast<int16_t>(highest - lowest);
}

// With `below` set, only notes that IsLowerPitchThan(below) are considered. Equal displacements go
// to the higher raise/lower; on a full tie the earlier note stays. Example: two notes at
// displacement 2 with raise/lower 0 and 1 give the second. Returns null when no note qualifies.
TCNote* TCNoteEntry::FindHighestNote(const TCNote* below) const {
    int16_t best = kBelowAll;
    TCNote* found = nullptr;
    for (int i = 0; i < GetCount(); ++i) {
        TCNote* note = GetItemAt(i);
        if (below != nullptr && !note->IsLowerPitchThan(below)) continue;
        const int16_t d = note->GetDisplacement();
        if (d > best || (d == best && found != nullptr && note->GetRaiseLower() > found->GetRaiseLower())) {
            best = d;
            found = note;
        }
    }
    return found;
}

// Mirrors FindHighestNote: on equal displacement the lower raise/lower wins, and an empty entry
// gives null.
TCNote* TCNoteEntry::FindLowestNote() const {
    int16_t best = kAboveAll;
    TCNote* found = nullptr;
    for (int i = 0; i < GetCount(); ++i) {
        TCNote* note = GetItemAt(i);
        const int16_t d = note->GetDisplacement();
        if (d < best || (d == best && found != nullptr && note->GetRaiseLower() < found->GetRaiseLower())) {
            best = d;
            found = note;
        }
    }
    return found;
}

// The tests run in this order: an explicitly set stem direction makes the entry flippable; so does
// being first; a following entry in the same measure forbids it; so does a duration equal to the
// previous one. Otherwise the previous entry's duration decides.
bool TCNoteEntry::CalcFlippable() const {
    if (!IsNote()) return false;
    if ((GetEntryFlags() & qe::kStemDirectionSet) != 0) return true;
    if (previous == nullptr) return true;
    if (next != nullptr && next->measure == measure) return false;
    if (GetDuration() == previous->GetDuration()) return false;
    return previous->GetDuration() > 1023;
}

// When the entry is not flippable, the nearest earlier entry with a set stem direction supplies
// the answer. If there is none, the entry's own kStemUp bit is used.
bool TCNoteEntry::CalcStemUp() const {
    if (!CalcFlippable()) {
        for (const TCNoteEntry* e = previous; e != nullptr; e = e->previous)
            if ((e->GetEntryFlags() & qe::kStemDirectionSet) != 0) return (e->GetEntryFlags() & qe::kStemUp) != 0;
    }
    return (GetEntryFlags() & qe::kStemUp) != 0;
}

// An entry without notes first gets one note: its record slot is zeroed, it is marked kCreated,
// and the count is set to 1. The first note then always gets the fixed ID and displacement, and
// kAddedRestNote is cleared.
void TCNoteEntry::MakeMovableRest() {
    if (GetCount() == 0) {
        unsigned char* slot = qe::Note(entryRecord, 0);
        std::memset(slot, 0, qn::kSize);
        auto* note = new TCNote(this, 0, slot);
        note->SetNoteFlags(qn::kCreated);
        Add(note);
        SetNoteCount(1);
    }
    TCNote* first = GetItemAt(0);
    first->SetNoteID(31);
    uint32_t flags = GetEntryFlags();
    Set32BitFlag(&flags, qe::kAddedRestNote, false);
    SetEntryFlags(flags);
    first->SetDisplacement(1500);
}

// The caller owns the result. A rest gives an empty collection. If a copy or an Add throws, the
// partial collection is deleted and the exception is passed on.
TCNotePitches* TCNoteEntry::CreateNotePitches() const {
    auto* pitches = new TCNotePitches();
    if (!IsNote()) return pitches;
    try {
        for (int i = 0; i < GetCount(); ++i) pitches->Add(new TCNotePitch(GetItemAt(i)->noteRecord));
    } catch (...) {
        delete pitches;
        throw;
    }
    return pitches;
}

}  // namespace tc
