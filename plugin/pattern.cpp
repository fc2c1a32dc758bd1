#include "plugin/pattern.h"

#include <cstring>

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
    const std::vector<TCNoteEntry*>& from = sourceLayer->_GetRegionEntries(source);
    const std::vector<TCNoteEntry*>& to = destinationLayer->_GetRegionEntries(destination);
    if (from.size() != to.size()) return false;
    for (std::size_t i = 0; i < from.size(); ++i)
        if (from[i]->GetDuration() != to[i]->GetDuration()) return false;
    return true;
}

bool OperateOnEntries(TCNoteEntryLayer* sourceLayer, TCNoteEntryLayer* destinationLayer, TCMusicRegion* source,
                      TCMusicRegion* destination, PITCH_OPERATIONMODE mode) {
    const int n = sourceLayer->CalcRegionCount(source);
    for (int i = 0; i < n; ++i) {
        TCNoteEntry* from = sourceLayer->GetRegionItemAt(i, source);
        TCNoteEntry* to = destinationLayer->GetRegionItemAt(i, destination);
        if (from == nullptr || to == nullptr) break;
        switch (mode) {
            case PITCHMODE_DIFFERENCES: PitchDifferences(from, to); break;
            case PITCHMODE_MERGE: PitchMerge(from, to); break;
            case PITCHMODE_UNISONS: PitchUnisons(from, to); break;
            default: break;
        }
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
        if (sourceLayer.GetCount() == 0) continue;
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
