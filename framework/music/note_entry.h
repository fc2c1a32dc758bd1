// Notes and note entries: views onto the entry records of a host entry frame.
//
// A TCNoteEntry wraps one QXENTRY record inside a frame; its elements are
// TCNote views onto the record's note slots, element i viewing slot i, made
// when they are first asked for (comparing rhythms, finding and adding
// pitches work on the record and make none). Every change is a change of the
// frame's bytes, which reach the document when the owner of the frame saves
// it. Neither class owns any record memory.
//
// Calling context: host user-interface thread; nothing is locked.
// Ownership: the layer or cell that loaded the frame owns its entries; an
// entry owns its notes and its cached articulations. A TCNote pointer is
// valid until the next rebuild of its entry's notes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/core/collection.h"
#include "host/frame_calls.h"
#include "host/host_records.h"

namespace tc {

class TCNoteEntry;
class TCNotePitches;

class TCNote : public __TCBase {
public:
    TCNote(TCNoteEntry* entry, int32_t index, unsigned char* record)
        : noteIndex(index), noteRecord(record), noteEntry(entry) {}

    const char* ClassName() const override { return "TCNote"; }

    // Notes are made and thrown away by the thousand: they come from a free
    // list of their own instead of the general heap (derived classes too large
    // for it use the heap).
    static void* operator new(std::size_t size);
    static void operator delete(void* object, std::size_t size) noexcept;

    // The owning entry's entryNumber; 0 without an owner.
    uint32_t _GetEntryNumber() const;
    void _SetNoteDetailEntryFlag(bool on);
    void _SetArticulationEntryFlag(bool on);
    void _SetSpecialAltsEntryFlag(bool on);

    // Same displacement and raiseLower; IDs and flags play no part.
    bool IsIdenticalPitch(const TCNote* other) const;
    // Lower displacement, or equal displacement and lower raiseLower.
    bool IsLowerPitchThan(const TCNote* other) const;

    // Pitch in absolute terms, read afresh from the document on every call
    // (framework/music/pitch.cpp). Letter 'A' to 'G', 0 for a rest.
    char CalcPitchChar() const;
    // Alteration including the key signature; 0 for a rest or a key that is not linear.
    int16_t CalcPitchRaiseLower() const;
    // Displacement with the clef's offset and the staff's transposition added.
    int16_t CalcActualDisplacement() const;

    int16_t GetDisplacement() const { return qxnote::displacement.get(noteRecord); }
    void SetDisplacement(int16_t value) { qxnote::displacement.set(noteRecord, value); }
    int16_t GetRaiseLower() const { return qxnote::raiseLower.get(noteRecord); }
    void SetRaiseLower(int16_t value) { qxnote::raiseLower.set(noteRecord, value); }
    int16_t GetNoteID() const { return qxnote::noteID.get(noteRecord); }
    void SetNoteID(int16_t value) { qxnote::noteID.set(noteRecord, value); }
    uint32_t GetNoteFlags() const { return qxnote::noteFlags.get(noteRecord); }
    void SetNoteFlags(uint32_t value) { qxnote::noteFlags.set(noteRecord, value); }

    bool markedDeleted = false;
    int32_t noteIndex = 0;
    unsigned char* noteRecord = nullptr;  // the QXNOTE slot
    TCNoteEntry* noteEntry = nullptr;

private:
    void SetEntryFlag(uint32_t mask, bool on);
};

class TCNoteEntry : public __TCCollection {
public:
    // Bound to record `index` of `frame`; its staff from the frame's slot.
    TCNoteEntry(QXTGF2005a* frame, int index, TCNoteEntry* previous);
    // As above, with the staff number the owner already converted for this frame.
    TCNoteEntry(QXTGF2005a* frame, int index, TCNoteEntry* previous, int16_t staff);
    ~TCNoteEntry() override;

    const char* ClassName() const override { return "TCNoteEntry"; }

    // From a free list of their own, as notes are.
    static void* operator new(std::size_t size);
    static void operator delete(void* object, std::size_t size) noexcept;

