// The six entry points through which the Tessaro host drives the plug-in.
//
// Calling context: the host's user-interface thread, one call at a time.
// Each argument occupies one 32-bit slot; a command index is the signed
// 16-bit value in the low half of its slot.
#pragma once

#include <cstdint>

#include "host/host_records.h"
#include "platform/abi.h"
#include "platform/windows_api.h"

extern "C" {

// Stores the host's version for the binding; returns it unchanged.
TX_ENTRY uint32_t TX_STDCALL TessaroExtensionVersion(uint32_t version);

// Sets bit 0 of the host-owned flag word at `flags`; returns 1.
TX_ENTRY int32_t TX_STDCALL TessaroExtensionInit(uint32_t ignored, uint32_t* flags);

// Fills the host-owned 196-byte ExtensionMenuItem at `item` for commands
// 0 to 3 and returns 1; any other index returns 0 and leaves it untouched.
TX_ENTRY int32_t TX_STDCALL TessaroExtensionEnumerate(uint32_t ignored, int32_t index, void* item);

// 1 when the command is enabled: SET SOURCE always, the operations only
// while the last SET SOURCE succeeded.
TX_ENTRY int32_t TX_STDCALL TessaroExtensionGetMenuStatus(int32_t index);

// Runs a command on the host's current selection `region` (host-owned),
// alerts parented to `window`. 1 only when an operation succeeded.
TX_ENTRY int32_t TX_STDCALL TessaroExtensionInvoke(HWND window, int32_t index, tc::QREGION* region,
                                                   uint32_t ignored);

// Does nothing.
TX_ENTRY void TX_STDCALL TessaroExtensionTerminate(uint32_t ignored);
}
