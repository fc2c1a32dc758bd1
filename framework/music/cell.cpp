#include "framework/music/cell.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "host/frame_calls.h"
#include "host/host_calls.h"

namespace tc {

// ---------------------------------------------------------------- TCCells

void TCCells::ApplyRegion(TCMusicRegion* region) {
    _FreeElements();
    count = 0;
    const uint16_t list = region->GetStartList();
    for (int32_t m = region->GetStartMeasure(); m <= region->GetEndMeasure(); ++m)
        for (int32_t s = region->GetStartSlot(); s <= region->GetEndSlot(); ++s)
            Add(new TCCell(m, TX_SlotToInst(static_cast<int16_t>(s), list, FRAMEWORK_VERSION)));
}

template <class Match>
int TCCells::ForEachMatching(TCIteratorHandler* handler, Match match) {
    int result = 0;
    int n = count;
    for (int i = 0; i < n; ++i) {
        TCCell* cell = GetItemAt(i);
        if (cell == nullptr || !match(*cell)) continue;
        if (!handler->Iterate(cell)) break;
        ++result;
        n = count;  // the handler may have added cells
    }
    return result;
}

int TCCells::ForEachAtMeasure(int measure, TCIteratorHandler* handler) {
    return ForEachMatching(handler, [measure](const TCCell& cell) { return cell.measure == measure; });
}

int TCCells::ForEachAtStaff(int staff, TCIteratorHandler* handler) {
    return ForEachMatching(handler, [staff](const TCCell& cell) { return cell.staff == staff; });
}

// ---------------------------------------------------------------- TCNoteEntryCell

int TCNoteEntryCell::_CalcLayerCount() {
    // A host reporting more layers than the table holds gets the first
    // kMaxLayers of them; the table is never indexed past its end.
    const int16_t layers = TX_GetMaxLayers(FRAMEWORK_VERSION);
    if (layers < 0) return 0;
    return layers > kMaxLayers ? kMaxLayers : layers;
}

TCNoteEntryCell::~TCNoteEntryCell() { ReleaseAll(); }

void TCNoteEntryCell::ReleaseAll() {
    _FreeElements();
    count = 0;
    // Every frame held is released, also one of a layer index the host no
    // longer reports.
    for (QXTGF2005a*& frame : frames) {
        if (frame != nullptr) TX_FreeTGF(frame, FRAMEWORK_VERSION);
        frame = nullptr;
    }
}

bool TCNoteEntryCell::Load() {
    ReleaseAll();
    for (int layer = 0; layer < _CalcLayerCount(); ++layer) {
        if (TX_GetShowLayer(static_cast<int16_t>(layer), FRAMEWORK_VERSION) == 0) continue;
        QXTGF2005a* frame = TX_LoadTGF(0, TX_InstToSlot(static_cast<int16_t>(staff), 0, FRAMEWORK_VERSION),
                                       static_cast<int16_t>(measure), static_cast<int16_t>(layer), 1,
                                       FRAMEWORK_VERSION);
        if (frame == nullptr) {
            ReleaseAll();
            return false;
        }
        frames[layer] = frame;
    }
    _SetupEntries();
    return true;
}

void TCNoteEntryCell::_SetupEntries() {
    for (QXTGF2005a* frame : frames) {
        if (frame == nullptr) continue;
        const int16_t frameStaff =
            TX_SlotToInst(qxtgf::slot.get(frame), qxtgf::staffList.get(frame), FRAMEWORK_VERSION);
        const int16_t n = qxtgf::entryCount.get(frame);
        if (n > 0) _RequireElement(n);
        // Entries are linked within their layer only.
        TCNoteEntry* previous = nullptr;
        for (int j = 0; j < n; ++j) {
            auto* entry = new TCNoteEntry(frame, j, previous, frameStaff);
            if (previous != nullptr) previous->next = entry;
            Add(entry);
            previous = entry;
        }
    }
}

bool TCNoteEntryCell::Save() {
    bool ok = true;
    for (QXTGF2005a* frame : frames)
        if (frame != nullptr && TX_SaveTGF(frame, FRAMEWORK_VERSION) == 0) ok = false;
    return ok;
}

TCNoteEntry* TCNoteEntryCell::GetRegionItemAt(int index, TCMusicRegion* region) {
    TCNoteEntry* entry = GetItemAt(index);
    if (entry == nullptr || entry->entryRecord == nullptr) return nullptr;
    // The cell lies in the region: only the time at its ends is tested.
    const int32_t elapsed = entry->GetElapsed();
    if (measure == region->GetStartMeasure() && elapsed < region->GetStartPos()) return nullptr;
    if (measure == region->GetEndMeasure() && elapsed > region->GetEndPos()) return nullptr;
    return entry;
}

void TCNoteEntryCell::DeleteAllNullEntries() {
    int i = 0;
    while (i < count) {
        TCNoteEntry* entry = GetItemAt(i);
        if (entry == nullptr || entry->entryRecord == nullptr || entry->GetDuration() != 0) {
            ++i;
            continue;
        }
        QXTGF2005a* frame = entry->frame;
        const int index = entry->_CalcTGFIndex();
        // The record positions of the entries that follow in the same frame,
        // taken before the host moves the array.
        std::vector<std::pair<TCNoteEntry*, int>> following;
        for (int k = i + 1; k < count; ++k) {
            TCNoteEntry* later = GetItemAt(k);
            if (later != nullptr && later->frame == frame) following.emplace_back(later, later->_CalcTGFIndex());
        }
        if (index < 0 || TX_DeleteQXENTRY(frame, static_cast<int16_t>(index), 1, FRAMEWORK_VERSION) == 0) {
            // The record stays in its frame, and so does its entry.
            ++i;
            continue;
        }
        if (entry->previous != nullptr) entry->previous->next = entry->next;
        if (entry->next != nullptr) entry->next->previous = entry->previous;
        DeleteItemAt(i);
        delete entry;
        for (auto& [later, at] : following)
            if (at > index) later->_Rebind(frame, at - 1);
    }
    // The remaining records have moved within their frames: rebuild from them.
    _FreeElements();
    count = 0;
    _SetupEntries();
}

TCNoteEntry* TCNoteEntryCell::FindClosestPos(int32_t position) {
    int64_t best = 20000;
    TCNoteEntry* closest = nullptr;
    for (int i = 0; i < count; ++i) {
        TCNoteEntry* entry = GetItemAt(i);
        if (entry == nullptr || entry->entryRecord == nullptr) continue;
        const int64_t distance = std::llabs(static_cast<int64_t>(entry->GetElapsed()) - position);
        if (distance < best) {
            best = distance;
            closest = entry;
        }
    }
    return closest;
}

}  // namespace tc
