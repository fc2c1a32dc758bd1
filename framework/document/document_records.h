// The document model's host records: key signatures and clef definitions,
// measures and measure-number regions, staves and staff lists, pages and
// staff systems, expressions and their text definitions.
//
// Each class names its tag and size (the storage comes from the record
// macros of framework/core/records.h) and reads and writes its fields through
// named offsets; every accessor works on the object's own storage, so asking
// an object that was never loaded reads its (zeroed or cleared) storage and
// never a missing block.
//
// Calling context: host user-interface thread; nothing is locked.
// Ownership: Create... operations return objects the caller owns; a measure
// owns the key signature GetKeySignature hands out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/core/records.h"
#include "framework/music/entry_detail.h"
#include "host/document_record_fields.h"
#include "host/record_field.h"

namespace tc {

class TCNoteEntry;
class TCString;

// A measure's 16-bit key value: linear keys (0 to 511) count sharps (low byte
// positive) or flats (negative); high byte 0 is major, 1 minor.
class TCKeySignature : public __TCBaseData {
    TC_FIXED_RECORD(TCKeySignature, 2)
    static constexpr uint32_t kTag = 0;
    using __TCBaseData::__TCBaseData;
    const char* ClassName() const override { return "TCKeySignature"; }
    uint32_t Tag() override { return kTag; }
    bool LoadFirst() override { return false; }
    __TCBaseData* CreateObject(uint32_t v) override;

    uint16_t GetKeyValue() const { return keyrec::keyValue.get(record); }
    void SetKeyValue(uint16_t value) { keyrec::keyValue.set(record, value); }
    bool IsLinear() const;
    bool IsMinor() const { return IsLinear() && (GetKeyValue() >> 8) == 1; }
    // -1 for a key that is not linear.
    int16_t CalcSharps() const;
    int16_t CalcFlats() const;
    // Letter index of the tonic, A = 0 ... G = 6; -1 for a key that is not linear.
    int16_t CalcScaleRootIndex() const;
};

// One of the host's clef definitions, numbered from 0.
class TCClefDef : public __TCGlobals {
    TC_FIXED_RECORD(TCClefDef, 18)
    static constexpr uint32_t kTag = ::tc::Tag("fcbg");
    using __TCGlobals::__TCGlobals;
    const char* ClassName() const override { return "TCClefDef"; }
    uint32_t Tag() override { return kTag; }
    __TCBaseData* CreateObject(uint32_t v) override;

    int16_t GetDisplacementOffset() const { return clefrec::displacementOffset.get(record); }
};

class TCMeasure : public __TCNoInciOther {
public:
    // Values as stored; 0, 1, 2 for display states and positioning, 0 to 6 for barlines.
    using DISPLAY_STATES = int;
    using BARLINE_STYLES = int;
    using POSITIONING_MODES = int;

    static constexpr uint32_t kTag = ::tc::Tag("SMOS");
    explicit TCMeasure(uint32_t v) : __TCNoInciOther(v) {}
    ~TCMeasure() override;
    const char* ClassName() const override { return "TCMeasure"; }
    uint32_t Tag() override { return kTag; }
    __TCBaseData* CreateObject(uint32_t v) override { return new TCMeasure(v); }

    void SetKeySignatureDisplay(DISPLAY_STATES state);
    DISPLAY_STATES GetKeySignatureDisplay() const;
    void SetTimeSignatureDisplay(DISPLAY_STATES state);
    DISPLAY_STATES GetTimeSignatureDisplay() const;
    void SetBarline(BARLINE_STYLES style);
    BARLINE_STYLES GetBarline() const;
    void SetLeftBarline(BARLINE_STYLES style);
    BARLINE_STYLES GetLeftBarline() const;
    void SetPositioningNotesMode(POSITIONING_MODES mode);
    POSITIONING_MODES GetPositioningNotesMode() const;
    // Full staff names exist from host version 16 on; older hosts change nothing.
    void SetShowFullNames(bool on);
    bool GetShowFullNames() const;
    bool HasPageBreakFlag() const { return (measurerec::newFlags.get(record) & measurerec::kPageBreak) != 0; }
    int16_t GetKeyValue() const { return measurerec::keyValue.get(record); }

    // The measure's key, refreshed from the record on every call; owned by
    // the measure. Null while no record is loaded.
    TCKeySignature* GetKeySignature();
    // Beat charts are not modelled: no object.
    __TCBaseData* CreateBeatChart(bool) { return nullptr; }

    void _SetAuxFlag(uint16_t mask, bool on);
    void _SetMeFlag(uint16_t mask, bool on);
    void _SetNewFlag(uint16_t mask, bool on);

