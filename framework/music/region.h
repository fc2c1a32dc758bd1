// A rectangle of the score: a range of staff slots crossed with a range of
// time from a position in a start measure to a position in an end measure,
// with the identity of the document it was taken from.
#pragma once

#include <cstdint>

#include "framework/core/base.h"
#include "host/host_records.h"

namespace tc {

class TCCell;
class TCNoteEntry;

class TCMusicRegion : public __TCBase {
public:
    // With a record, takes it as SetQuodraRegion does; with null, an empty region.
    explicit TCMusicRegion(const QREGION* record = nullptr);

    const char* ClassName() const override { return "TCMusicRegion"; }

    // Copies the record and notes the current document.
    void SetQuodraRegion(const QREGION* record);
    // The user's current selection, or the whole document; false when the host refuses.
    bool SetCurrentSelection();
    bool SetFullDocument();

    bool IsMeasureIncluded(int16_t measure) const;
    bool IsStaffIncluded(int16_t staff) const;
    bool IsPartial() const;
    bool IsOverlapping(const TCMusicRegion* other) const;
    bool IsCurrentDocument() const;
    bool SetInDocument() const;
    int32_t CalcDuration() const;

    // Whether a position of one staff's measure lies inside (both ends inclusive);
    // the cell and entry position tests rest on it.
    bool _IsPosWithin(int16_t staff, int16_t measure, int32_t pos) const;
    // Whether a position of the cell (one measure of one staff) lies inside.
    bool IsCellPosWithin(const TCCell* cell, int32_t pos) const;
    // Whether the entry's position (its measure, staff and elapsed position) lies inside.
    bool IsEntryPosWithin(const TCNoteEntry* entry) const;

    // The staff numbers of the first and last slot, converted once for many
    // position tests against this region while the document stays the same.
    struct StaffSpan {
        int16_t first = 0;
        int16_t last = 0;
    };
    StaffSpan _CalcStaffSpan() const;
    // _IsPosWithin with the slot conversions already done.
    bool _IsPosWithin(const StaffSpan& staves, int16_t staff, int16_t measure, int32_t pos) const;

    uint16_t GetStartList() const { return qregion::startList.get(region.bytes); }
    int16_t GetStartSlot() const { return qregion::startSlot.get(region.bytes); }
    int16_t GetStartMeasure() const { return qregion::startMeasure.get(region.bytes); }
    int32_t GetStartPos() const { return qregion::startPos.get(region.bytes); }
    uint16_t GetEndList() const { return qregion::endList.get(region.bytes); }
    int16_t GetEndSlot() const { return qregion::endSlot.get(region.bytes); }
    int16_t GetEndMeasure() const { return qregion::endMeasure.get(region.bytes); }
    int32_t GetEndPos() const { return qregion::endPos.get(region.bytes); }
    int16_t GetDocument() const { return document; }
    const QREGION& GetQuodraRegion() const { return region; }
    // Taken afresh whenever the bounds or the document are set (0 for a
    // region never set): two regions with one stamp are the same region, so
    // an answer kept for a region holds while its stamp does.
    uint64_t _GetContentStamp() const { return contentStamp; }

    // A document number no host document carries: a region never set is in no document.
    static constexpr int16_t kNoDocument = -32768;

private:
    QREGION region{};
    int16_t document = kNoDocument;
    uint64_t contentStamp = 0;
};

}  // namespace tc
