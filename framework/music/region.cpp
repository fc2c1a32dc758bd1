/*
 * Keeps a copy of a host region record together with the number of the document it came from and a
 * content stamp. Every setter copies new bounds, reads the current document and takes a fresh
 * stamp. The containment tests compare measures and positions inclusively and turn slots into
 * staff numbers through TX_SlotToInst on each call, unless a precomputed StaffSpan is passed in.
 * CalcDuration adds up per-measure lengths, and SetInDocument hands the region back to the host
 * only while its document is current.
 */
#include "framework/music/region.h"

#include <cstring>

#include "framework/music/cell.h"
#include "framework/music/note_entry.h"
#include "host/host_calls.h"

namespace tc {

namespace {

// The counter is shared by all regions and is not locked. It starts returning at 1, so 0 stays
// free for a region that was never set.
uint64_t NewContentStamp() {
    static uint64_t last = 0;
    return ++last;
}

}  // namespace

TCMusicRegion::TCMusicRegion(const QREGION* record) {
    if (record != nullptr) SetQuodraRegion(record);
}

// `record` must not be null; the constructor checks for null, this method does not.
void TCMusicRegion::SetQuodraRegion(const QREGION* record) {
    std::memcpy(region.bytes, record->bytes, sizeof region.bytes);
    document = TX_GetCurrentQuodraDocument(FRAMEWORK_VERSION);
    contentStamp = NewContentStamp();
}

bool TCMusicRegion::SetCurrentSelection() {
    int32_t unused = 0;
    QREGION selection{}, whole{};
    // When the host refuses, the bounds, document and stamp all stay as they were.
    if (TX_GetCurQRegions(&unused, &selection, &whole, FRAMEWORK_VERSION) == 0) return false;
    region = selection;
    document = TX_GetCurrentQuodraDocument(FRAMEWORK_VERSION);
    contentStamp = NewContentStamp();
    return true;
}

bool TCMusicRegion::SetFullDocument() {
    int32_t unused = 0;
    QREGION selection{}, whole{};
    if (TX_GetCurQRegions(&unused, &selection, &whole, FRAMEWORK_VERSION) == 0) return false;
    region = whole;
    document = TX_GetCurrentQuodraDocument(FRAMEWORK_VERSION);
    contentStamp = NewContentStamp();
    return true;
}

bool TCMusicRegion::IsMeasureIncluded(int16_t measure) const {
    return GetStartMeasure() <= measure && measure <= GetEndMeasure();
}

// Example: if the first slot maps to staff 3 and the last to 7, then staff 5 counts as included
// whatever the slots in between hold.
bool TCMusicRegion::IsStaffIncluded(int16_t staff) const {
    // A numeric range of staff numbers, not a walk over the slots between.
    if (staff < TX_SlotToInst(GetStartSlot(), GetStartList(), FRAMEWORK_VERSION)) return false;
    return staff <= TX_SlotToInst(GetEndSlot(), GetEndList(), FRAMEWORK_VERSION);
}

// Example: with start measure 2, position 480 and end measure 4, position 960, measure 2 position
// 100 lies outside, any position of measure 3 lies inside, and measure 4 position 960 lies inside
// while 961 lies outside.
bool TCMusicRegion::_IsPosWithin(int16_t staff, int16_t measure, int32_t pos) const {
    if (!IsMeasureIncluded(measure) || !IsStaffIncluded(staff)) return false;
    if (measure == GetStartMeasure() && pos < GetStartPos()) return false;
    if (measure == GetEndMeasure() && pos > GetEndPos()) return false;
    return true;
}

bool TCMusicRegion::IsCellPosWithin(const TCCell* cell, int32_t pos) const {
    return _IsPosWithin(static_cast<int16_t>(cell->staff), static_cast<int16_t>(cell->measure), pos);
}

bool TCMusicRegion::IsEntryPosWithin(const TCNoteEntry* entry) const {
    return _IsPosWithin(entry->staff, entry->measure, entry->GetElapsed());
}

// This saves the two host calls per test in loops that check many positions against one region.
TCMusicRegion::StaffSpan TCMusicRegion::_CalcStaffSpan() const {
    return StaffSpan{TX_SlotToInst(GetStartSlot(), GetStartList(), FRAMEWORK_VERSION),
                     TX_SlotToInst(GetEndSlot(), GetEndList(), FRAMEWORK_VERSION)};
}

bool TCMusicRegion::_IsPosWithin(const StaffSpan& staves, int16_t staff, int16_t measure, int32_t pos) const {
    if (!IsMeasureIncluded(measure) || staff < staves.first || staff > staves.last) return false;
    if (measure == GetStartMeasure() && pos < GetStartPos()) return false;
    if (measure == GetEndMeasure() && pos > GetEndPos()) return false;
    return true;
}

// True when the region does not begin at position 0 or does not run to the end of its last
// measure.
bool TCMusicRegion::IsPartial() const {
    return GetStartPos() != 0 || GetEndPos() != qregion::kToMeasureEnd;
}

// Time is tested first. Example: if this region ends at measure 5, position 100 and the other
// starts at measure 5, position 200, the answer is false. After that, every pair of slots is
// mapped to staff numbers through each region's own start list, which costs one host call per
// pair.
bool TCMusicRegion::IsOverlapping(const TCMusicRegion* other) const {
    if (GetEndMeasure() < other->GetStartMeasure() || GetStartMeasure() > other->GetEndMeasure()) return false;
    if (GetEndMeasure() == other->GetStartMeasure() && GetEndPos() < other->GetStartPos()) return false;
    if (GetStartMeasure() == other->GetEndMeasure() && GetStartPos() > other->GetEndPos()) return false;
    for (int32_t i = GetStartSlot(); i <= GetEndSlot(); ++i) {
        int16_t staff = TX_SlotToInst(static_cast<int16_t>(i), GetStartList(), FRAMEWORK_VERSION);
        for (int32_t j = other->GetStartSlot(); j <= other->GetEndSlot(); ++j)
            if (staff == TX_SlotToInst(static_cast<int16_t>(j), other->GetStartList(), FRAMEWORK_VERSION)) return true;
    }
    return false;
}

bool TCMusicRegion::IsCurrentDocument() const {
    return document == TX_GetCurrentQuodraDocument(FRAMEWORK_VERSION);
}

// Refused when the region comes from a document other than the current one. The host receives a
// local copy rather than the member record.
bool TCMusicRegion::SetInDocument() const {
    if (!IsCurrentDocument()) return false;
    QREGION copy = region;
    return TX_SetCurQRegion(&copy, FRAMEWORK_VERSION) != 0;
}

// Example: start measure 1 at position 256, end measure 2 at position 511, and measures 1024 long.
// Measure 1 adds 1023 - 256 + 1 = 768 and measure 2 adds 511 + 1 = 512, for 1280. When the end
// position is kToMeasureEnd, the last measure counts in full.
int32_t TCMusicRegion::CalcDuration() const {
    if (GetStartMeasure() == 0 && GetEndMeasure() == 0) return 0;
    // Measure lengths are always those of the region's first staff.
    const int16_t staff = TX_SlotToInst(GetStartSlot(), GetStartList(), FRAMEWORK_VERSION);
    int32_t total = 0;
    for (int32_t m = GetStartMeasure(); m <= GetEndMeasure(); ++m) {
        int32_t first = m == GetStartMeasure() ? GetStartPos() : 0;
        int32_t last = TX_GetMeasureDuration(staff, static_cast<int16_t>(m), FRAMEWORK_VERSION) - 1;
        if (m == GetEndMeasure() && GetEndPos() != qregion::kToMeasureEnd) last = GetEndPos();
        total += last - first + 1;
    }
    return total;
}

}  // namespace tc
