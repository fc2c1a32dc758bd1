// The pitches of a host entry record, for comparing entries before and
// after a command (inside the session library only).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tessaro/model/document.h"

namespace tessaro::session {

// Displacement and raise/lower of each note, in the host's note order; none for a rest.
using Pitches = std::vector<std::pair<int16_t, int16_t>>;

Pitches PitchesOf(const EntryRecord& record);

// The same pitches, whatever their order.
bool SamePitches(Pitches a, Pitches b);

}  // namespace tessaro::session
