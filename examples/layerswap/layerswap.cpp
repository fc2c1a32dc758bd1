// Layer Swap: exchanges the notes of two layers in the selected measures of
// every selected staff. Pianists and arrangers use it to make the voice they
// work on layer 1, or to put a second voice back where it belongs.
//
// The exchange is measure by measure: each layer's frame of the measure is
// loaded, the two frames trade their layer numbers and are saved back. The
// entries travel whole, with their entry numbers, so everything attached to
// them (articulations, tuplets, other details) goes along. A partly selected
// measure is exchanged whole.
#include <cstdio>
#include <cstring>

#include "framework/music/note_entry_layer.h"
#include "framework/music/region.h"
#include "framework/ui/ui.h"
#include "host/binding.h"
#include "host/extension.h"
#include "host/host_calls.h"

namespace {

struct LayerPair {
    int16_t first;  // layer indices 0-3, shown to the user as layers 1-4
    int16_t second;
};

constexpr int kCommandCount = 3;
constexpr tc::MenuCommand kCommands[kCommandCount] = {
    {"Layer Swap - EXCHANGE LAYERS 1 AND 2", "Exchanges layers 1 and 2 in the selected measures.", "Layers/1 and 2", 1},
    {"Layer Swap - EXCHANGE LAYERS 1 AND 3", "Exchanges layers 1 and 3 in the selected measures.", "Layers/1 and 3", 1},
    {"Layer Swap - EXCHANGE LAYERS 1 AND 4", "Exchanges layers 1 and 4 in the selected measures.", "Layers/1 and 4", 1},
};
constexpr LayerPair kPairs[kCommandCount] = {{0, 1}, {0, 2}, {0, 3}};

constexpr const char* kTitle = "Layer Swap";
constexpr std::size_t kMessageSize = 160;

// The frames of one measure of one layer, loaded whatever the host shows.
class MeasureLayer {
public:
    MeasureLayer(int16_t layer, int16_t staff, int16_t measure) : entries(layer, staff, measure, measure) {
        entries.visibleOnly = false;
    }
    bool Load() { return entries.Load() && entries.frameCount == 1 && entries.frames[0] != nullptr; }
    // Saves the measure's entries as those of `layer`.
    bool SaveAs(int16_t layer) {
        tc::qxtgf::layer.set(entries.frames[0], layer);
        return entries.Save();
    }
    bool IsEmpty() const { return entries.GetCount() == 0; }

private:
    tc::TCNoteEntryLayer entries;
};

enum class Outcome { Unchanged, Exchanged, Failed };

// Exchanges two layers of one measure of one staff. A refused save leaves
// the measure as it was.
Outcome ExchangeMeasure(int16_t staff, int16_t measure, LayerPair pair, char* message) {
    MeasureLayer first(pair.first, staff, measure);
    MeasureLayer second(pair.second, staff, measure);
    if (!first.Load() || !second.Load()) {
        std::snprintf(message, kMessageSize, "Measure %d of staff %d could not be read.", measure, staff);
        return Outcome::Failed;
    }
    if (first.IsEmpty() && second.IsEmpty()) return Outcome::Unchanged;
    if (!first.SaveAs(pair.second)) {
        std::snprintf(message, kMessageSize, "Tessaro refused to change measure %d of staff %d.", measure, staff);
        return Outcome::Failed;
    }
    if (!second.SaveAs(pair.first)) {
        // Put the second layer back over what the first save wrote there.
        second.SaveAs(pair.second);
        std::snprintf(message, kMessageSize, "Tessaro refused to change measure %d of staff %d.", measure, staff);
        return Outcome::Failed;
    }
    return Outcome::Exchanged;
}

// Exchanges the layers over the whole selection; false with a message when
// there is nothing to work on or the host refused a measure (the measures
// done before it stay exchanged).
bool ExchangeLayers(const tc::TCMusicRegion& selection, LayerPair pair, bool& changed, char* message) {
    changed = false;
    const int16_t firstMeasure = selection.GetStartMeasure();
    const int16_t lastMeasure = selection.GetEndMeasure();
    if (firstMeasure < 1 || lastMeasure < firstMeasure || selection.GetStartSlot() < 1 ||
        selection.GetEndSlot() < selection.GetStartSlot()) {
        std::snprintf(message, kMessageSize, "Select the measures whose layers %d and %d should change places.",
                      pair.first + 1, pair.second + 1);
        return false;
    }
    for (int16_t slot = selection.GetStartSlot(); slot <= selection.GetEndSlot(); ++slot) {
        const int16_t staff = tc::TX_SlotToInst(slot, selection.GetStartList(), tc::FRAMEWORK_VERSION);
        if (staff <= 0) {
            std::snprintf(message, kMessageSize, "The selection names slot %d, which holds no staff.", slot);
            return false;
        }
        for (int16_t measure = firstMeasure; measure <= lastMeasure; ++measure) {
            const Outcome outcome = ExchangeMeasure(staff, measure, pair, message);
            if (outcome == Outcome::Failed) return false;
            if (outcome == Outcome::Exchanged) changed = true;
        }
    }
    return true;
}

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
    if (command < 0 || command >= kCommandCount) return 0;
    tc::FillMenuItem(item, kCommands[command]);
    return 1;
}

int32_t TX_STDCALL TessaroExtensionGetMenuStatus(int32_t) { return 1; }

int32_t TX_STDCALL TessaroExtensionInvoke(HWND window, int32_t index, tc::QREGION* region, uint32_t) {
    const int16_t command = tc::ExtensionCommandIndex(index);
    if (command < 0 || command >= kCommandCount || region == nullptr) return 0;
    tc::TCUI ui(window);
    const tc::TCMusicRegion selection(region);
    char message[kMessageSize] = {};
    bool changed = false;
    // One undoable edit for the whole exchange.
    tc::TX_StartTessaroEdit(kCommands[command].name, tc::FRAMEWORK_VERSION);
    const bool done = ExchangeLayers(selection, kPairs[command], changed, message);
    tc::TX_EndTessaroEdit(tc::FRAMEWORK_VERSION);
    if (!done) ui.AlertError(message, kTitle);
    if (changed) ui.RedrawDocument();
    return changed ? 1 : 0;
}

void TX_STDCALL TessaroExtensionTerminate(uint32_t) {}

}  // extern "C"
