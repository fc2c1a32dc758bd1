// The pitch pattern operations behind the three pattern commands.
#pragma once

#include "framework/music/region.h"

namespace tc {

enum PITCH_OPERATIONMODE {
    PITCHMODE_DIFFERENCES = 0,
    PITCHMODE_MERGE = 1,
    PITCHMODE_UNISONS = 2,
};

// Lays every source layer against the same layer of each destination staff
// and rewrites the pitches of every rhythmically matching destination layer.
// False with a message for the user in `message` when nothing matched.
bool CopyPattern(TCMusicRegion* source, TCMusicRegion* destination, char* message, PITCH_OPERATIONMODE mode);

}  // namespace tc
