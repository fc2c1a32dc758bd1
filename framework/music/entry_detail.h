// Detail records that belong to one note entry (addressed by the entry's
// number and an incident counted from 0), to one note of an entry (found by
// the note ID inside the record), or to one cell, a staff in a measure
// (addressed by staff, measure and incident); and the collection of all
// details of one kind for one entry.
//
// Calling context: host user-interface thread; nothing is locked.
// Ownership: a detail points at its owner entry or cell without owning it;
// the collection owns its elements.
#pragma once

#include <cstdint>

#include "framework/core/base_data.h"
#include "framework/core/collection_data.h"

namespace tc {

class TCNoteEntry;
class TCNote;
class TCCell;

class __TCEntryDetail : public __TCBaseData {
public:
    // The entry flag bit of note details; each kind names its own.
    static constexpr uint32_t kNoteDetailFlag = qxentry::kNoteDetails;
    // Bytes of the scratch buffer the note scans load a record into; a kind
    // larger than this cannot be scanned.
    static constexpr int32_t kScratchSize = 208;

    using __TCBaseData::__TCBaseData;

    // Incident 0 of the owner entry's details; false without an owner.
    bool LoadFirst() override;
    // The next incident; on failure recordID stays at the last one loaded.
    bool LoadNext() override;
    // Sets or clears the kind's bit in the entry's flags.
    virtual void _SetEntryFlag(TCNoteEntry* entry, bool on);

    bool Load(int32_t entryNumber, int16_t inci);
    bool SaveAs(int32_t entryNumber, int16_t inci);
    // Creates a new record for the entry number in recordID; the host assigns
    // the incident. Sets the kind's bit on the owner entry.
    bool SaveNew();
    // Whether the note's entry has a record of this kind (incident 0 is asked).
    bool _HasAnyMod(TCNote* note);

    int32_t GetEntryNumber() const;
    void SetEntryNumber(int32_t entryNumber);
    int16_t GetIncident() const;
    void SetIncident(int16_t inci);

    // Not owned; not copied by clones.
    TCNoteEntry* ownerEntry = nullptr;

protected:
    // Loads (entry number, incident) of this kind into a zeroed scratch
    // buffer without touching this object's record; false when the kind does
    // not fit the buffer or the host has no such record.
    bool _LoadScratch(int32_t entryNumber, int16_t inci, unsigned char (&scratch)[kScratchSize]);
};

// A detail kind whose records belong to single notes: each record carries
// the note ID of its note.
class __TCEntryDetailNoteID : public __TCEntryDetail {
public:
    using __TCEntryDetail::__TCEntryDetail;

    // Writes the note ID into this object's record before a save.
    virtual void _SetDataNoteID(int16_t noteID) = 0;
    // Whether the record bytes belong to the note with that ID.
    virtual bool _IsDataForNoteID(const unsigned char* data, int16_t noteID) = 0;
    // Sets or clears the kind's bit for the note's entry.
    virtual void _SetNoteFlag(TCNote* note, bool on) = 0;

    // Incident of the note's record, -1 when there is none (or the kind is
    // too large to scan).
    int16_t _ScanForNoteID(TCNote* note);
    // Stores this object's record as the note's record, replacing or creating it.
    bool SaveAt(TCNote* note);
    // Deletes the note's record; clears the kind's bit when none is left.
    bool EraseAt(TCNote* note);
};

// All detail records of one kind for one entry, in incident order.
class __TCCollectionEntryDetail : public __TCCollectionData {
public:
    const char* ClassName() const override { return "__TCCollectionEntryDetail"; }
    // Loads every record of the kind for ownerEntry; does nothing for an
    // owner without a record or entry number.
    void LoadAll(uint32_t version) override;
    // Deletes the element's record and the element; the later elements'
    // incidents move down by one. True when elements remain. When there is
    // no such element or the host refuses the deletion, nothing changes and
    // the result is false as well: `destroyed`, when given, tells the two
    // apart (true only when the record and the element are gone).
    bool DestroyItemAt(int index, bool* destroyed = nullptr);

    // Not owned.
    TCNoteEntry* ownerEntry = nullptr;
};

// Details of one cell: staff, measure, then the incident.
class __TCCellDetail : public __TCBaseData {
public:
    using __TCBaseData::__TCBaseData;
    const char* ClassName() const override { return "__TCCellDetail"; }

    // Incident 0 of the owner cell's staff and measure; false without an owner.
    bool LoadFirst() override;
    // The next incident; on failure recordID stays at the last one loaded.
    bool LoadNext() override;

    bool Load(int16_t staff, int16_t measure, int16_t inci);

    int16_t GetStaff() const;
    int16_t GetMeasure() const;
    int16_t GetIncident() const;
    void SetIncident(int16_t inci);

    // Not owned; set before LoadFirst.
    TCCell* ownerCell = nullptr;
};

}  // namespace tc
