// A plug-in module with deliberate faults, for checking that the host's
// validation catches them. Against every plug-in's rules: bytes left after
// a text's terminator, a hang on a menu status, an edit never closed, a
// frame never freed, an entry without duration saved into the score, and a
// Terminate that crashes (natively) or leaves its argument on the stack
// (32-bit Windows). Against tonecross's own: a
// terminated description field, a successful SET SOURCE reported to the
// host, a refusal with no alert. The rest behaves.
#include <cstdlib>
#include <cstring>

#include "host/extension.h"
#include "host/frame_calls.h"
#include "host/host_calls.h"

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

uint32_t TX_STDCALL TessaroExtensionVersion(uint32_t version) { return version; }

int32_t TX_STDCALL TessaroExtensionInit(uint32_t, uint32_t* flags) {
    *flags |= 1u;
    return 1;
}

int32_t TX_STDCALL TessaroExtensionEnumerate(uint32_t, int32_t index, void* item) {
    const int16_t command = tc::ExtensionCommandIndex(index);
    if (command < 0 || command > 3) return 0;
    auto* bytes = static_cast<unsigned char*>(item);
    for (int field = 0; field < 3; ++field) PutTerminated(bytes + 64 * field, kTexts[command][field]);
    // Leftovers past the name's terminator.
    if (command == 2) bytes[40] = 'x';
    tc::menuitem::itemFlag.set(bytes, 1);
    tc::menuitem::modifiesDocument.set(bytes, command == 0 ? 0 : 1);
    return 1;
}

int32_t TX_STDCALL TessaroExtensionGetMenuStatus(int32_t index) {
    const int16_t command = tc::ExtensionCommandIndex(index);
    // Never answers for an index outside the menu.
    for (volatile int forever = 1; command > 3 && forever;) {
    }
    return command >= 1 && command <= 3 ? sourceIsSet : 1;
}

int32_t TX_STDCALL TessaroExtensionInvoke(HWND, int32_t index, tc::QREGION* region, uint32_t) {
    switch (tc::ExtensionCommandIndex(index)) {
        case 0:
            sourceIsSet = tc::qregion::startSlot.get(region->bytes) == tc::qregion::endSlot.get(region->bytes) ? 1 : 0;
            return 1;
        case 1: {
            const int16_t first = tc::qregion::startSlot.get(region->bytes);
            if (first == 0) return 0;
            tc::QXTGF2005a* frame = tc::TX_LoadTGF(0, first, 1, 0, 1, tc::FRAMEWORK_VERSION);
            // One staff: the frame is kept, never freed.
            if (frame == nullptr || first == tc::qregion::endSlot.get(region->bytes)) return 0;
            // Several staves: a blank entry, without duration, goes into the score.
            tc::TX_InsertQXENTRY(frame, 0, 1, tc::FRAMEWORK_VERSION);
            tc::TX_SaveTGF(frame, tc::FRAMEWORK_VERSION);
            tc::TX_FreeTGF(frame, tc::FRAMEWORK_VERSION);
            return 1;
        }
        case 2:
            tc::TX_StartTessaroEdit("never ended", tc::FRAMEWORK_VERSION);
            return 0;
        default:
            return 0;
    }
}

#if !(defined(_WIN32) && defined(__i386__))
void TX_STDCALL TessaroExtensionTerminate(uint32_t) { std::abort(); }
#endif

}  // extern "C"

#if defined(_WIN32) && defined(__i386__)
// A Terminate built with the caller-pops convention: it returns without
// removing its 4-byte argument.
asm(R"(
    .text
    .globl _TessaroExtensionTerminate@4
_TessaroExtensionTerminate@4:
    ret
)");
#endif
