#include "framework/music/note_entry.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "host/frame_calls.h"
#include "host/host_calls.h"

namespace tc {

namespace qe = qxentry;
namespace qn = qxnote;

namespace {

// Fixed-size objects, made a batch at a time on the heap and given back only
// when the module unloads: layers build and drop thousands of entries and
// notes per command, and the general heap pays for that churn in
// consolidation work. The free slots' addresses are kept on a stack of
// their own rather than inside the slots, so taking one does not read
// memory that has long left the cache. Host user-interface thread only,
// like everything here.
template <std::size_t Size>
class ObjectPool {
public:
    ObjectPool() = default;
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;
    ~ObjectPool() {
        for (void* batch : batches) ::operator delete(batch);
    }

    void* Take() {
        if (free.empty()) Refill();
        void* slot = free.back();
        free.pop_back();
        return slot;
    }
    // The stack has room for every slot ever made: giving one back never allocates.
    void Give(void* object) noexcept { free.push_back(object); }

private:
    struct alignas(std::max_align_t) Slot {
        unsigned char bytes[Size];
    };
    static constexpr std::size_t kBatch = 256;
    void Refill() {
        // Out of memory raises the runtime's exception, as any allocation does.
        batches.reserve(batches.size() + 1);
        free.reserve((batches.size() + 1) * kBatch);
        auto* batch = static_cast<Slot*>(::operator new(sizeof(Slot) * kBatch));
        batches.push_back(batch);
        // Handed out in address order.
        for (std::size_t i = kBatch; i-- > 0;) free.push_back(&batch[i]);
    }
    std::vector<void*> free;
    std::vector<void*> batches;
};

ObjectPool<sizeof(TCNote)>& NotePool() {
    static ObjectPool<sizeof(TCNote)> pool;
    return pool;
}

ObjectPool<sizeof(TCNoteEntry)>& EntryPool() {
    static ObjectPool<sizeof(TCNoteEntry)> pool;
    return pool;
}

using NoteSlotArray = __TCBase* [qxentry::kMaxNotes];
ObjectPool<sizeof(NoteSlotArray)>& NoteSlotPool() {
    static ObjectPool<sizeof(NoteSlotArray)> pool;
    return pool;
}

}  // namespace

void* TCNote::operator new(std::size_t size) {
    return size == sizeof(TCNote) ? NotePool().Take() : ::operator new(size);
}

void TCNote::operator delete(void* object, std::size_t size) noexcept {
    if (object == nullptr) return;
    if (size == sizeof(TCNote))
        NotePool().Give(object);
    else
        ::operator delete(object);
}

void* TCNoteEntry::operator new(std::size_t size) {
    return size == sizeof(TCNoteEntry) ? EntryPool().Take() : ::operator new(size);
}

void TCNoteEntry::operator delete(void* object, std::size_t size) noexcept {
    if (object == nullptr) return;
    if (size != sizeof(TCNoteEntry))
        ::operator delete(object);
    else if (!_TCNoteEntryBlock::GiveBack(object))
        EntryPool().Give(object);
}

// ---------------------------------------------------------------- _TCNoteEntryBlock

namespace {

// The blocks whose memory is still there: a layer's while it holds it, and
// one its layer let go of while entries of it live on elsewhere. A few at a time.
std::vector<_TCNoteEntryBlock*>& LiveBlocks() {
    static std::vector<_TCNoteEntryBlock*> blocks;
    return blocks;
}

}  // namespace

_TCNoteEntryBlock* _TCNoteEntryBlock::Create(int32_t capacity) {
    const auto room = static_cast<std::size_t>(capacity > 0 ? capacity : 1);
    std::vector<_TCNoteEntryBlock*>& blocks = LiveBlocks();
    blocks.reserve(blocks.size() + 1);
    auto* block = new _TCNoteEntryBlock();
    try {
        block->begin = static_cast<TCNoteEntry*>(::operator new(room * sizeof(TCNoteEntry)));
    } catch (...) {
        delete block;
        throw;
    }
    block->end = block->begin + room;
    block->next = block->begin;
    blocks.push_back(block);
    return block;
}

void _TCNoteEntryBlock::Release() {
    released = true;
    if (live == 0) Free();
}

void _TCNoteEntryBlock::Free() {
    std::vector<_TCNoteEntryBlock*>& blocks = LiveBlocks();
    blocks.erase(std::find(blocks.begin(), blocks.end(), this));
    ::operator delete(static_cast<void*>(begin));
    delete this;
}

bool _TCNoteEntryBlock::GiveBack(void* object) {
    for (_TCNoteEntryBlock* block : LiveBlocks()) {
        if (!block->Holds(object)) continue;
        --block->live;
        if (block->released && block->live == 0) block->Free();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- TCNote

uint32_t TCNote::_GetEntryNumber() const { return noteEntry ? noteEntry->GetEntryNumber() : 0; }

void TCNote::SetEntryFlag(uint32_t mask, bool on) {
    if (noteEntry == nullptr || noteEntry->entryRecord == nullptr) return;
    uint32_t flags = noteEntry->GetEntryFlags();
    Set32BitFlag(&flags, mask, on);
    noteEntry->SetEntryFlags(flags);
}

void TCNote::_SetNoteDetailEntryFlag(bool on) { SetEntryFlag(qe::kNoteDetails, on); }
void TCNote::_SetArticulationEntryFlag(bool on) { SetEntryFlag(qe::kArticulations, on); }
void TCNote::_SetSpecialAltsEntryFlag(bool on) { SetEntryFlag(qe::kSpecialAlts, on); }

namespace {

// Displacement and raiseLower in one word: equal words, the same pitch.
uint32_t PitchKey(const unsigned char* note) {
    return static_cast<uint16_t>(qn::displacement.get(note)) |
           static_cast<uint32_t>(static_cast<uint16_t>(qn::raiseLower.get(note))) << 16;
}

bool IsSamePitch(const unsigned char* a, const unsigned char* b) {
    return qn::displacement.get(a) == qn::displacement.get(b) && qn::raiseLower.get(a) == qn::raiseLower.get(b);
}

// A note record as a note added to an entry starts: created, with `id`.
void StartAddedNote(unsigned char* slot, int16_t id) {
    std::memset(slot, 0, qn::kSize);
    qn::noteFlags.set(slot, qn::kCreated);
    qn::noteID.set(slot, id);
}

void CopyPitch(unsigned char* to, const unsigned char* from) {
    qn::displacement.set(to, qn::displacement.get(from));
    qn::raiseLower.set(to, qn::raiseLower.get(from));
}

}  // namespace

bool TCNote::IsIdenticalPitch(const TCNote* other) const { return IsSamePitch(noteRecord, other->noteRecord); }

bool TCNote::IsLowerPitchThan(const TCNote* other) const {
    if (GetDisplacement() != other->GetDisplacement()) return GetDisplacement() < other->GetDisplacement();
    return GetRaiseLower() < other->GetRaiseLower();
}

// ---------------------------------------------------------------- TCNoteEntry

TCNoteEntry::TCNoteEntry(QXTGF2005a* frame_, int index, TCNoteEntry* previous_)
    : TCNoteEntry(frame_, index, previous_,
                  TX_SlotToInst(qxtgf::slot.get(frame_), qxtgf::staffList.get(frame_), FRAMEWORK_VERSION)) {}

TCNoteEntry::TCNoteEntry(QXTGF2005a* frame_, int index, TCNoteEntry* previous_, int16_t staff_)
    : TCNoteEntry(static_cast<unsigned char*>(qxtgf::entries.get(frame_)) + qe::kSize * index, frame_,
                  qxtgf::measure.get(frame_), staff_, previous_) {}

TCNoteEntry::~TCNoteEntry() {
    delete articulations;
    articulations = nullptr;
    // The notes go before the array that points at them.
    _DiscardElements();
    if (noteSlots != nullptr) NoteSlotPool().Give(noteSlots);
}

void TCNoteEntry::SetNoteFlag(bool on) {
    uint32_t flags = GetEntryFlags();
    Set32BitFlag(&flags, qe::kNoteEntry, on);
    SetEntryFlags(flags);
}

void TCNoteEntry::_UpdateNoteCollection() {
    _DiscardElements();
    if (entryRecord != nullptr) TakeRecordNoteCount();
}

void TCNoteEntry::_MakePendingElements() {
    if (noteSlots == nullptr && items == nullptr) {
        noteSlots = static_cast<__TCBase**>(NoteSlotPool().Take());
        std::fill_n(noteSlots, qe::kMaxNotes, nullptr);
        _UseOwnStorage(noteSlots, qe::kMaxNotes);
    }
    const int32_t n = count;
    elementsPending = false;
    count = 0;
    try {
        for (int i = 0; i < n; ++i) Add(new TCNote(this, i, qe::Note(entryRecord, i)));
    } catch (...) {
        _DiscardElements();
        count = n;
        elementsPending = true;
        throw;
    }
}

void TCNoteEntry::_PackQXENTRYNotes() {
    unsigned char scratch[qe::kMaxNotes][qn::kSize];
    int16_t kept = 0;
    for (int j = 0; j < GetCount() && j < qe::kMaxNotes; ++j) {
        const TCNote* note = GetItemAt(j);
        if (note == nullptr || note->markedDeleted) continue;
        std::memcpy(scratch[kept++], qe::Note(entryRecord, j), qn::kSize);
    }
    if (kept == GetCount()) return;
    if (kept == 0) {
        SetNoteFlag(false);
        SetNoteCount(0);
    } else {
        for (int k = 0; k < kept; ++k) std::memcpy(qe::Note(entryRecord, k), scratch[k], qn::kSize);
        SetNoteCount(kept);
    }
    _UpdateNoteCollection();
}

int TCNoteEntry::AppendNote() {
    const int n = count;
    if (n > qe::kMaxNotes - 1 || !IsNote()) return -1;
    unsigned char* slot = qe::Note(entryRecord, n);
    // Made before the record changes, so that running out of memory leaves
    // the entry as it was.
    TCNote* note = elementsPending ? nullptr : new TCNote(this, n, slot);
    StartAddedNote(slot, _FindUniqueNoteID());
    if (note != nullptr)
        Add(note);
    else
        ++count;  // its object is made with the others', when they are asked for
    SetNoteCount(static_cast<int16_t>(n + 1));
    return n;
}

TCNote* TCNoteEntry::AddNewNote() {
    const int n = AppendNote();
    return n < 0 ? nullptr : GetItemAt(n);
}

uint64_t TCNoteEntry::SmallNoteIDsTaken() const {
    uint64_t taken = 1;  // bit 0: no note may have ID 0
    for (int i = 0; i < count; ++i) {
        const int16_t id = qn::noteID.get(NoteRecordAt(i));
        if (id >= 1 && id <= 63) taken |= uint64_t{1} << id;
    }
    return taken;
}

int16_t TCNoteEntry::_FindUniqueNoteID() const {
    // The lowest positive ID no note has. One pass marks the IDs 1 to 63;
    // only a collection of 63 notes or more (a record holds twelve) can have
    // taken them all, and then the search goes on above, note by note.
    const int n = count;
    auto candidate = static_cast<int16_t>(std::countr_one(SmallNoteIDsTaken()));
    for (int i = 0; candidate > 63 && i < n; ++i) {
        if (qn::noteID.get(NoteRecordAt(i)) == candidate) {
            ++candidate;
            i = -1;  // scan again from the first note
        }
    }
    return candidate;
}

bool TCNoteEntry::AppendPitch(const unsigned char* from) {
    const int n = AppendNote();
    if (n < 0) return false;
    CopyPitch(qe::Note(entryRecord, n), from);
    return true;
}

bool TCNoteEntry::AddPitch(const TCNote* note) { return AppendPitch(note->noteRecord); }

int TCNoteEntry::AddPitches(TCNoteEntry* source) {
    if (!IsNote() || !source->IsNote()) return 0;
    int added = 0;
    // The source may be this very entry: walk only the notes it had.
    const int n = source->count;
    for (int i = 0; i < n && AppendPitch(source->NoteRecordAt(i)); ++i) ++added;
    return added;
}

TCNote* TCNoteEntry::FindPitch(const TCNote* note) const {
    const int i = _FindPitchIndex(note);
    return i < 0 ? nullptr : GetItemAt(i);
}

int TCNoteEntry::_FindPitchIndex(const TCNote* note) const { return FindPitchRecord(note->noteRecord); }

int TCNoteEntry::FindPitchRecord(const unsigned char* note) const {
    if (!IsNote()) return -1;
    for (int i = 0; i < count; ++i)
        if (IsSamePitch(NoteRecordAt(i), note)) return i;
    return -1;
}

bool TCNoteEntry::_AddMissingPitches(const TCNoteEntry* source) {
    if (!_CanEditRecordFrom(source) || !IsNote()) {
        bool missing = false;
        for (int i = 0; i < source->GetCount(); ++i) {
            const TCNote* note = source->GetItemAt(i);
            if (_FindPitchIndex(note) >= 0) continue;
            AddPitch(note);
            missing = true;
        }
        return missing;
    }
    // The notes are not made: the record is worked on in place. Its pitches
    // and the IDs taken are gathered once; the source's notes are read where
    // they are, and not made either.
    const int sourceCount = source->count;
    uint32_t pitches[qe::kMaxNotes];
    for (int j = 0; j < count; ++j) pitches[j] = PitchKey(qe::Note(entryRecord, j));
    uint64_t taken = SmallNoteIDsTaken();
    bool missing = false;
    for (int i = 0; i < sourceCount; ++i) {
        const unsigned char* from = source->NoteRecordAt(i);
        const uint32_t pitch = PitchKey(from);
        bool found = false;
        for (int j = 0; j < count; ++j) found |= pitches[j] == pitch;
        if (found) continue;
        missing = true;
        if (count >= qe::kMaxNotes) continue;
        pitches[count] = pitch;
        AppendPendingPitch(from, taken);
    }
    return missing;
}

bool TCNoteEntry::_TogglePitches(const TCNoteEntry* source) {
    const int n = source->count;
    // The IDs the notes hold, among which AppendNote would choose: gathered
    // for the first note added and again after a note went (two notes may
    // share an ID). 0: not gathered.
    uint64_t taken = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned char* from = source->NoteRecordAt(i);
        const int found = FindPitchRecord(from);
        if (found >= 0) {
            DeletePendingNote(found);
            taken = 0;
            continue;
        }
        if (!IsNote()) SetNoteFlag(true);
        if (count >= qe::kMaxNotes) continue;
        if (taken == 0) taken = SmallNoteIDsTaken();
        AppendPendingPitch(from, taken);
    }
    return n > 0;
}

bool TCNoteEntry::_DeletePitchesMissingFrom(const TCNoteEntry* source) {
    bool deleted = false;
    int i = 0;
    while (IsNote() && i < count) {
        if (source->FindPitchRecord(qe::Note(entryRecord, i)) >= 0) {
            ++i;
            continue;
        }
        // The following notes move down one slot: i stays.
        DeletePendingNote(i);
        deleted = true;
    }
    return deleted;
}

void TCNoteEntry::AppendPendingPitch(const unsigned char* from, uint64_t& taken) {
    // A record's twelve notes leave one of the IDs 1 to 13 free.
    const auto id = static_cast<int16_t>(std::countr_one(taken));
    taken |= uint64_t{1} << id;
    unsigned char* slot = qe::Note(entryRecord, count);
    StartAddedNote(slot, id);
    CopyPitch(slot, from);
    SetNoteCount(static_cast<int16_t>(++count));
}

void TCNoteEntry::DeletePendingNote(int index) {
    if (count <= 1) {
        MakeRest();
        return;
    }
    // What _PackQXENTRYNotes leaves: the notes kept in the first slots, the
    // slot freed at the end untouched.
    for (int i = index; i + 1 < count; ++i)
        std::memcpy(qe::Note(entryRecord, i), qe::Note(entryRecord, i + 1), qn::kSize);
    --count;
    SetNoteCount(static_cast<int16_t>(count));
}

bool TCNoteEntry::DeleteNote(TCNote* note) {
    if (GetIndexOf(note) < 0) return false;
    note->markedDeleted = true;
    bool anyLeft = false;
    for (int i = 0; i < GetCount() && !anyLeft; ++i) anyLeft = !GetItemAt(i)->markedDeleted;
    if (anyLeft)
        _PackQXENTRYNotes();
    else
        MakeRest();
    return true;
}

void TCNoteEntry::MakeRest() {
    SetNoteCount(0);
    _UpdateNoteCollection();
    uint32_t flags = GetEntryFlags();
    Set32BitFlag(&flags, qe::kNoteEntry, false);
    Set32BitFlag(&flags, qe::kNoteDetails, false);
    Set32BitFlag(&flags, qe::kSpecialAlts, false);
    Set32BitFlag(&flags, qe::kArticulations, false);
    SetEntryFlags(flags);
}

void TCNoteEntry::CopyNotes(const TCNoteEntry* source) {
    const int16_t n = source->GetNoteCount();
    if (source->entryRecord != entryRecord)
        std::memmove(qe::Note(entryRecord, 0), qe::Note(source->entryRecord, 0), n * qn::kSize);
    SetNoteCount(n);
    _UpdateNoteCollection();
}

void TCNoteEntry::CopyNote(const TCNote* note) {
    unsigned char copy[qn::kSize];
    std::memcpy(copy, note->noteRecord, qn::kSize);
    SetNoteCount(1);
    std::memcpy(qe::Note(entryRecord, 0), copy, qn::kSize);
    qn::noteID.set(qe::Note(entryRecord, 0), 1);
    _UpdateNoteCollection();
}

TCNoteEntry* TCNoteEntry::CreateShallowClone() const {
    auto* clone = new TCNoteEntry();
    try {
        clone->entryRecord = entryRecord;
        clone->frame = frame;
        clone->measure = qxtgf::measure.get(frame);
        clone->staff = TX_SlotToInst(qxtgf::slot.get(frame), qxtgf::staffList.get(frame), FRAMEWORK_VERSION);
        clone->_UpdateNoteCollection();
    } catch (...) {
        delete clone;
        throw;
    }
    return clone;
}

int TCNoteEntry::_CalcTGFIndex() const {
    if (frame == nullptr || entryRecord == nullptr) return -1;
    const auto* base = static_cast<const unsigned char*>(qxtgf::entries.get(frame));
    const int n = qxtgf::entryCount.get(frame);
    if (base == nullptr || n <= 0 || entryRecord < base) return -1;
    // The records stand back to back, 146 bytes apart.
    const auto offset = static_cast<std::size_t>(entryRecord - base);
    if (offset % qe::kSize != 0 || offset / qe::kSize >= static_cast<std::size_t>(n)) return -1;
    return static_cast<int>(offset / qe::kSize);
}

bool TCNoteEntry::_GetTupletDef(int16_t tupletNumber, unsigned char* definition) const {
    if (frame == nullptr) return false;
    const auto* list = static_cast<const unsigned char*>(qxtgf::tuplets.get(frame));
    const auto* entries = static_cast<const unsigned char*>(qxtgf::entries.get(frame));
    const int count = qxtgf::tupletCount.get(frame);
    const int entryCount = qxtgf::entryCount.get(frame);
    const uint32_t number = GetEntryNumber();
    for (int i = 0; list != nullptr && i < count; ++i) {
        const unsigned char* element = list + i * tgftuplet::kSize;
        const int16_t index = tgftuplet::entryIndex.get(element);
        // An element naming a record the frame doesn't have belongs to no entry.
        if (entries == nullptr || index < 0 || index >= entryCount) continue;
        if (qe::entryNumber.get(entries + index * qe::kSize) != number) continue;
        if (tgftuplet::tupletNumber.get(element) != tupletNumber) continue;
        std::memcpy(definition, tgftuplet::definition.in(element), tgftuplet::definition.size);
        return true;
    }
    return false;
}

void TCNoteEntry::_Rebind(QXTGF2005a* frame_, int index) {
    frame = frame_;
    entryRecord = static_cast<unsigned char*>(qxtgf::entries.get(frame_)) + qe::kSize * index;
    _UpdateNoteCollection();
}

}  // namespace tc
