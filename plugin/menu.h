// The plug-in's four menu commands and the descriptor handed to the host.
#pragma once

#include <cstdint>

#include "host/record_field.h"

namespace tc {

// ExtensionMenuItem: 196 bytes the host owns and the plug-in fills.
namespace menuitem {
inline constexpr std::size_t kSize = 196;
inline constexpr BytesField<0, 64> name;
inline constexpr BytesField<64, 64> description;
inline constexpr BytesField<128, 64> menuPath;
inline constexpr Field<uint16_t, 192> itemFlag;
inline constexpr Field<uint16_t, 194> modifiesDocument;
}  // namespace menuitem

struct MenuCommand {
    const char* name;
    const char* description;
    const char* menuPath;
    uint16_t modifiesDocument;
};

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

// Writes all 196 bytes of the descriptor for `command`.
inline void FillMenuItem(void* item, const MenuCommand& command) {
    menuitem::name.setText(item, command.name);
    menuitem::description.setText(item, command.description);
    menuitem::menuPath.setText(item, command.menuPath);
    menuitem::itemFlag.set(item, 1);
    menuitem::modifiesDocument.set(item, command.modifiesDocument);
}

}  // namespace tc