    // Made on first request; not copied by clones.
    TCKeySignature* keySignature = nullptr;
    TC_FIXED_RECORD(TCMeasure, 26)
};

// A run of measures numbered from a start number, with prefix and suffix.
class TCMeasureNumberRegion : public __TCNoInciOther {
public:
    static constexpr uint32_t kTag = ::tc::Tag("NMOS");
    static constexpr int32_t kNewSize = 196;
    static constexpr int32_t kOldSize = 88;
    static constexpr uint32_t kNewLayoutVersion = 0x0F000000;
    using __TCNoInciOther::__TCNoInciOther;
    const char* ClassName() const override { return "TCMeasureNumberRegion"; }
    uint32_t Tag() override { return kTag; }
    int32_t DataSize() override;
    void* Allocate() override;
    __TCBaseData* CreateObject(uint32_t v) override { return new TCMeasureNumberRegion(v); }
    void CloneMemoryFrom(__TCBaseData* source) override;

    void SetStartMeasure(int16_t measure);
    int16_t GetStartMeasure() const;
    // Stored as end + 1.
    void SetEndMeasure(int16_t measure);
    int16_t GetEndMeasure() const;
    // Stored as number - 1.
    void SetStartNumber(int16_t number);
    int16_t GetStartNumber() const;
    // The texts of the record, cut at the end of their field when the host
    // left them without a terminator.
    const char* GetPrefix();
    const char* GetSuffix();
    void SetPrefix(const char* text);
    void SetSuffix(const char* text);
    bool ContainsMeasure(int16_t measure) const;

    // Longest prefix and suffix a record can hold.
    static constexpr std::size_t kMaxPrefix = 24;
    static constexpr std::size_t kMaxSuffix = 42;

protected:
    // The storage and layout in use: the loaded one, else the running version's.
    const unsigned char* _Bytes() const;
    unsigned char* _Bytes();
    const numregion::Layout& _Layout() const;

    unsigned char newRecord[kNewSize] = {};
    unsigned char oldRecord[kOldSize] = {};
    char prefixText[kMaxPrefix + 1] = {};
    char suffixText[kMaxSuffix + 1] = {};
};

class TCStaff : public __TCNoInciOther {
    TC_FIXED_RECORD(TCStaff, 114)
    static constexpr uint32_t kTag = ::tc::Tag("SIOS");
    using __TCNoInciOther::__TCNoInciOther;
    const char* ClassName() const override { return "TCStaff"; }
    uint32_t Tag() override { return kTag; }
    __TCBaseData* CreateObject(uint32_t v) override;

    uint16_t GetTranspositionWord() const { return staffrec::transposition.get(record); }
    void SetTranspositionWord(uint16_t word) { staffrec::transposition.set(record, word); }
    int GetTransposeInterval() const;
    int GetTransposeAlteration() const;
    uint16_t GetFullNameBlock() const { return staffrec::fullNameBlock.get(record); }
    // The full name (with its inline text tags); empty when the text block is missing.
    TCString* CreateFullNameString();
};

// The staff settings in force at one position of one staff; loaded only
// through an entry. The item operations refuse; its clone is a TCStaff.
class TCCurrentStaffSpec : public TCStaff {
public:
    static constexpr uint32_t kTag = ::tc::Tag("CSOS");
    using TCStaff::TCStaff;
    const char* ClassName() const override { return "TCCurrentStaffSpec"; }
    uint32_t Tag() override { return kTag; }
    bool Load(uint16_t) override { return false; }
    bool SaveAs(uint16_t) override { return false; }
    bool SaveNew() override { return false; }
    uint16_t GetItemNo() override { return 0; }
    // Loads the settings at the entry's staff, measure and position.
    bool Load(TCNoteEntry* entry);
};

// One member staff of a staff list; customTag picks which of the host's
// staff-list kinds.
class TCStaffListElement : public __TCInciOther {
    TC_FIXED_RECORD(TCStaffListElement, 2)
    static constexpr uint32_t kTag = ::tc::Tag("CDto");
    // 1 to 4 name a staff-list kind; 0 means no list is consulted.
    using STAFFLIST_MODES = int;
    // The record tag of a mode; 0 (the default tag) outside 1 to 4.
    static uint32_t TagOfMode(STAFFLIST_MODES mode);
    using __TCInciOther::__TCInciOther;
    const char* ClassName() const override { return "TCStaffListElement"; }
    uint32_t Tag() override { return customTag != 0 ? customTag : kTag; }
    __TCBaseData* CreateObject(uint32_t v) override { return new TCStaffListElement(v); }