    // Drops the note objects and takes the record's note count (a count the
    // record cannot hold is brought back to its twelve slots, or to none);
    // the notes are made again when next asked for.
    void _UpdateNoteCollection();
    // _UpdateNoteCollection when the number of notes is no longer the
    // record's (cleaning gave a rest its note record), without making them.
    // Inline: a layer asks it of every entry after saving.
    void _SyncNoteCollection() {
        if (count != GetNoteCount()) _UpdateNoteCollection();
    }
    void _PackQXENTRYNotes();
    TCNote* AddNewNote();
    int16_t _FindUniqueNoteID() const;
    bool AddPitch(const TCNote* note);
    int AddPitches(TCNoteEntry* source);
    TCNote* FindPitch(const TCNote* note) const;
    // The index of the note FindPitch finds, or -1: asking it makes no notes.
    int _FindPitchIndex(const TCNote* note) const;
    // AddPitch for each note of `source` whose pitch FindPitch does not find
    // here, in the source's order (a pitch added counts for those after it).
    // Whether any was missing, also one that found no room.
    bool _AddMissingPitches(const TCNoteEntry* source);
    // Whether the two record methods below may stand in for the note
    // objects, and be called: this entry's notes are not made and `source`
    // lies on another record.
    bool _CanEditRecordFrom(const TCNoteEntry* source) const {
        return elementsPending && source->entryRecord != entryRecord;
    }
    // For each note of `source`, in its order: the first note here of the
    // same pitch is deleted, or, when there is none, the pitch is added (a
    // rest becoming a note entry for it; a full entry takes nothing). The
    // record comes out as FindPitch, DeleteNote and AddPitch, note by note,
    // would leave it, and no note is made. Whether `source` has any note.
    bool _TogglePitches(const TCNoteEntry* source);
    // Deletes, first to last, the notes whose pitch `source` does not have,
    // as DeleteNote would one after the other (the last leaves a rest),
    // without making notes. Whether any went.
    bool _DeletePitchesMissingFrom(const TCNoteEntry* source);
    bool DeleteNote(TCNote* note);
    void MakeRest();
    void CopyNotes(const TCNoteEntry* source);
    void CopyNote(const TCNote* note);
    // A second entry object on the same record; the caller owns it.
    TCNoteEntry* CreateShallowClone() const;
    // Index of the record in the frame's entry array; -1 when it isn't there.
    int _CalcTGFIndex() const;
    // Copies the 30-byte definition of tuplet `tupletNumber` starting on this entry.
    bool _GetTupletDef(int16_t tupletNumber, unsigned char* definition) const;

    // Articulations (written with them, in articulation.cpp): loads and keeps
    // this entry's articulations in `articulations`, keeping an earlier cache
    // when none load; copies the source's articulations onto this entry and
    // returns how many were saved.
    void CacheArticulations();
    int AddArticulations(TCNoteEntry* source, bool skipDuplicates);

    // Queries and bulk edits of the notes (note_pitch.cpp). The tie and
    // accidental setters leave a rest alone; the searches answer null and
    // the displacement queries 0 without notes.
    void TieAll(bool tie);
    void SetAccidentals(bool show);
    bool IsTied() const;
    int16_t CalcHighestDisplacement() const;
    int16_t CalcDisplacementRange() const;
    // The highest note, or the highest strictly lower than `below`.
    TCNote* FindHighestNote(const TCNote* below) const;
    TCNote* FindLowestNote() const;
    // Whether the stem direction follows from the neighbours or is free.
    bool CalcFlippable() const;
    bool CalcStemUp() const;
    // Sets up the first note record as a movable rest (adding one when there is none).
    void MakeMovableRest();
    // Detached copies of the notes; the caller owns the result.
    TCNotePitches* CreateNotePitches() const;

    // No notes made, no array for them, no articulations kept: nothing the
    // entry would have to give back.
    bool _HoldsNothing() const { return items == nullptr && noteSlots == nullptr && articulations == nullptr; }

    // Points the entry at record `index` of `frame` (after the owner replaced
    // or the host moved the array) and rebuilds its notes.
    void _Rebind(QXTGF2005a* frame, int index);
    // _Rebind with the record's address already known. Inline: a walk binds
    // one entry object to record after record.
    void _RebindRecord(QXTGF2005a* frame_, unsigned char* record) {
        frame = frame_;
        entryRecord = record;
        _DiscardElements();
        TakeRecordNoteCount();
    }

    TCNote* GetItemAt(int index) const { return static_cast<TCNote*>(__TCCollection::GetItemAt(index)); }

    bool IsNote() const { return (GetEntryFlags() & qxentry::kNoteEntry) != 0; }
    bool IsRest() const { return !IsNote(); }
    void SetNoteFlag(bool on);
    uint32_t GetEntryNumber() const { return entryRecord ? qxentry::entryNumber.get(entryRecord) : 0; }
    int16_t GetDuration() const { return qxentry::duration.get(entryRecord); }
    int32_t GetElapsed() const { return qxentry::elapsed.get(entryRecord); }
    uint32_t GetEntryFlags() const { return qxentry::entryFlags.get(entryRecord); }
    void SetEntryFlags(uint32_t value) { qxentry::entryFlags.set(entryRecord, value); }
    uint16_t GetEntryFlags2() const { return qxentry::entryFlags2.get(entryRecord); }
    void SetEntryFlags2(uint16_t value) { qxentry::entryFlags2.set(entryRecord, value); }
    // The record's note count, limited to the twelve slots it has.
    int16_t GetNoteCount() const { return ClampedNoteCount(entryRecord); }

