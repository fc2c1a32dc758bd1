/*
 * Reads and writes detail records through the host's data calls. A record is keyed either to a
 * note entry (entry number and incident) or to a cell (staff, measure and incident). A detail
 * loads incident 0 and steps one incident at a time until a load fails, and collections fill
 * themselves by cloning each record reached in that walk. Note-keyed details find their record by
 * scanning incidents into a scratch buffer for a matching note ID, then create or rewrite it and
 * keep the note's flag in step. Removing a collection element deletes its record and shifts later
 * incidents down by one.
 */
#include "framework/music/entry_detail.h"

#include <cstring>
#include <memory>
#include <vector>

#include "framework/music/cell.h"
#include "framework/music/note_entry.h"
#include "host/host_calls.h"

namespace tc {

namespace {

// An entry detail's identifier: entry number and incident; bytes 6-7 are
// not part of its identity and are written as 0.
void MakeEntryDetailId(unsigned char (&id)[recordid::kSize], int32_t entryNumber, int16_t inci) {
    std::memset(id, 0, sizeof id);
    recordid::entryNumber.set(id, entryNumber);
    recordid::detailIncident.set(id, inci);
}

// Moves a detail to its next incident and loads it. When there is none, the
// object goes back to the last record it held: incident, bytes and loaded
// size, so that a Save rewrites that record.
template <class SetIncident>
bool LoadNextIncident(__TCBaseData& detail, int16_t inci, SetIncident setIncident) {
    // INT16_MAX is the last possible incident; stepping past it would overflow, so the walk ends
    // there.
    if (inci == INT16_MAX) return false;
    // The loaded bytes are copied out before the next load so they can be put back if that load
    // fails.
    std::vector<unsigned char> held;
    const int32_t heldSize = detail.loadedSize;
    if (detail.dataBlock != nullptr && heldSize > 0)
        held.assign(detail.dataBlock, detail.dataBlock + heldSize);
    setIncident(static_cast<int16_t>(inci + 1));
    if (detail.LoadDataBlock()) return true;
    // Example: a detail at incident 2 tries incident 3; if that fails, it returns to 2 with its
    // old bytes and size.
    setIncident(inci);
    if (!held.empty() && detail.dataBlock != nullptr) std::memcpy(detail.dataBlock, held.data(), held.size());
    detail.loadedSize = heldSize;
    return false;
}

}  // namespace

// ------------------------------------------------------------ entry details

int32_t __TCEntryDetail::GetEntryNumber() const { return recordid::entryNumber.get(recordID); }
void __TCEntryDetail::SetEntryNumber(int32_t entryNumber) { recordid::entryNumber.set(recordID, entryNumber); }
int16_t __TCEntryDetail::GetIncident() const { return recordid::detailIncident.get(recordID); }
void __TCEntryDetail::SetIncident(int16_t inci) { recordid::detailIncident.set(recordID, inci); }

void __TCEntryDetail::_SetEntryFlag(TCNoteEntry* entry, bool on) {
    // Only the note-detail bit of the entry's flags changes; entries without a record are left
    // alone.
    if (entry == nullptr || entry->entryRecord == nullptr) return;
    uint32_t flags = entry->GetEntryFlags();
    Set32BitFlag(&flags, kNoteDetailFlag, on);
    entry->SetEntryFlags(flags);
}

bool __TCEntryDetail::Load(int32_t entryNumber, int16_t inci) {
    // Load rebuilds the whole identifier, replacing any earlier entry number or incident.
    MakeEntryDetailId(recordID, entryNumber, inci);
    return LoadDataBlock();
}

bool __TCEntryDetail::SaveAs(int32_t entryNumber, int16_t inci) {
    // The identifier is retargeted before saving, so this object names the new record even if Save
    // fails.
    MakeEntryDetailId(recordID, entryNumber, inci);
    return Save();
}

bool __TCEntryDetail::LoadFirst() {
    if (ownerEntry == nullptr) return false;
    // Every walk starts at incident 0 of the owner's entry.
    return Load(static_cast<int32_t>(ownerEntry->GetEntryNumber()), 0);
}

bool __TCEntryDetail::LoadNext() {
    return LoadNextIncident(*this, GetIncident(), [this](int16_t inci) { SetIncident(inci); });
}

bool __TCEntryDetail::SaveNew() {
    if (ownerEntry == nullptr) return false;
    unsigned char id[recordid::kSize];
    // The host is given incident -1; recordID takes this id, and the owner's flag is set, only
    // after the host reports success.
    MakeEntryDetailId(id, GetEntryNumber(), -1);
    // An object without a data block allocates one; if allocation fails, false is returned before
    // the host is called.
    void* storage = dataBlock != nullptr ? dataBlock : Allocate();
    if (storage == nullptr) return false;
    if (TX_CreateQData(Tag(), id, storage, DataSize(), version) == 0) return false;
    std::memcpy(recordID, id, sizeof id);
    _SetEntryFlag(ownerEntry, true);
    return true;
}

bool __TCEntryDetail::_LoadScratch(int32_t entryNumber, int16_t inci, unsigned char (&scratch)[kScratchSize]) {
    int32_t size = DataSize();
    // Kinds with no size, or a size beyond kScratchSize, fail at once because their records cannot
    // be read into the scratch buffer.
    if (size <= 0 || size > kScratchSize) return false;
    std::memset(scratch, 0, sizeof scratch);
    unsigned char id[recordid::kSize];
    MakeEntryDetailId(id, entryNumber, inci);
    return TX_LoadQData(Tag(), id, scratch, &size, version) != 0;
}

bool __TCEntryDetail::_HasAnyMod(TCNote* note) {
    if (note == nullptr) return false;
    unsigned char scratch[kScratchSize];
    // A note has a detail of this kind when incident 0 of its entry loads; the loaded bytes are
    // discarded.
    return _LoadScratch(static_cast<int32_t>(note->_GetEntryNumber()), 0, scratch);
}

// ------------------------------------------------------- note-keyed details

int16_t __TCEntryDetailNoteID::_ScanForNoteID(TCNote* note) {
    if (note == nullptr) return -1;
    const auto entryNumber = static_cast<int32_t>(note->_GetEntryNumber());
    unsigned char scratch[kScratchSize];
    // Incidents are scanned from 0 until a load fails. Example: with records for notes 5 and 7 at
    // incidents 0 and 1, note 7 gives 1, and note 9 gives -1 once incident 2 fails.
    for (int32_t inci = 0; inci <= INT16_MAX; ++inci) {
        if (!_LoadScratch(entryNumber, static_cast<int16_t>(inci), scratch)) return -1;
        if (_IsDataForNoteID(scratch, note->GetNoteID())) return static_cast<int16_t>(inci);
    }
    return -1;
}

bool __TCEntryDetailNoteID::SaveAt(TCNote* note) {
    // A kind that cannot be scanned would gain a second record for the note.
    if (note == nullptr || DataSize() <= 0 || DataSize() > kScratchSize) return false;
    const auto entryNumber = static_cast<int32_t>(note->_GetEntryNumber());
    const int16_t inci = _ScanForNoteID(note);
    _SetDataNoteID(note->GetNoteID());
    void* storage = dataBlock != nullptr ? dataBlock : Allocate();
    if (storage == nullptr) return false;
    unsigned char id[recordid::kSize];
    MakeEntryDetailId(id, entryNumber, inci);
    // With no matching incident, a new record is created at incident -1; a match rewrites that
    // incident in place.
    const int16_t result = inci == -1 ? TX_CreateQData(Tag(), id, storage, DataSize(), version)
                                      : TX_SaveQData(Tag(), id, storage, DataSize(), version);
    if (result == 0) return false;
    std::memcpy(recordID, id, sizeof id);
    // The note flag and recordID are updated only after the host accepts the write.
    _SetNoteFlag(note, true);
    return true;
}

bool __TCEntryDetailNoteID::EraseAt(TCNote* note) {
    if (note == nullptr) return false;
    const auto entryNumber = static_cast<int32_t>(note->_GetEntryNumber());
    const int16_t inci = _ScanForNoteID(note);
    unsigned char id[recordid::kSize];
    MakeEntryDetailId(id, entryNumber, inci);
    if (TX_DeleteQData(Tag(), id, version) == 0) return false;
    // The note keeps its flag while a record of this kind still loads at incident 0 of its entry.
    if (!_HasAnyMod(note)) _SetNoteFlag(note, false);
    std::memcpy(recordID, id, sizeof id);
    SetIncident(-1);
    return true;
}

// ------------------------------------------------------ detail collections

void __TCCollectionEntryDetail::LoadAll(uint32_t version) {
    // Owners without a record or with entry number 0 leave the collection as it was; otherwise it
    // is emptied and refilled.
    if (ownerEntry == nullptr || ownerEntry->entryRecord == nullptr || ownerEntry->GetEntryNumber() == 0) return;
    _FreeElements();
    count = 0;
    // One element serves as a cursor that is walked through the incidents; each loaded record is
    // cloned into the collection, and unique_ptr frees the cursor.
    std::unique_ptr<__TCBaseData> created(CreateElement(version));
    auto* element = dynamic_cast<__TCEntryDetail*>(created.get());
    if (element == nullptr) return;
    element->customTag = elementTag;
    element->SetEntryNumber(static_cast<int32_t>(ownerEntry->GetEntryNumber()));
    element->ownerEntry = ownerEntry;
    // With no record at incident 0, the collection stays empty.
    if (!element->LoadFirst()) return;
    do {
        _AddCloneOf(element);
    } while (element->LoadNext());
}

bool __TCCollectionEntryDetail::DestroyItemAt(int index, bool* destroyed) {
    if (destroyed != nullptr) *destroyed = false;
    auto* doomed = dynamic_cast<__TCEntryDetail*>(GetItemAt(index));
    if (doomed == nullptr) return false;
    // The others keep naming their records only if this one is really gone.
    if (!doomed->DeleteData()) return false;
    if (destroyed != nullptr) *destroyed = true;
    // Example: with elements at incidents 0, 1 and 2, removing 1 moves the element at 2 down to 1,
    // and the one at 0 is untouched.
    const int16_t removed = doomed->GetIncident();
    for (int32_t i = 0; i < count; ++i) {
        auto* other = dynamic_cast<__TCEntryDetail*>(GetItemAt(i));
        if (other != nullptr && other != doomed && other->GetIncident() > removed)
            other->SetIncident(static_cast<int16_t>(other->GetIncident() - 1));
    }
    DeleteItemAt(index);
    delete doomed;
    // False both on failure and after removing the last element; destroyed tells the two apart.
    return count > 0;
}

// ------------------------------------------------------------- cell details

int16_t __TCCellDetail::GetStaff() const { return recordid::staff.get(recordID); }
int16_t __TCCellDetail::GetMeasure() const { return recordid::measure.get(recordID); }
int16_t __TCCellDetail::GetIncident() const { return recordid::cellIncident.get(recordID); }
void __TCCellDetail::SetIncident(int16_t inci) { recordid::cellIncident.set(recordID, inci); }

bool __TCCellDetail::Load(int16_t staff, int16_t measure, int16_t inci) {
    // The identifier is cleared first, so no bytes of an earlier identifier remain.
    std::memset(recordID, 0, sizeof recordID);
    recordid::staff.set(recordID, staff);
    recordid::measure.set(recordID, measure);
    recordid::cellIncident.set(recordID, inci);
    return LoadDataBlock();
}

bool __TCCellDetail::LoadFirst() {
    if (ownerCell == nullptr) return false;
    // Staff and measure are cut to their low 16 bits: a measure of 70000 becomes 4464.
    return Load(static_cast<int16_t>(ownerCell->staff & 0xFFFF), static_cast<int16_t>(ownerCell->measure & 0xFFFF), 0);
}

bool __TCCellDetail::LoadNext() {
    // Cell details step incidents the same way as entry details, using the cell incident field.
    return LoadNextIncident(*this, GetIncident(), [this](int16_t inci) { SetIncident(inci); });
}

}  // namespace tc
