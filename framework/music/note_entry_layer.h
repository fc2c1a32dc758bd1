// Note entry layers: all note entries of one layer of one staff over a range
// of measures, one host entry frame per measure, and the entry collections
// they share with cells.
//
// Calling context: host user-interface thread; nothing is locked.
// Ownership: a layer owns its frames (released with TX_FreeTGF when it is
// reloaded or destroyed) and its TCNoteEntry objects, which it makes when
// they are first asked for. It never saves implicitly. Objects returned by
// Create... belong to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "framework/core/collection.h"
#include "framework/music/note_entry.h"
#include "framework/music/region.h"

namespace tc {

// An owning collection of note entries.
class __TCNoteEntryCollection : public __TCCollection {
public:
    TCNoteEntry* GetItemAt(int index) const { return static_cast<TCNoteEntry*>(__TCCollection::GetItemAt(index)); }

    // Replaces every record of `to` by a copy of the records of `from`,
    // keeping `to`'s entry numbers and dropping the flags of details stored
    // elsewhere under the original entry numbers.
    static void _CopyEntries(QXTGF2005a* from, QXTGF2005a* to);
};

// Entries gathered from elsewhere (region clones), linked among themselves.
class TCNoteEntries : public __TCNoteEntryCollection {
public:
    const char* ClassName() const override { return "TCNoteEntries"; }
};

class TCNoteEntryLayer : public __TCNoteEntryCollection {
public:
    // An endMeasure of -1 stands for the document's last measure.
    TCNoteEntryLayer(int16_t layer, int16_t staff, int16_t startMeasure, int16_t endMeasure);
    ~TCNoteEntryLayer() override;

    const char* ClassName() const override { return "TCNoteEntryLayer"; }

    // Loads one frame per measure (null for measures of a hidden layer when
    // visibleOnly is set). False, with nothing held, when a frame fails to load.
    bool Load();
    // Saves every frame; false when any save failed (the others are still
    // saved), and when a saved frame holding new entries could not be
    // reloaded to learn their numbers (the layer keeps that frame).
    bool Save();
    // Save, calling finishFrame(frame) just before each frame goes to the
    // host: work on a frame's records done there finds them in cache, where
    // a pass over the whole layer first would have to read them again.
    bool _SaveFrames(const std::function<void(QXTGF2005a* frame)>& finishFrame);

    int CalcRegionCount(TCMusicRegion* region);
    // The index-th entry inside the region in layer order, or null. Inline:
    // comparing and operating on two layers asks it for every entry.
    TCNoteEntry* GetRegionItemAt(int index, TCMusicRegion* region) {
        const std::vector<TCNoteEntry*>& inside = RegionEntries(region);
        if (index < 0 || static_cast<std::size_t>(index) >= inside.size()) return nullptr;
        return inside[static_cast<std::size_t>(index)];
    }
    // Where an entry inside a region stands: its frame, its record and the
    // record's index there, its measure and staff, and the record's duration.
    struct _EntryPlace {
        QXTGF2005a* frame;
        unsigned char* record;
        int16_t index;
        int16_t measure;
        int16_t staff;
        int16_t duration;
    };
    // The places of the entries inside `region` in layer order, those of the
    // entries GetRegionItemAt gives one by one. Until the layer makes its
    // entries they are read from the frames, and make none: comparing
    // rhythms needs only the records. Valid until the layer, its collection
    // or its records change, or another region is asked of it.
    const std::vector<_EntryPlace>& _GetRegionPlaces(TCMusicRegion* region);
    // Whether the layer has made its entries: a layer makes them when they
    // are first asked for (GetCount, GetItemAt, GetRegionItemAt and the rest).
    bool _HasMadeEntries() const { return !elementsPending; }
    int ForEachInRegion(TCIteratorHandler* handler, TCMusicRegion* region);
    TCNoteEntries* CreateRegionEntries(TCMusicRegion* region);
    int32_t CalcFrameDuration(int measure);
    // `count` blank entries after `entry`; the first of them, or null.
    TCNoteEntry* InsertEntriesAfter(TCNoteEntry* entry, int count);
    TCNoteEntryLayer* CreateCloneEntries(int16_t layer, int16_t staff, int16_t startMeasure);
    // Copies the tuplet definitions of `other`'s entries onto the entries at
    // the same places. False when the layers differ in length, or when a
    // definition could not be stored (an entry not saved since it was made
    // has no number to keep it under; the host may refuse): such an entry is
    // left without the tuplet flag, and the others are still copied.
    bool CloneTuplets(TCNoteEntryLayer* other);

    void _SetupEntries();
    bool _LoadRedir(int16_t newLayer, int16_t newStaff, int16_t newStartMeasure);
    // Reloads `frame` from the host and rebinds its entries to the new
    // frame, which it returns after freeing the old one. Null, with the
    // entries and `frame` left as they were, when the host cannot supply the
    // frame again or answers with another number of records.
    QXTGF2005a* _SilentTGFUpdate(QXTGF2005a* frame);

    int16_t layer;
    int16_t staff;
    int16_t startMeasure;
    int16_t endMeasure;
    bool visibleOnly = true;
    int32_t frameCount = 0;
    QXTGF2005a** frames = nullptr;

protected:
    // Makes every frame's entries, on their first use.
    void _MakePendingElements() override;

private:
    void ReleaseAll();
    // Makes the entries of every frame after those held.
    void MakeFrameEntries();
    int32_t CountRecords() const;
    // Destroys the entries held, those of the block in place, and lets the block go.
    void ReleaseEntries();
    // Rebuilds the notes of entries (of `frame`, or all) whose records
    // cleaning changed under them.
    void SyncNotes(QXTGF2005a* frame);
    // The entries inside `region` in layer order, kept while the region,
    // the collection and the records its entries view stay as they were.
    const std::vector<TCNoteEntry*>& RegionEntries(TCMusicRegion* region) {
        const RegionCache& cache = regionCache;
        const bool same = cache.valid && cache.recordGeneration == recordGeneration &&
                          cache.collectionChanges == _GetChangeCount() && cache.entryCount == count &&
                          cache.regionStamp == region->_GetContentStamp();
        return same ? cache.entries : RebuildRegionEntries(region);
    }
    const std::vector<TCNoteEntry*>& RebuildRegionEntries(TCMusicRegion* region);
    // The frames or the records under the entries changed (loaded, saved,
    // reloaded, records inserted): region answers are worked out afresh.
    void InvalidateRegionCache() { ++recordGeneration; }

    // Where the entries of the frames are made; entries inserted later come
    // from the heap.
    _TCNoteEntryBlock* block = nullptr;
    // Every record's place in layer order, while the entries are not made:
    // gathered at load, frame by frame while each frame is fresh from the
    // host, or from the frames again once their records have changed.
    const std::vector<_EntryPlace>& RecordPlaces();
    struct {
        bool valid = false;
        uint64_t recordGeneration = 0;
        std::vector<_EntryPlace> places;
    } recordPlaces;
    // The places of the entries inside a region, taken from RecordPlaces.
    struct PlaceCache {
        bool valid = false;
        uint64_t recordGeneration = 0;
        uint64_t regionStamp = 0;
        std::vector<_EntryPlace> places;
    } placeCache;
    uint64_t recordGeneration = 0;
    struct RegionCache {
        bool valid = false;
        uint64_t recordGeneration = 0;
        uint32_t collectionChanges = 0;
        int32_t entryCount = 0;
        uint64_t regionStamp = 0;
        std::vector<TCNoteEntry*> entries;
    } regionCache;
};

}  // namespace tc
