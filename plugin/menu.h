// The plug-in's four menu commands, as the descriptors handed to the host describe them.
#pragma once

#include <cstdint>

#include "host/extension.h"

namespace tc {

inline constexpr int kMenuCommandCount = 4;
inline constexpr MenuCommand kMenuCommands[kMenuCommandCount] = {
    {"Orvel Tonecross - SET SOURCE", "Sets the pattern source prior to tonecross creations.", "Tonecross/SET", 0},
    {"Orvel Tonecross - DIFFERENCES",
     "Creates a pattern with the pitches that are different between source and destination.",
     "Tonecross/DIFFERENCES", 1},
    {"Orvel Tonecross - MERGE",
     "Creates a pattern with the pitches that appear on either the source or destination.", "Tonecross/MERGE", 1},
    {"Orvel Tonecross - UNISONS",
     "Creates a pattern with the pitches that are identical between source and destination.",
     "Tonecross/UNISONS", 1},
};

}  // namespace tc
