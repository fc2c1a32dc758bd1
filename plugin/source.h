// The SET SOURCE command's check and the module's recorded source.
#pragma once

#include "framework/music/region.h"

namespace tc {

// Accepts a source on one staff slot; otherwise writes the reason into `message`.
bool SetPatternSource(TCMusicRegion* source, char* message);

}  // namespace tc
