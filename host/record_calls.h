// Record calls by tag and identifier block. Each adapts the version argument
// to the layout the caller's size announces before the host sees it; load and
// save hand preference tags to the preference emulation instead of the host.
//
// Calling context: host user-interface thread, inside a plug-in entry point.
// Ownership: identifier block, buffer and size stay the caller's; the host
// reads them and may write into them.
#pragma once

#include <cstdint>

namespace tc {

// Makes `version` match the record layout that `size` bytes of `tag` stand
// for; a size of 0 changes nothing. Misused layouts are reported to the
// developer through the host's alert call, on every call.
void HandleQuodraVersion(uint32_t tag, int32_t size, uint32_t& version);

// Non-zero when the record exists; its bytes are in `buffer` and `*size`
// holds the count delivered. With a null buffer, only the size is reported.
int16_t TX_LoadQData(uint32_t tag, void* id, void* buffer, int32_t* size, uint32_t version);
int16_t TX_SaveQData(uint32_t tag, void* id, void* buffer, int32_t size, uint32_t version);
// The host writes the new record's identifier into `id`.
int16_t TX_CreateQData(uint32_t tag, void* id, void* buffer, int32_t size, uint32_t version);
int16_t TX_DeleteQData(uint32_t tag, void* id, uint32_t version);
// Move `id` to the neighbouring record of the same tag; zero at either end.
int16_t TX_PreviousQData(uint32_t tag, void* id, void* buffer, int32_t size, uint32_t version);
int16_t TX_NextQData(uint32_t tag, void* id, void* buffer, int32_t size, uint32_t version);

}  // namespace tc
