// A plug-in module whose first entry point reads past a heap block. In the
// sanitizer builds the command that loads it must end with the sanitizer's
// exit status, which no outcome of the command itself shares.
#include <cstdlib>

#include "host/host_records.h"
#include "platform/abi.h"
#include "platform/windows_api.h"

extern "C" {

TX_ENTRY uint32_t TX_STDCALL TessaroExtensionVersion(uint32_t version) {
    auto* block = static_cast<volatile unsigned char*>(std::malloc(4));
    const uint32_t past = block[4 + version % 2];
    std::free(const_cast<unsigned char*>(block));
    return version + past;
}

TX_ENTRY int32_t TX_STDCALL TessaroExtensionInit(uint32_t, uint32_t*) { return 0; }
TX_ENTRY int32_t TX_STDCALL TessaroExtensionEnumerate(uint32_t, int32_t, void*) { return 0; }
TX_ENTRY int32_t TX_STDCALL TessaroExtensionGetMenuStatus(int32_t) { return 0; }
TX_ENTRY int32_t TX_STDCALL TessaroExtensionInvoke(HWND, int32_t, tc::QREGION*, uint32_t) { return 0; }
TX_ENTRY void TX_STDCALL TessaroExtensionTerminate(uint32_t) {}

}  // extern "C"
