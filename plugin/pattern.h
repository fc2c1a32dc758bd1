// The pitch pattern operations behind the three pattern commands.
#pragma once

#include "framework/music/note_entry_layer.h"
#include "framework/music/region.h"

namespace tc {

enum PITCH_OPERATIONMODE : int {
    PITCHMODE_DIFFERENCES = 0,
    PITCHMODE_MERGE = 1,
    PITCHMODE_UNISONS = 2,
};

// Lays every source layer against the same layer of each destination staff
// and rewrites the pitches of every rhythmically matching destination layer.
// False with a message for the user in `message` when nothing matched.
bool CopyPattern(TCMusicRegion* source, TCMusicRegion* destination, char* message, PITCH_OPERATIONMODE mode);

// Whether the entries of the two layers inside their regions have the same
// sequence of durations.
bool CompareLayers(TCNoteEntryLayer* sourceLayer, TCNoteEntryLayer* destinationLayer, TCMusicRegion* source,
                   TCMusicRegion* destination);
// Applies the mode's entry operation to each pair of entries at the same
// place in the regions, then saves the destination layer: the save's result.
bool OperateOnEntries(TCNoteEntryLayer* sourceLayer, TCNoteEntryLayer* destinationLayer, TCMusicRegion* source,
                      TCMusicRegion* destination, PITCH_OPERATIONMODE mode);

// Rewrite the destination entry's pitches from the source entry's: the
// symmetric difference, the union, the intersection. True when the
// destination changed.
bool PitchDifferences(TCNoteEntry* source, TCNoteEntry* destination);
bool PitchMerge(TCNoteEntry* source, TCNoteEntry* destination);
bool PitchUnisons(TCNoteEntry* source, TCNoteEntry* destination);

}  // namespace tc
