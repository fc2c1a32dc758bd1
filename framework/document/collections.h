// Collections of the document model: measures of a region, measure-number
// regions, staff-list members and staff-system incidents, the expressions of
// a cell, and the staff systems' layout call.
//
// Ownership: each collection owns its elements; loads use a template element
// that is destroyed when the load ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/core/collection_data.h"
#include "framework/document/document_records.h"

namespace tc {

class TCCell;
class TCMusicRegion;

class TCMeasures : public __TCCollectionData {
public:
    const char* ClassName() const override { return "TCMeasures"; }
    __TCBaseData* CreateElement(uint32_t version) override { return new TCMeasure(version); }
    // The measures of the region's measure range; measures the host does not
    // deliver are skipped.
    void LoadRegion(TCMusicRegion* region, uint32_t version);
};

class TCMeasureNumberRegions : public __TCCollection {
public:
    const char* ClassName() const override { return "TCMeasureNumberRegions"; }
    // Room CalcMeasureNumber needs at most: prefix, number, suffix and a zero.
    static constexpr std::size_t kMaxNumberText =
        TCMeasureNumberRegion::kMaxPrefix + 11 + TCMeasureNumberRegion::kMaxSuffix + 1;
    // Writes the displayed number of `measure` into `buffer` (which must hold
    // kMaxNumberText bytes) and returns the position of the region that
    // numbers it; -1, buffer untouched, when no region contains the measure.
    int CalcMeasureNumber(int measure, char* buffer);
    // As above into a buffer of `size` bytes; the text is cut to fit.
    int CalcMeasureNumber(int measure, char* buffer, std::size_t size);
};

class TCStaffListElements : public __TCCollectionInciOther {
public:
    const char* ClassName() const override { return "TCStaffListElements"; }
    __TCBaseData* CreateElement(uint32_t version) override { return new TCStaffListElement(version); }
};

class TCStaffListIncis : public __TCCollectionInciOther {
public:
    const char* ClassName() const override { return "TCStaffListIncis"; }
    __TCBaseData* CreateElement(uint32_t version) override { return new TCStaffListInci(version); }
};

class TCExpressions : public __TCCollectionInciOther {
public:
    const char* ClassName() const override { return "TCExpressions"; }
    __TCBaseData* CreateElement(uint32_t version) override { return new TCExpression(version); }
    // The expressions of the cell's measure that show on the cell's staff,
    // taken as a gap-free run of incidents from 0.
    virtual void LoadAllInCell(TCCell* cell, TCStaffListElement::STAFFLIST_MODES mode, uint32_t version);
};

class TCStaffSystems : public __TCCollection {
public:
    const char* ClassName() const override { return "TCStaffSystems"; }
    // Has the host redo the layout of the whole document.
    void UpdateFullLayout();
};

}  // namespace tc
