// A plug-in module with deliberate faults, for checking that the host's
// validation catches them: a terminated description field, a hang on a menu
// status, a successful SET SOURCE reported to the host, a refusal with no
// alert, and a crash. The rest behaves.
#include <cstdlib>
#include <cstring>

#include "host/host_records.h"
#include "platform/abi.h"
#include "platform/windows_api.h"

namespace {

int sourceIsSet = 0;

// Copies at most 63 characters and always terminates: a long text loses its
// 64th character.
void PutTerminated(unsigned char* field, const char* text) {
    std::memset(field, 0, 64);
    std::strncpy(reinterpret_cast<char*>(field), text, 63);
}

const char* const kTexts[4][3] = {
    {"Orvel Tonecross - SET SOURCE", "Sets the pattern source prior to tonecross creations.", "Tonecross/SET"},
    {"Orvel Tonecross - DIFFERENCES",
     "Creates a pattern with the pitches that are different between source and destination.",
     "Tonecross/DIFFERENCES"},
    {"Orvel Tonecross - MERGE", "Creates a pattern with the pitches that appear on either the source or destination.",
     "Tonecross/MERGE"},
    {"Orvel Tonecross - UNISONS",
     "Creates a pattern with the pitches that are identical between source and destination.", "Tonecross/UNISONS"},
};

}  // namespace

extern "C" {

TX_ENTRY uint32_t TX_STDCALL TessaroExtensionVersion(uint32_t version) { return version; }

TX_ENTRY int32_t TX_STDCALL TessaroExtensionInit(uint32_t, uint32_t* flags) {
    *flags |= 1u;
    return 1;
}

TX_ENTRY int32_t TX_STDCALL TessaroExtensionEnumerate(uint32_t, int32_t index, void* item) {
    const int16_t command = static_cast<int16_t>(index);
    if (command < 0 || command > 3) return 0;
    auto* bytes = static_cast<unsigned char*>(item);
    for (int field = 0; field < 3; ++field) PutTerminated(bytes + 64 * field, kTexts[command][field]);
    tc::Field<uint16_t, 192>::set(bytes, 1);
    tc::Field<uint16_t, 194>::set(bytes, command == 0 ? 0 : 1);
    return 1;
}

TX_ENTRY int32_t TX_STDCALL TessaroExtensionGetMenuStatus(int32_t index) {
    const int16_t command = static_cast<int16_t>(index);
    // Never answers for an index outside the menu.
    for (volatile int forever = 1; command > 3 && forever;) {
    }
    return command >= 1 && command <= 3 ? sourceIsSet : 1;
}

TX_ENTRY int32_t TX_STDCALL TessaroExtensionInvoke(HWND, int32_t index, tc::QREGION* region, uint32_t) {
    if (static_cast<int16_t>(index) != 0) return 0;
    sourceIsSet = tc::qregion::startSlot.get(region->bytes) == tc::qregion::endSlot.get(region->bytes) ? 1 : 0;
    return 1;
}

TX_ENTRY void TX_STDCALL TessaroExtensionTerminate(uint32_t) { std::abort(); }

}  // extern "C"
