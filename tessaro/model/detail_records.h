// The document's detail and text records in the forms the host gives them:
// details of an entry (entry number and incident), details of a cell (staff,
// measure and incident), articulations and their definitions, raw texts and
// text blocks. They live in the document's record store like every record;
// these helpers place and read them for importers, scenarios and tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/record_field.h"
#include "tessaro/model/document.h"
#include "tessaro/model/record_store.h"

namespace tessaro {

inline constexpr uint32_t kArticulationTag = tc::Tag("MIde");
inline constexpr uint32_t kTupletDefTag = 0x45035450;  // bytes 50 54 03 45
inline constexpr uint32_t kArticulationDefTag = 0x4F044958;  // bytes 58 49 04 4F
inline constexpr uint32_t kRawTextTag = tc::Tag("lbxt");
inline constexpr uint32_t kTextBlockTag = tc::Tag("XTOS");

inline constexpr std::size_t kArticulationSize = 10;
inline constexpr std::size_t kArticulationDefSize = 48;
inline constexpr std::size_t kTextBlockSize = 26;

// Identifier blocks: entry number over bytes 0-3 and the incident in bytes
// 4-5; staff, measure, then the incident in bytes 4-5. Bytes 6-7 are 0.
RecordId EntryDetailId(uint32_t entryNumber, int16_t incident);
RecordId CellDetailId(int16_t staff, int16_t measure, int16_t incident);

// Detail records with their identifiers, to be placed at once (RecordStore::PutAll).
using DetailRecords = std::vector<std::pair<RecordId, RecordBytes>>;

// The records of one kind for one entry, incident 0 on, up to the first gap.
std::vector<RecordBytes> EntryDetails(const RecordStore& store, uint32_t tag, uint32_t entryNumber);
// Places a record at the entry's next incident after its gap-free run;
// returns that incident, or -1 (nothing placed) when the run is full.
int16_t AddEntryDetail(RecordStore& store, uint32_t tag, uint32_t entryNumber, RecordBytes bytes);

// The entry record with that number in any layer of the document; null when none.
EntryRecord* FindEntry(Document& doc, uint32_t entryNumber);

// Texts: the bytes and a terminating zero, by text number; another tag
// (such as "pxxt") holds another kind of text.
void PutRawText(RecordStore& store, int16_t number, const std::string& text, uint32_t tag = kRawTextTag);
// The stored text up to its zero or the record's end; empty when there is none.
std::string RawText(const RecordStore& store, int16_t number, uint32_t tag = kRawTextTag);
// A text block showing raw text `textNumber`.
void PutTextBlock(RecordStore& store, int16_t item, int16_t textNumber);

// An articulation definition: main and flipped symbol (character, font
// number, point size, effects) and the flag words.
struct ArticulationSymbol {
    uint8_t mainChar = 0;
    uint8_t flippedChar = 0;
    uint8_t font = 0;
    uint8_t size = 24;
    uint8_t effects = 0;
    uint16_t defFlags = 0;
    uint16_t symbolFlags = 0;
};
RecordBytes ArticulationDefBytes(const ArticulationSymbol& symbol);
// An articulation record naming definition `definition`.
RecordBytes ArticulationBytes(int16_t definition);
// The number of the first definition with exactly these bytes, else 0.
int16_t FindArticulationDef(const RecordStore& store, const RecordBytes& bytes);
// Places a definition under the next free number (from 1); returns it, or 0
// (nothing placed) when the numbering is full.
int16_t AddArticulationDef(RecordStore& store, const RecordBytes& bytes);
// Attaches an articulation using `definition` to the entry at its next
// incident and sets the entry's articulation flag. Returns the incident, or
// -1 when the document has no such entry or the entry has no room left.
int16_t AttachArticulation(Document& doc, uint32_t entryNumber, int16_t definition);
// The definition numbers of the entry's articulations in incident order.
std::vector<int16_t> ArticulationsOf(const RecordStore& store, uint32_t entryNumber);

}  // namespace tessaro
