// What the Tessaro host calls in a plug-in module: the six entry points, each
// exported under its plain name with the host's calling convention, and the
// 196-byte menu item descriptor the plug-in fills for the host.
//
// Calling context: the host's user-interface thread, one call at a time.
// Each argument occupies one 32-bit slot; a command index is the signed
// 16-bit value in the low half of its slot (ExtensionCommandIndex).
//
// A plug-in includes this header and defines all six functions; the module
// definition file and link options of tessaro_add_plugin() make them its
// only exports.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/host_records.h"
#include "host/record_field.h"
#include "platform/abi.h"
#include "platform/windows_api.h"

extern "C" {

// Announces the host's version; the plug-in hands it to
// tc::SetTessaroFrameworkVersion and returns it unchanged.
TX_ENTRY uint32_t TX_STDCALL TessaroExtensionVersion(uint32_t version);

// `flags` points to a host-owned flag word: the plug-in sets bit 0 and
// leaves the other bits; returns 1.
TX_ENTRY int32_t TX_STDCALL TessaroExtensionInit(uint32_t ignored, uint32_t* flags);

// Called with 0, 1, 2, ... until it returns 0: fills the host-owned
// descriptor at `item` for that command and returns 1, or returns 0 and
// leaves it untouched when there is no such command.
TX_ENTRY int32_t TX_STDCALL TessaroExtensionEnumerate(uint32_t ignored, int32_t index, void* item);

// Before each menu display: 1 when the command is enabled, else 0.
TX_ENTRY int32_t TX_STDCALL TessaroExtensionGetMenuStatus(int32_t index);

// Runs a command on the user's selection `region` (host-owned, valid for the
// call); alerts are parented to `window`. Returns 1 when the command changed
// the document, else 0.
TX_ENTRY int32_t TX_STDCALL TessaroExtensionInvoke(HWND window, int32_t index, tc::QREGION* region,
                                                   uint32_t ignored);

// Before the host unloads the module.
TX_ENTRY void TX_STDCALL TessaroExtensionTerminate(uint32_t ignored);
}

namespace tc {

// The command index in the low half of its argument slot.
inline int16_t ExtensionCommandIndex(int32_t slot) { return static_cast<int16_t>(slot); }

// ExtensionMenuItem: 196 bytes the host owns and the plug-in fills.
namespace menuitem {
inline constexpr std::size_t kSize = 196;
inline constexpr std::size_t kTextSize = 64;
inline constexpr BytesField<0, kTextSize> name;
inline constexpr BytesField<64, kTextSize> description;
inline constexpr BytesField<128, kTextSize> menuPath;
inline constexpr Field<uint16_t, 192> itemFlag;
inline constexpr Field<uint16_t, 194> modifiesDocument;
}  // namespace menuitem

// One menu command as a plug-in describes it. Texts longer than 64
// characters reach the host cut to 64, without a terminator.
struct MenuCommand {
    const char* name;
    const char* description;
    const char* menuPath;  // submenu word, "/", item word
    uint16_t modifiesDocument;
};

// Writes all 196 bytes of the descriptor for `command`; itemFlag is 1.
inline void FillMenuItem(void* item, const MenuCommand& command) {
    menuitem::name.setText(item, command.name);
    menuitem::description.setText(item, command.description);
    menuitem::menuPath.setText(item, command.menuPath);
    menuitem::itemFlag.set(item, 1);
    menuitem::modifiesDocument.set(item, command.modifiesDocument);
}

}  // namespace tc