    unsigned char* entryRecord = nullptr;  // the QXENTRY inside the frame
    QXTGF2005a* frame = nullptr;
    int16_t measure = 0;
    int16_t staff = 0;
    TCNoteEntry* previous = nullptr;
    TCNoteEntry* next = nullptr;
    __TCBase* articulations = nullptr;  // cached articulations, owned

private:
    friend class _TCNoteEntryBlock;
    TCNoteEntry() = default;
    void SetNoteCount(int16_t count) { qxentry::noteCount.set(entryRecord, count); }

    // On `record` of `frame`, with the frame's measure and staff: a layer
    // making the entries of a frame reads those once.
    TCNoteEntry(unsigned char* record, QXTGF2005a* frame_, int16_t measure_, int16_t staff_, TCNoteEntry* previous_)
        : entryRecord(record), frame(frame_), measure(measure_), staff(staff_), previous(previous_) {
        TakeRecordNoteCount();
    }
    // The record's note count as the entry's, the notes (and the array for
    // their pointers) to be made when asked for. A count the record cannot
    // hold is brought back to its twelve slots (or to none), so no note view
    // ever lies outside the record.
    void TakeRecordNoteCount() {
        const int16_t n = GetNoteCount();
        if (n != qxentry::noteCount.get(entryRecord)) SetNoteCount(n);
        count = n;
        elementsPending = true;
    }
    void _MakePendingElements() override;
    // The record of note i, made or not (the slot itself while the notes
    // are not made yet).
    const unsigned char* NoteRecordAt(int i) const {
        return elementsPending ? qxentry::Note(entryRecord, i) : GetItemAt(i)->noteRecord;
    }
    // A new created note after the others, with an ID no other note has;
    // its index, or -1 when the entry is a rest or full.
    int AppendNote();
    // The IDs 1 to 63 the notes hold, as bits (bit 0 always set).
    uint64_t SmallNoteIDsTaken() const;
    // AppendNote with the pitch of note record `from`; false when there is
    // no room.
    bool AppendPitch(const unsigned char* from);
    // The index of the first note with the pitch of note record `note`; -1
    // when there is none or the entry is a rest.
    int FindPitchRecord(const unsigned char* note) const;
    // Adds, to an entry whose notes are not made and that has room, a
    // created note with the pitch of note record `from` and the lowest ID
    // `taken` leaves free, which it then marks taken.
    void AppendPendingPitch(const unsigned char* from, uint64_t& taken);
    // Deletes note `index` of an entry whose notes are not made, as
    // DeleteNote does: the notes after it move down a slot (the last slot
    // keeps its bytes), and the last note leaves a rest.
    void DeletePendingNote(int index);

    // The array the collection's pointers to the notes start in, as many as
    // a record has slots: taken from a pool when the notes are first made,
    // given back when the entry goes. Most entries never need one.
    __TCBase** noteSlots = nullptr;
};

// Room for many entries side by side, in which a layer makes the entries of
// its frames: one allocation and one release for them all instead of one
// each, and a walk over the layer's entries runs through adjacent memory.
// The owner destroys in place the entries it still holds when it lets the
// block go. An entry taken out of the owner (DeleteItemAt) is the caller's,
// as any other: deleting it gives its place back, and the block's memory
// lasts until the owner and every such entry are gone.
class _TCNoteEntryBlock {
public:
    // Room for `capacity` entries (at least one).
    static _TCNoteEntryBlock* Create(int32_t capacity);

    // The next entry, made in the block on `record` of `frame` (whose
    // measure and staff the caller read); null when the block is full.
    TCNoteEntry* Emplace(unsigned char* record, QXTGF2005a* frame, int16_t measure, int16_t staff,
                         TCNoteEntry* previous) {
        if (next == end) return nullptr;
        // The global form: the class's own operator new would take a pool slot.
        TCNoteEntry* entry = ::new (static_cast<void*>(next)) TCNoteEntry(record, frame, measure, staff, previous);
        ++next;
        ++live;
        return entry;
    }
    bool Holds(const void* object) const {
        const auto at = reinterpret_cast<std::uintptr_t>(object);
        return at >= reinterpret_cast<std::uintptr_t>(begin) && at < reinterpret_cast<std::uintptr_t>(end);
    }
    // Ends the life of one of the block's entries the owner holds. Most
    // never made notes nor kept articulations: their destructor would give
    // back nothing, and is not run.
    void Destroy(TCNoteEntry* entry) {
        if (!entry->_HoldsNothing()) entry->TCNoteEntry::~TCNoteEntry();
        --live;
    }
    // The owner lets go: the block goes now when no entry of it is left,
    // else with the last one.
    void Release();

    // For TCNoteEntry's operator delete: the storage of a deleted entry that
    // lies in a block is given back to it. False when `object` lies in none.
    static bool GiveBack(void* object);

private:
    _TCNoteEntryBlock() = default;
    void Free();

    TCNoteEntry* begin = nullptr;
    TCNoteEntry* end = nullptr;      // one past the room
    TCNoteEntry* next = nullptr;     // where Emplace makes the next entry
    int32_t live = 0;                // entries made and not yet destroyed
    bool released = false;
};

}  // namespace tc
