// The document model's records in the substitute host: measures and their
// key values, barlines and page breaks; measure-number regions in both
// layouts; staves with transposition and full-name texts; staff lists of the
// four kinds; clef definitions; expressions with their text definitions;
// MIDI expressions; pages, staff systems and their staff incidents, and the
// layout that assigns systems to pages.
//
// Everything is kept in the document's record store, so the record services
// serve it like any other record; these functions place and derive records
// (the MusicXML reader and tests use them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/document_record_fields.h"
#include "host/record_field.h"
#include "tessaro/model/document.h"

namespace tessaro::records {

inline constexpr uint32_t kMeasure = tc::Tag("SMOS");
inline constexpr uint32_t kMeasureNumberRegion = tc::Tag("NMOS");
inline constexpr uint32_t kStaff = tc::Tag("SIOS");
inline constexpr uint32_t kCurrentStaffSpec = tc::Tag("CSOS");
inline constexpr uint32_t kPage = tc::Tag("SPOS");
inline constexpr uint32_t kSystem = tc::Tag("SSOS");
inline constexpr uint32_t kTextBlock = tc::Tag("XTOS");
inline constexpr uint32_t kTextDef = tc::Tag("TDOS");
inline constexpr uint32_t kExpression = tc::Tag("YDOS");
inline constexpr uint32_t kSystemStaff = tc::Tag("uIOS");
inline constexpr uint32_t kClefDef = tc::Tag("fcbg");
inline constexpr uint32_t kMidiExpression = tc::Tag("EMtd");
inline constexpr uint32_t kRawText = tc::Tag("lbxt");
inline constexpr uint32_t kExpressionText = tc::Tag("pxxt");
// Staff-list kinds 1 to 4.
inline constexpr uint32_t kStaffLists[4] = {tc::Tag("CDto"), tc::Tag("cdto"), tc::Tag("OIto"), tc::Tag("oito")};

inline constexpr int32_t kMeasureSize = 26;
inline constexpr int32_t kStaffSize = 114;
inline constexpr int32_t kPageSize = 22;
inline constexpr int32_t kSystemSize = 28;
inline constexpr int32_t kSystemStaffSize = 24;
inline constexpr int32_t kTextBlockSize = 26;
inline constexpr int32_t kExpressionSize = 24;
inline constexpr int32_t kClefDefSize = 18;
inline constexpr int32_t kMidiExpressionSize = 10;
inline constexpr int32_t kNewNumberRegionSize = 196;
inline constexpr int32_t kOldNumberRegionSize = 88;

// Measure words.
namespace measure = tc::measurerec;

// Barline styles as the measure record stores them.
enum Barline : int { kBarNormal = 0, kBarNone = 1, kBarDouble = 2, kBarFinal = 3, kBarDashed = 4, kBarThick = 5, kBarTick = 6 };

// Sets fields of measure `m`'s record (made zeroed when missing).
void SetMeasureKey(Document& doc, int16_t m, int16_t keyValue);
void SetMeasureBarlines(Document& doc, int16_t m, int left, int right);
void SetMeasurePageBreak(Document& doc, int16_t m, bool on);
// Makes sure every measure of the document has a record.
void EnsureMeasureRecords(Document& doc);

// The functions that add a numbered record take the next free number and
// never overwrite: when the host's 16-bit numbering is full they place
// nothing and answer 0 (an item) or -1 (an incident).

// A measure-number region record (item = next free number) in the new
// (196-byte) or old (88-byte) layout; returns its item number.
int16_t AddMeasureNumberRegion(Document& doc, bool newLayout, int16_t startMeasure, int16_t endMeasure,
                               int16_t startNumber, const std::string& prefix, const std::string& suffix);

// A raw text of kind `tag` with the next free number; returns the number.
int16_t AddRawText(Document& doc, uint32_t tag, const std::string& text);
// A text block pointing at raw text `rawText`; returns its item number.
int16_t AddTextBlock(Document& doc, int16_t rawText);

// Transposition word in the interval form (interval in bits 0-7, alteration in 8-11).
uint16_t TranspositionWord(int interval, int alteration);
// The staff record of `staff`: transposition word and a full-name text.
void SetStaffRecord(Document& doc, int16_t staff, uint16_t transposition, const std::string& fullName);
// Staff settings that hold from (measure, position) of `staff` on, as the
// staff settings at a position report them, until the next such change.
void SetStaffSpecChange(Document& doc, int16_t staff, int16_t measure, int32_t position, uint16_t transposition);

// Staff list `list` of kind `mode` (1 to 4) with the given member staves.
void SetStaffList(Document& doc, int mode, int16_t list, const std::vector<int16_t>& staves);

// Clef definition `index` with its displacement offset.
void SetClefDef(Document& doc, int16_t index, int16_t displacementOffset);

struct ExpressionInfo {
    int16_t staff = 1;
    int32_t position = 0;
    std::string text;          // a text expression's text
    bool shape = false;        // a shape expression has no text definition
    uint16_t staffList = 0;    // staves that also show it
};
// An expression in measure `m` (next incident) with a new text definition
// (raw text, text block and definition, each the next of its kind);
// returns the incident.
int16_t AddExpression(Document& doc, int16_t m, const ExpressionInfo& info);
// A MIDI expression of the cell (next incident); returns the incident.
int16_t AddMidiExpression(Document& doc, int16_t staff, int16_t m, int32_t position);

// Page layout. Systems: each starts at a measure; its staves are stacked
// `staffDistance` apart. Pages receive systems in order until the next
// system would overflow the page's interior height or its first measure has
// the page-break flag.
struct LayoutPlan {
    std::vector<int16_t> systemStarts;  // first measures, increasing; measure 1 first
    int32_t pageHeight = 3168;
    int16_t topMargin = -144;
    int16_t bottomMargin = 144;
    int16_t staffDistance = 288;
    int16_t systemTopDistance = 96;
};
void SetLayout(Document& doc, const LayoutPlan& plan);
// Reassigns the systems to pages from the records as they are (the host's
// layout update); the number of pages.
int RedoLayout(Document& doc);

// The staff settings in force at (staff, measure, position): the latest change at
// or before the position, else the staff record. Answers like a load.
int16_t LoadCurrentStaffSpec(const RecordStore& store, const unsigned char* id, void* buffer, int32_t* size);

}  // namespace tessaro::records
