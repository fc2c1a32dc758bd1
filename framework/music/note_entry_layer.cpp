#include "framework/music/note_entry_layer.h"

#include <cstring>

#include "framework/document/measure_browser.h"
#include "framework/music/tuplet.h"
#include "host/frame_calls.h"
#include "host/host_calls.h"

namespace tc {

namespace qe = qxentry;

namespace {

// The entryFlags bits a copied record keeps: the others announce details
// stored under the original entry number, which stay behind.
constexpr uint32_t kCopiedEntryFlags = 0xFF85AB3F;
constexpr uint16_t kCopiedEntryFlags2Cleared = 0x0020;
// Tuplet definitions are stored as the tuplet records of the entry, by entry number and index.
constexpr uint32_t kTupletTag = TCTuplet::kTag;
constexpr int32_t kTupletDefinitionSize = TCTuplet::kDataSize;

unsigned char* Record(QXTGF2005a* frame, int index) {
    return static_cast<unsigned char*>(qxtgf::entries.get(frame)) + qe::kSize * index;
}

int16_t FrameStaff(QXTGF2005a* frame) {
    return TX_SlotToInst(qxtgf::slot.get(frame), qxtgf::staffList.get(frame), FRAMEWORK_VERSION);
}

// The staves frames stand on, taken in layer order. The frames of a layer
// come from one slot and list: the staff is converted again only where a
// frame names others than the frame before it.
class FrameStaves {
public:
    int16_t Of(QXTGF2005a* frame) {
        const int16_t slot = qxtgf::slot.get(frame);
        const uint16_t list = qxtgf::staffList.get(frame);
        if (!known || slot != lastSlot || list != lastList) {
            staff = FrameStaff(frame);
            lastSlot = slot;
            lastList = list;
            known = true;
        }
        return staff;
    }

private:
    bool known = false;
    int16_t lastSlot = 0;
    uint16_t lastList = 0;
    int16_t staff = 0;
};

// Calls visit(frame, staff) for each frame held, in order.
template <class Visit>
void ForEachFrame(QXTGF2005a* const* frames, int32_t frameCount, Visit visit) {
    FrameStaves staves;
    for (int32_t i = 0; i < frameCount; ++i)
        if (QXTGF2005a* frame = frames[i]) visit(frame, staves.Of(frame));
}

// Appends the place of every record of `frame`, standing on `staff`.
void AddPlaces(std::vector<TCNoteEntryLayer::_EntryPlace>& places, QXTGF2005a* frame, int16_t staff) {
    const int16_t measure = qxtgf::measure.get(frame);
    const int16_t n = qxtgf::entryCount.get(frame);
    if (n <= 0) return;
    unsigned char* records = Record(frame, 0);
    for (int16_t j = 0; j < n; ++j) {
        unsigned char* record = records + qe::kSize * j;
        places.push_back({frame, record, j, measure, staff, qe::duration.get(record)});
    }
}

// Which entries lie inside a region: those on its staves in its measures,
// and in its first and last measure only those whose place there is within
// it; the record's elapsed position is read in those two measures alone.
class RegionBounds {
public:
    explicit RegionBounds(TCMusicRegion* region)
        : region(region), staves(region->_CalcStaffSpan()), first(region->GetStartMeasure()), last(region->GetEndMeasure()) {}
    // Whether entries on `staff` in `measure` may be inside.
    bool Spans(int16_t staff, int16_t measure) const {
        return staff >= staves.first && staff <= staves.last && measure >= first && measure <= last;
    }
    // Whether the entry of `record`, on `staff` in `measure`, is inside.
    bool Holds(int16_t staff, int16_t measure, const unsigned char* record) const {
        return Spans(staff, measure) &&
               ((measure != first && measure != last) || region->_IsPosWithin(staves, staff, measure, qe::elapsed.get(record)));
    }

private:
    TCMusicRegion* region;
    TCMusicRegion::StaffSpan staves;
    int16_t first, last;
};

}  // namespace

// ---------------------------------------------------------------- __TCNoteEntryCollection

void __TCNoteEntryCollection::_CopyEntries(QXTGF2005a* from, QXTGF2005a* to) {
    TX_DeleteQXENTRY(to, 0, qxtgf::entryCount.get(to), FRAMEWORK_VERSION);
    const int16_t n = qxtgf::entryCount.get(from);
    if (n > 0) TX_InsertQXENTRY(to, 0, n, FRAMEWORK_VERSION);
    // Copy only as many records as the host really made room for.
    const int16_t room = qxtgf::entryCount.get(to);
    for (int i = 0; i < n && i < room; ++i) {
        unsigned char* target = Record(to, i);
        const uint32_t ownNumber = qe::entryNumber.get(target);
        std::memcpy(target, Record(from, i), qe::kSize);
        qe::entryNumber.set(target, ownNumber);
        qe::entryFlags.set(target, qe::entryFlags.get(target) & kCopiedEntryFlags);
        qe::entryFlags2.set(target, static_cast<uint16_t>(qe::entryFlags2.get(target) & ~kCopiedEntryFlags2Cleared));
    }
}

// ---------------------------------------------------------------- TCNoteEntryLayer

TCNoteEntryLayer::TCNoteEntryLayer(int16_t layer_, int16_t staff_, int16_t startMeasure_, int16_t endMeasure_)
    : layer(layer_), staff(staff_), startMeasure(startMeasure_), endMeasure(endMeasure_) {
    // -1: to the document's last measure, as the measure records count them.
    if (endMeasure == -1) {
        TCBrowserMeasures measures;
        endMeasure = static_cast<int16_t>(measures.GetCount());
    }
}

TCNoteEntryLayer::~TCNoteEntryLayer() { ReleaseAll(); }

void TCNoteEntryLayer::ReleaseEntries() {
    for (int32_t i = 0; i < count && !elementsPending; ++i) {
        __TCBase* element = items[i];
        if (block != nullptr && block->Holds(element))
            block->Destroy(static_cast<TCNoteEntry*>(element));
        else
            delete element;
        items[i] = nullptr;
    }
    // Nothing left to delete (or nothing made): this empties the collection
    // and counts the change.
    _DiscardElements();
    if (block != nullptr) block->Release();
    block = nullptr;
}

void TCNoteEntryLayer::ReleaseAll() {
    ReleaseEntries();
    for (int32_t i = 0; i < frameCount; ++i)
        if (frames[i] != nullptr) TX_FreeTGF(frames[i], FRAMEWORK_VERSION);
    delete[] frames;
    frames = nullptr;
    frameCount = 0;
    InvalidateRegionCache();
}

bool TCNoteEntryLayer::Load() {
    ReleaseAll();
    if (endMeasure < startMeasure) return false;
    frameCount = endMeasure - startMeasure + 1;
    frames = new QXTGF2005a*[static_cast<std::size_t>(frameCount)]();
    // A hidden layer stays without frames. Whether it shows and where the
    // staff stands cannot change while the frames load: asked once.
    if (visibleOnly && TX_GetShowLayer(layer, FRAMEWORK_VERSION) == 0) {
        _SetupEntries();
        return true;
    }
    const int16_t slot = TX_InstToSlot(staff, 0, FRAMEWORK_VERSION);
    // The records' places are taken as each frame arrives, while its
    // records are still in cache from the host's copy.
    std::vector<_EntryPlace>& places = recordPlaces.places;
    places.clear();
    FrameStaves staves;
    for (int32_t m = startMeasure; m <= endMeasure; ++m) {
        QXTGF2005a* frame = TX_LoadTGF(0, slot, static_cast<int16_t>(m), layer, 1, FRAMEWORK_VERSION);
        if (frame == nullptr) {
            ReleaseAll();
            return false;
        }
        frames[m - startMeasure] = frame;
        // Room for as many records in every measure as in the first, so
        // that a long layer's places are not copied over and over.
        if (m == startMeasure) places.reserve(static_cast<std::size_t>(frameCount) * qxtgf::entryCount.get(frame));
        AddPlaces(places, frame, staves.Of(frame));
    }
    _SetupEntries();
    recordPlaces.valid = true;
    recordPlaces.recordGeneration = recordGeneration;
    return true;
}

int32_t TCNoteEntryLayer::CountRecords() const {
    int32_t total = 0;
    for (int32_t i = 0; i < frameCount; ++i)
        if (frames[i] != nullptr && qxtgf::entryCount.get(frames[i]) > 0) total += qxtgf::entryCount.get(frames[i]);
    return total;
}

void TCNoteEntryLayer::_SetupEntries() {
    // A layer without entries yet makes them when they are first asked for:
    // comparing rhythms reads the records and needs none. One set up again
    // adds the entries of its frames after those it holds.
    if (GetCount() != 0) {
        MakeFrameEntries();
        return;
    }
    count = CountRecords();
    elementsPending = count > 0;
    InvalidateRegionCache();
}

void TCNoteEntryLayer::_MakePendingElements() {
    const int32_t pending = count;
    elementsPending = false;
    count = 0;
    try {
        MakeFrameEntries();
    } catch (...) {
        ReleaseEntries();
        count = pending;
        elementsPending = true;
        throw;
    }
}

void TCNoteEntryLayer::MakeFrameEntries() {
    // Room for every entry at once: the collection grows by ten at a time,
    // which would copy the pointer array over and over in a long layer.
    const int32_t total = CountRecords();
    _RequireElement(total);
    // Entries made earlier (a layer set up again) stay where they are, and
    // those the block has no room for come from the heap.
    if (block == nullptr && total > 0) block = _TCNoteEntryBlock::Create(total);
    TCNoteEntry* previous = nullptr;
    ForEachFrame(frames, frameCount, [&](QXTGF2005a* frame, int16_t frameStaff) {
        const int16_t n = qxtgf::entryCount.get(frame);
        const int16_t measure = qxtgf::measure.get(frame);
        unsigned char* records = n > 0 ? Record(frame, 0) : nullptr;
        for (int j = 0; j < n; ++j) {
            TCNoteEntry* entry =
                block != nullptr ? block->Emplace(records + qe::kSize * j, frame, measure, frameStaff, previous) : nullptr;
            if (entry == nullptr) entry = new TCNoteEntry(frame, j, previous, frameStaff);
            if (previous != nullptr) previous->next = entry;
            Add(entry);
            previous = entry;
        }
    });
    InvalidateRegionCache();
}

bool TCNoteEntryLayer::Save() { return _SaveFrames(nullptr); }

bool TCNoteEntryLayer::_SaveFrames(const std::function<void(QXTGF2005a* frame)>& finishFrame) {
    bool ok = true;
    // Cleaning gives empty rests a note record: the notes of a frame's
    // entries follow right after it is saved, while its records are at hand.
    // A frame's entries stand together in record order unless the collection
    // was rearranged; those this walk does not reach follow at the end.
    int32_t unsynced = 0;
    for (int32_t i = 0; i < frameCount; ++i) {
        QXTGF2005a* frame = frames[i];
        if (frame == nullptr) continue;
        if (finishFrame) finishFrame(frame);
        bool unnumbered = false;
        const int16_t n = qxtgf::entryCount.get(frame);
        for (int j = 0; j < n && !unnumbered; ++j) unnumbered = qe::entryNumber.get(Record(frame, j)) == 0;
        const bool saved = TX_SaveTGF(frame, FRAMEWORK_VERSION) != 0;
        if (!saved) ok = false;
        // Learn the numbers the host gave new records. After a refused save
        // the frame is kept as it is: reloading it would drop the edits.
        if (saved && unnumbered) {
            if (QXTGF2005a* reloaded = _SilentTGFUpdate(frame))
                frames[i] = reloaded;
            else
                ok = false;  // saved, but its new entries still lack their numbers
        }
        while (unsynced < count && !elementsPending) {
            TCNoteEntry* entry = GetItemAt(unsynced);
            if (entry == nullptr || entry->frame != frames[i]) break;
            entry->_SyncNoteCollection();
            ++unsynced;
        }
    }
    // Cleaning rewrote records on their way out, and reloaded frames carry
    // the places the host gave new entries.
    InvalidateRegionCache();
    // Entries not made yet take their note counts when they are made.
    for (; unsynced < count && !elementsPending; ++unsynced)
        if (TCNoteEntry* entry = GetItemAt(unsynced)) entry->_SyncNoteCollection();
    return ok;
}

void TCNoteEntryLayer::SyncNotes(QXTGF2005a* frame) {
    // Cleaning gives empty rests a note record: their note objects follow.
    for (int32_t i = 0; i < count; ++i) {
        TCNoteEntry* entry = GetItemAt(i);
        if (entry != nullptr && (frame == nullptr || entry->frame == frame)) entry->_SyncNoteCollection();
    }
}

QXTGF2005a* TCNoteEntryLayer::_SilentTGFUpdate(QXTGF2005a* frame) {
    QXTGF2005a* reloaded = TX_LoadTGF(qxtgf::staffList.get(frame), qxtgf::slot.get(frame), qxtgf::measure.get(frame),
                                      qxtgf::layer.get(frame), 0, FRAMEWORK_VERSION);
    if (reloaded == nullptr) return nullptr;
    // The entries are rebound record for record; a host that answers with
    // another number of records leaves the layer on its old frame.
    if (qxtgf::entryCount.get(reloaded) != qxtgf::entryCount.get(frame)) {
        TX_FreeTGF(reloaded, FRAMEWORK_VERSION);
        return nullptr;
    }
    for (int i = 0; i < GetCount(); ++i) {
        TCNoteEntry* entry = GetItemAt(i);
        if (entry == nullptr || entry->frame != frame) continue;
        const int index = entry->_CalcTGFIndex();
        if (index >= 0) entry->_Rebind(reloaded, index);
    }
    InvalidateRegionCache();
    TX_FreeTGF(frame, FRAMEWORK_VERSION);
    return reloaded;
}

bool TCNoteEntryLayer::_LoadRedir(int16_t newLayer, int16_t newStaff, int16_t newStartMeasure) {
    ReleaseAll();
    if (endMeasure < startMeasure) return false;
    frameCount = endMeasure - startMeasure + 1;
    frames = new QXTGF2005a*[static_cast<std::size_t>(frameCount)]();
    for (int32_t i = startMeasure; i <= endMeasure; ++i) {
        const int32_t k = i - startMeasure;
        if (visibleOnly && TX_GetShowLayer(layer, FRAMEWORK_VERSION) == 0) continue;
        QXTGF2005a* target = TX_LoadTGF(0, TX_InstToSlot(newStaff, 0, FRAMEWORK_VERSION),
                                        static_cast<int16_t>(newStartMeasure + k), newLayer, 0, FRAMEWORK_VERSION);
        if (target == nullptr) {
            ReleaseAll();
            return false;
        }
        frames[k] = target;
        QXTGF2005a* source =
            TX_LoadTGF(0, TX_InstToSlot(staff, 0, FRAMEWORK_VERSION), static_cast<int16_t>(i), layer, 0, FRAMEWORK_VERSION);
        // A source measure the host cannot supply leaves the target as it is.
        if (source != nullptr) {
            _CopyEntries(source, target);
            TX_FreeTGF(source, FRAMEWORK_VERSION);
        }
    }
    staff = newStaff;
    endMeasure = static_cast<int16_t>(newStartMeasure + (endMeasure - startMeasure));
    startMeasure = newStartMeasure;
    layer = newLayer;
    _SetupEntries();
    return true;
}

TCNoteEntryLayer* TCNoteEntryLayer::CreateCloneEntries(int16_t newLayer, int16_t newStaff, int16_t newStartMeasure) {
    auto* clone = new TCNoteEntryLayer(layer, staff, startMeasure, endMeasure);
    clone->_LoadRedir(newLayer, newStaff, newStartMeasure);
    return clone;
}

const std::vector<TCNoteEntry*>& TCNoteEntryLayer::RebuildRegionEntries(TCMusicRegion* region) {
    RegionCache& cache = regionCache;
    cache.entries.clear();
    cache.entries.reserve(static_cast<std::size_t>(count));
    const RegionBounds bounds(region);
    for (int32_t i = 0; i < count; ++i) {
        TCNoteEntry* entry = GetItemAt(i);
        if (entry != nullptr && bounds.Holds(entry->staff, entry->measure, entry->entryRecord)) cache.entries.push_back(entry);
    }
    cache.valid = true;
    cache.recordGeneration = recordGeneration;
    cache.collectionChanges = _GetChangeCount();
    cache.entryCount = count;
    cache.regionStamp = region->_GetContentStamp();
    return cache.entries;
}

const std::vector<TCNoteEntryLayer::_EntryPlace>& TCNoteEntryLayer::_GetRegionPlaces(TCMusicRegion* region) {
    PlaceCache& cache = placeCache;
    if (!elementsPending) {
        // Made entries may have been edited, moved or added: theirs are the places.
        cache.valid = false;
        cache.places.clear();
        for (TCNoteEntry* entry : RegionEntries(region))
            cache.places.push_back({entry->frame, entry->entryRecord, static_cast<int16_t>(entry->_CalcTGFIndex()),
                                    entry->measure, entry->staff, entry->GetDuration()});
        return cache.places;
    }
    if (cache.valid && cache.recordGeneration == recordGeneration && cache.regionStamp == region->_GetContentStamp())
        return cache.places;
    const std::vector<_EntryPlace>& all = RecordPlaces();
    cache.places.clear();
    cache.places.reserve(all.size());
    const RegionBounds bounds(region);
    for (const _EntryPlace& place : all)
        if (bounds.Holds(place.staff, place.measure, place.record)) cache.places.push_back(place);
    cache.valid = true;
    cache.recordGeneration = recordGeneration;
    cache.regionStamp = region->_GetContentStamp();
    return cache.places;
}

const std::vector<TCNoteEntryLayer::_EntryPlace>& TCNoteEntryLayer::RecordPlaces() {
    if (recordPlaces.valid && recordPlaces.recordGeneration == recordGeneration) return recordPlaces.places;
    // The entries would be made frame by frame, record by record, with the
    // frame's measure and staff: their places are read the same way.
    recordPlaces.places.clear();
    recordPlaces.places.reserve(static_cast<std::size_t>(count));
    ForEachFrame(frames, frameCount,
                 [&](QXTGF2005a* frame, int16_t frameStaff) { AddPlaces(recordPlaces.places, frame, frameStaff); });
    recordPlaces.valid = true;
    recordPlaces.recordGeneration = recordGeneration;
    return recordPlaces.places;
}

int TCNoteEntryLayer::CalcRegionCount(TCMusicRegion* region) {
    return static_cast<int>(RegionEntries(region).size());
}

int TCNoteEntryLayer::ForEachInRegion(TCIteratorHandler* handler, TCMusicRegion* region) {
    int done = 0;
    // The handler may change the collection (the count is read at every
    // step), not the staves: the region's slots are converted once.
    const TCMusicRegion::StaffSpan staves = region->_CalcStaffSpan();
    for (int32_t i = 0; i < count; ++i) {
        TCNoteEntry* entry = GetItemAt(i);
        if (entry == nullptr || !region->_IsPosWithin(staves, entry->staff, entry->measure, entry->GetElapsed()))
            continue;
        if (!handler->Iterate(entry)) break;
        ++done;
    }
    return done;
}

TCNoteEntries* TCNoteEntryLayer::CreateRegionEntries(TCMusicRegion* region) {
    auto* entries = new TCNoteEntries();
    TCNoteEntry* previous = nullptr;
    for (TCNoteEntry* inside : RegionEntries(region)) {
        TCNoteEntry* clone = inside->CreateShallowClone();
        clone->previous = previous;
        if (previous != nullptr) previous->next = clone;
        entries->Add(clone);
        previous = clone;
    }
    return entries;
}

int32_t TCNoteEntryLayer::CalcFrameDuration(int measure) {
    if (measure < startMeasure || measure > endMeasure) return 0;
    QXTGF2005a* frame = frames != nullptr ? frames[measure - startMeasure] : nullptr;
    if (frame == nullptr) return 0;
    return TX_GetTGFDuration(frame, FRAMEWORK_VERSION);
}

TCNoteEntry* TCNoteEntryLayer::InsertEntriesAfter(TCNoteEntry* entry, int insertCount) {
    const int position = GetIndexOf(entry);
    if (position < 0 || insertCount < 1 || insertCount > 0x7FFF) return nullptr;
    TCNoteEntry* following = entry->next;
    QXTGF2005a* frame = entry->frame;
    const int t = entry->_CalcTGFIndex() + 1;
    if (TX_InsertQXENTRY(frame, static_cast<int16_t>(t), static_cast<int16_t>(insertCount), FRAMEWORK_VERSION) == 0) {
        SyncNotes(frame);
        return nullptr;
    }
    InvalidateRegionCache();

    // The host may have moved the whole array: every entry of this frame is
    // rebound, those before the insertion point too. Entries of a frame
    // stand in the collection in record order.
    int record = 0;
    for (int i = 0; i < count; ++i) {
        TCNoteEntry* e = GetItemAt(i);
        if (e == nullptr || e->frame != frame) continue;
        if (record == t) record += insertCount;
        e->_Rebind(frame, record++);
    }

    const int16_t frameStaff = entry->staff;
    TCNoteEntry* previous = entry;
    TCNoteEntry* first = nullptr;
    for (int i = 0; i < insertCount; ++i) {
        auto* added = new TCNoteEntry(frame, t + i, previous, frameStaff);
        InsertItemAt(added, position + i + 1);
        previous->next = added;
        previous = added;
        if (first == nullptr) first = added;
    }
    previous->next = following;
    if (following != nullptr) following->previous = previous;
    return first;
}

bool TCNoteEntryLayer::CloneTuplets(TCNoteEntryLayer* other) {
    if (GetCount() != other->GetCount()) return false;
    bool allStored = true;
    for (int i = 0; i < GetCount(); ++i) {
        TCNoteEntry* from = other->GetItemAt(i);
        TCNoteEntry* to = GetItemAt(i);
        if (from == nullptr || to == nullptr || (from->GetEntryFlags() & qe::kTupletStart) == 0) continue;
        // Definitions are kept under the entry's number: an entry the host
        // has not numbered yet (not saved since it was made) has none, and
        // all such entries would share the key 0.
        const uint32_t number = to->GetEntryNumber();
        bool stored = false;
        unsigned char definition[kTupletDefinitionSize];
        for (int16_t n = 0; from->_GetTupletDef(n, definition); ++n) {
            if (number == 0) {
                allStored = false;
                break;
            }
            unsigned char id[recordid::kSize] = {};
            recordid::entryNumber.set(id, static_cast<int32_t>(number));
            recordid::detailIncident.set(id, n);
            if (TX_SaveQData(kTupletTag, id, definition, kTupletDefinitionSize, FRAMEWORK_VERSION) != 0)
                stored = true;
            else
                allStored = false;
        }
        // The flag announces a definition only when one was really stored.
        uint32_t flags = to->GetEntryFlags();
        Set32BitFlag(&flags, qe::kTupletStart, stored);
        to->SetEntryFlags(flags);
    }
    return allStored;
}

}  // namespace tc
