#include "plugin/entry_points.h"

#include <cstring>

#include "framework/ui/ui.h"
#include "host/binding.h"
#include "plugin/menu.h"
#include "plugin/pattern.h"
#include "plugin/source.h"

namespace tc {

bool SetPatternSource(TCMusicRegion* source, char* message) {
    if (source->GetStartSlot() == source->GetEndSlot()) return true;
    std::strcpy(message, "Only one individual staff is allowed as the selected source region.");
    return false;
}

}  // namespace tc

namespace {

// The selection recorded by the last SET SOURCE, kept for the module's life.
tc::TCMusicRegion _sourceregion(nullptr);
// Whether that selection is a valid source.
uint8_t _source_is_set = 0;

// Room for the longest message written by any command, with its terminator.
constexpr std::size_t kMessageBufferSize = 256;

}  // namespace

extern "C" {

uint32_t TX_STDCALL TessaroExtensionVersion(uint32_t version) {
    tc::SetTessaroFrameworkVersion(version);
    return version;
}

int32_t TX_STDCALL TessaroExtensionInit(uint32_t, uint32_t* flags) {
    *flags |= 1u;
    return 1;
}

int32_t TX_STDCALL TessaroExtensionEnumerate(uint32_t, int32_t index, void* item) {
    const int16_t command = tc::ExtensionCommandIndex(index);
    if (command < 0 || command >= tc::kMenuCommandCount) return 0;
    tc::FillMenuItem(item, tc::kMenuCommands[command]);
    return 1;
}

int32_t TX_STDCALL TessaroExtensionGetMenuStatus(int32_t index) {
    const int16_t command = tc::ExtensionCommandIndex(index);
    if (command >= 1 && command <= 3) return _source_is_set;
    return 1;
}

int32_t TX_STDCALL TessaroExtensionInvoke(HWND window, int32_t index, tc::QREGION* region, uint32_t) {
    // Every command reads the selection: without one there is nothing to do.
    if (region == nullptr) return 0;
    tc::TCUI ui(window);
    char messageBuffer[kMessageBufferSize] = {};
    const int16_t command = tc::ExtensionCommandIndex(index);

    if (command == 0) {
        // The region is recorded whether or not the check passes.
        _sourceregion.SetQuodraRegion(region);
        _source_is_set = tc::SetPatternSource(&_sourceregion, messageBuffer) ? 1 : 0;
        if (_source_is_set == 0) ui.AlertError(messageBuffer, "Source Set Error");
        return 0;
    }

    if (_source_is_set == 0) return 0;
    tc::TCMusicRegion destination(region);
    tc::PITCH_OPERATIONMODE mode = command == 2   ? tc::PITCHMODE_MERGE
                                   : command == 3 ? tc::PITCHMODE_UNISONS
                                                  : tc::PITCHMODE_DIFFERENCES;
    if (tc::CopyPattern(&_sourceregion, &destination, messageBuffer, mode)) return 1;
    ui.AlertError(messageBuffer, "Orvel Tonecross Error");
    return 0;
}

void TX_STDCALL TessaroExtensionTerminate(uint32_t) {}

}  // extern "C"
