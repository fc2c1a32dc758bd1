#include "plugin/pattern.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/host_calls.h"

namespace tc {

namespace {

constexpr const char kNoMatchMessage[] =
    "No destination layers were found that matched the source layer(s) rhytmically.";
constexpr const char kNotSavedMessage[] = "The destination could not be saved.";

void MarkChanged(TCNoteEntry* entry) {
    uint16_t flags = entry->GetEntryFlags2();
    __TCBase::Set16BitFlag(&flags, qxentry::kPitchesChanged, true);
    entry->SetEntryFlags2(flags);
}

// A rest takes the source's notes as they are, without the change mark.
void FillRest(TCNoteEntry* source, TCNoteEntry* destination) {
    destination->SetNoteFlag(true);
    destination->CopyNotes(source);
}

}  // namespace

bool PitchDifferences(TCNoteEntry* source, TCNoteEntry* destination) {
    if (source->IsRest()) return false;
    if (destination->IsRest()) {
        FillRest(source, destination);
        return true;
    }
    if (destination->_CanEditRecordFrom(source)) {
        if (destination->_TogglePitches(source)) MarkChanged(destination);
        return true;
    }
    for (int i = 0; i < source->GetCount(); ++i) {
        const TCNote* note = source->GetItemAt(i);
        if (TCNote* found = destination->FindPitch(note)) {
            destination->DeleteNote(found);
        } else {
            if (destination->IsRest()) destination->SetNoteFlag(true);
            destination->AddPitch(note);
        }
        MarkChanged(destination);
    }
    return true;
}

bool PitchMerge(TCNoteEntry* source, TCNoteEntry* destination) {
    if (source->IsRest()) return false;
    if (destination->IsRest()) {
        FillRest(source, destination);
        return true;
    }
    if (!destination->_AddMissingPitches(source)) return false;
    MarkChanged(destination);
    return true;
}

bool PitchUnisons(TCNoteEntry* source, TCNoteEntry* destination) {
    if (source->IsRest()) {
        destination->MakeRest();
        return true;
    }
    if (destination->IsRest()) return false;
    if (destination->_CanEditRecordFrom(source)) {
        const bool changed = destination->_DeletePitchesMissingFrom(source);
        if (changed) MarkChanged(destination);
        return changed;
    }
    bool changed = false;
    int i = 0;
    while (destination->IsNote() && i < destination->GetCount()) {
        TCNote* note = destination->GetItemAt(i);
        if (source->_FindPitchIndex(note) >= 0) {
            ++i;
            continue;
        }
        // The following notes move down one place: i stays.
        destination->DeleteNote(note);
        MarkChanged(destination);
        changed = true;
    }
    return changed;
}

bool CompareLayers(TCNoteEntryLayer* sourceLayer, TCNoteEntryLayer* destinationLayer, TCMusicRegion* source,
                   TCMusicRegion* destination) {
    // One layer's answers for two regions would replace each other.
    if (sourceLayer == destinationLayer) {
        const int n = sourceLayer->CalcRegionCount(source);
        if (destinationLayer->CalcRegionCount(destination) != n) return false;
        for (int i = 0; i < n; ++i)
            if (sourceLayer->GetRegionItemAt(i, source)->GetDuration() !=
                destinationLayer->GetRegionItemAt(i, destination)->GetDuration())
                return false;
        return true;
    }
    // The durations the layers took from their records: they make no entries.
    const std::vector<TCNoteEntryLayer::_EntryPlace>& from = sourceLayer->_GetRegionPlaces(source);
    const std::vector<TCNoteEntryLayer::_EntryPlace>& to = destinationLayer->_GetRegionPlaces(destination);
    if (from.size() != to.size()) return false;
    for (std::size_t i = 0; i < from.size(); ++i)
        if (from[i].duration != to[i].duration) return false;
    return true;
}

namespace {

void Operate(TCNoteEntry* from, TCNoteEntry* to, PITCH_OPERATIONMODE mode) {
    switch (mode) {
        case PITCHMODE_DIFFERENCES: PitchDifferences(from, to); break;
        case PITCHMODE_MERGE: PitchMerge(from, to); break;
        case PITCHMODE_UNISONS: PitchUnisons(from, to); break;
        default: break;
    }
}

// Points `entry` at the record of `place`, as the layer's entry there would be.
void Bind(TCNoteEntry& entry, const TCNoteEntryLayer::_EntryPlace& place) {
    entry._RebindRecord(place.frame, place.record);
    entry.measure = place.measure;
    entry.staff = place.staff;
}

}  // namespace

bool OperateOnEntries(TCNoteEntryLayer* sourceLayer, TCNoteEntryLayer* destinationLayer, TCMusicRegion* source,
                      TCMusicRegion* destination, PITCH_OPERATIONMODE mode) {
    if (sourceLayer != destinationLayer && !sourceLayer->_HasMadeEntries() && !destinationLayer->_HasMadeEntries()) {
        // Neither layer has made its entries: one entry object for each side
        // is bound to each pair of records in turn, and the operations change
        // the records as the layers' own entries would.
        const std::vector<TCNoteEntryLayer::_EntryPlace>& from = sourceLayer->_GetRegionPlaces(source);
        const std::vector<TCNoteEntryLayer::_EntryPlace>& to = destinationLayer->_GetRegionPlaces(destination);
        const std::size_t n = std::min(from.size(), to.size());
        if (n == 0) return destinationLayer->Save();
        TCNoteEntry fromEntry(from[0].frame, from[0].index, nullptr, from[0].staff);
        TCNoteEntry toEntry(to[0].frame, to[0].index, nullptr, to[0].staff);
        // The places stand in frame order: the pairs whose destination lies
        // in a frame are worked on, in order, just before that frame is
        // saved, while its records are in cache.
        std::size_t next = 0;
        return destinationLayer->_SaveFrames([&](QXTGF2005a* frame) {
            for (; next < n && to[next].frame == frame; ++next) {
                Bind(fromEntry, from[next]);
                Bind(toEntry, to[next]);
                Operate(&fromEntry, &toEntry, mode);
            }
        });
    }
    const int n = sourceLayer->CalcRegionCount(source);
    for (int i = 0; i < n; ++i) {
        TCNoteEntry* from = sourceLayer->GetRegionItemAt(i, source);
        TCNoteEntry* to = destinationLayer->GetRegionItemAt(i, destination);
        if (from == nullptr || to == nullptr) break;
        Operate(from, to, mode);
    }
    return destinationLayer->Save();
}

bool CopyPattern(TCMusicRegion* source, TCMusicRegion* destination, char* message, PITCH_OPERATIONMODE mode) {
    const int16_t sourceStaff = TX_SlotToInst(source->GetStartSlot(), source->GetStartList(), FRAMEWORK_VERSION);
    int matched = 0;
    int unmatched = 0;
    bool refused = false;
    for (int16_t layer = 0; layer < TX_GetMaxLayers(FRAMEWORK_VERSION); ++layer) {
        TCNoteEntryLayer sourceLayer(layer, sourceStaff, source->GetStartMeasure(), source->GetEndMeasure());
        sourceLayer.visibleOnly = true;
        sourceLayer.Load();
        // The count as loaded: asking GetCount would make the entries.
        if (sourceLayer.count == 0) continue;
        for (int32_t slot = destination->GetStartSlot(); slot <= destination->GetEndSlot(); ++slot) {
            const int16_t destinationStaff =
                TX_SlotToInst(static_cast<int16_t>(slot), destination->GetStartList(), FRAMEWORK_VERSION);
            if (destinationStaff == sourceStaff && source->IsOverlapping(destination)) continue;
            TCNoteEntryLayer destinationLayer(layer, destinationStaff, destination->GetStartMeasure(),
                                              destination->GetEndMeasure());
            destinationLayer.visibleOnly = true;
            destinationLayer.Load();
            if (CompareLayers(&sourceLayer, &destinationLayer, source, destination)) {
                // A layer the host refused to store counts against the command,
                // after every other matching layer has been saved.
                if (!OperateOnEntries(&sourceLayer, &destinationLayer, source, destination, mode)) refused = true;
                ++matched;
            } else {
                ++unmatched;
            }
        }
    }
    if (matched == 0 && unmatched > 0) {
        std::strcpy(message, kNoMatchMessage);
        return false;
    }
    if (refused) {
        std::strcpy(message, kNotSavedMessage);
        return false;
    }
    return true;
}

}  // namespace tc
