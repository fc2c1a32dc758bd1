/*
 * Implements the document model's lookups and builders. Slot and measure numbers are 1-based
 * indexes into slots and measures, and anything out of range gives 0 or null. Regions convert
 * field by field to and from the host's QREGION record.
 */
#include "tessaro/model/document.h"

namespace tessaro {

tc::QREGION Region::ToRecord() const {
    tc::QREGION r{};
    namespace q = tc::qregion;
    q::startList.set(r.bytes, start.list);
    q::startSlot.set(r.bytes, start.slot);
    q::startMeasure.set(r.bytes, start.measure);
    q::startPos.set(r.bytes, start.pos);
    q::endList.set(r.bytes, end.list);
    q::endSlot.set(r.bytes, end.slot);
    q::endMeasure.set(r.bytes, end.measure);
    q::endPos.set(r.bytes, end.pos);
    return r;
}

Region Region::FromRecord(const tc::QREGION& r) {
    namespace q = tc::qregion;
    Region region;
    region.start = {q::startList.get(r.bytes), q::startSlot.get(r.bytes), q::startMeasure.get(r.bytes),
                    q::startPos.get(r.bytes)};
    region.end = {q::endList.get(r.bytes), q::endSlot.get(r.bytes), q::endMeasure.get(r.bytes),
                  q::endPos.get(r.bytes)};
    return region;
}

int16_t Document::SlotToStaff(int16_t slot) const {
    if (slot < 1 || slot > static_cast<int>(slots.size())) return 0;
    return slots[static_cast<std::size_t>(slot - 1)];
}

int16_t Document::StaffToSlot(int16_t staff) const {
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i] == staff) return static_cast<int16_t>(i + 1);
    return 0;
}

const Staff* Document::FindStaff(int16_t staff) const {
    for (const Staff& s : staves)
        if (s.number == staff) return &s;
    return nullptr;
}

const Measure* Document::FindMeasure(int16_t measure) const {
    if (measure < 1 || measure > static_cast<int>(measures.size())) return nullptr;
    return &measures[static_cast<std::size_t>(measure - 1)];
}

Region Document::WholeRegion() const {
    Region r;
    r.start = {0, 1, 1, 0};
    // Example: 3 slots and 8 measures give slot 1, measure 1, position 0 through slot 3, measure
    // 8, to the measure end.
    r.end = {0, static_cast<int16_t>(slots.size()), static_cast<int16_t>(measures.size()), tc::qregion::kToMeasureEnd};
    // With no slots or no measures, the region falls back to all zeros rather than ending at slot
    // or measure 0.
    if (slots.empty() || measures.empty()) r = Region{};
    return r;
}

Staff& Document::AddStaff(const std::string& name) {
    int16_t number = 1;
    for (const Staff& s : staves)
        if (s.number >= number) number = static_cast<int16_t>(s.number + 1);
    staves.push_back(Staff{number, name});
    slots.push_back(number);
    // The reference points into staves, and adding the next staff may invalidate it.
    return staves.back();
}

void Document::AddMeasures(int count, int32_t duration) {
    for (int i = 0; i < count; ++i) measures.push_back(Measure{duration});
}

void Document::Select(int16_t firstSlot, int16_t lastSlot, int16_t firstMeasure, int16_t lastMeasure) {
    // The slot and measure ranges are stored as given, without checking them against the document.
    selection.start = {0, firstSlot, firstMeasure, 0};
    selection.end = {0, lastSlot, lastMeasure, tc::qregion::kToMeasureEnd};
}

}  // namespace tessaro