    int16_t GetStaff() const { return stafflistrec::staff.get(record); }
};

// One staff of a staff system's staff list.
class TCStaffListInci : public __TCInciOther {
    TC_FIXED_RECORD(TCStaffListInci, 24)
    static constexpr uint32_t kTag = ::tc::Tag("uIOS");
    using __TCInciOther::__TCInciOther;
    const char* ClassName() const override { return "TCStaffListInci"; }
    uint32_t Tag() override { return kTag; }
    __TCBaseData* CreateObject(uint32_t v) override { return new TCStaffListInci(v); }

    // Vertical position of the staff in its system, negative downwards.
    int32_t GetVerticalPosition() const { return stafflistrec::verticalPosition.get(record); }
};

class TCPage : public __TCNoInciOther {
    TC_FIXED_RECORD(TCPage, 22)
    static constexpr uint32_t kTag = ::tc::Tag("SPOS");
    using __TCNoInciOther::__TCNoInciOther;
    const char* ClassName() const override { return "TCPage"; }
    uint32_t Tag() override { return kTag; }
    __TCBaseData* CreateObject(uint32_t v) override { return new TCPage(v); }

    int16_t GetFirstSystem() const { return pagerec::firstSystem.get(record); }
    // Has the host redo the page's layout, then reloads the page.
    void UpdateLayout(bool flag);
    int16_t CalcLastSystem();
    int CalcInteriorHeight(bool scaled) const;
};

class TCStaffSystem : public __TCNoInciOther {
    TC_FIXED_RECORD(TCStaffSystem, 28)
    static constexpr uint32_t kTag = ::tc::Tag("SSOS");
    using __TCNoInciOther::__TCNoInciOther;
    const char* ClassName() const override { return "TCStaffSystem"; }
    uint32_t Tag() override { return kTag; }
    __TCBaseData* CreateObject(uint32_t v) override { return new TCStaffSystem(v); }

    uint16_t GetFirstMeasure() const { return systemrec::firstMeasure.get(record); }
    int CalcStavesSpan();
    int CalcHeight(bool scaled);
    bool HasPageBreak();
};

class TCTextExpressionDef : public __TCNoInciOther {
    TC_DYNAMIC_RECORD(TCTextExpressionDef)
    static constexpr uint32_t kTag = ::tc::Tag("TDOS");
    using __TCNoInciOther::__TCNoInciOther;
    const char* ClassName() const override { return "TCTextExpressionDef"; }
    uint32_t Tag() override { return kTag; }
    __TCBaseData* CreateObject(uint32_t v) override { return new TCTextExpressionDef(v); }

    // Number of the text block holding the text; 0 while fewer than two bytes are loaded.
    uint16_t GetTextBlock() const;
    // The definition's text; empty when its text block is missing.
    TCString* CreateTextString();
};

// An expression placed in a measure; item = measure, incident = its place
// among the measure's expressions.
class TCExpression : public __TCInciOther {
    TC_FIXED_RECORD(TCExpression, 24)
    static constexpr uint32_t kTag = ::tc::Tag("YDOS");
    using __TCInciOther::__TCInciOther;
    const char* ClassName() const override { return "TCExpression"; }
    uint32_t Tag() override { return kTag; }
    __TCBaseData* CreateObject(uint32_t v) override { return new TCExpression(v); }

    uint16_t GetDefinition() const { return exprrec::definition.get(record); }
    int16_t GetStaff() const { return exprrec::staff.get(record); }
    bool IsShape() const { return (exprrec::flags.get(record) & exprrec::kShape) != 0; }
    uint16_t GetStaffList() const { return exprrec::staffList.get(record); }
    int32_t GetPosition() const;
    bool IsVisibleOnStaff(int16_t staff, TCStaffListElement::STAFFLIST_MODES mode);
    // Null for a shape expression; else a definition on which Load was called.
    TCTextExpressionDef* CreateTextExpressionDef();
};

// A MIDI expression of one cell: staff, measure and incident.
class TCMidiExpression : public __TCCellDetail {
    TC_FIXED_RECORD(TCMidiExpression, 10)
    static constexpr uint32_t kTag = ::tc::Tag("EMtd");
    using __TCCellDetail::__TCCellDetail;
    const char* ClassName() const override { return "TCMidiExpression"; }
    uint32_t Tag() override { return kTag; }
    // A cleared record without an owner cell.
    __TCBaseData* CreateObject(uint32_t v) override;

    int32_t GetPosition() const { return midiexprrec::position.get(record); }
};

}  // namespace tc
