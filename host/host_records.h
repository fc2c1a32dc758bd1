// Host record formats that cross the host call boundary. Records are plain
// byte blocks; their fields are read and written only through the named
// Field constants below (see record_field.h).
#pragma once

#include <cstdint>

#include "host/record_field.h"

namespace tc {

// The host's 20-byte selection record: a start and an end position.
struct QREGION {
    unsigned char bytes[20];
};
static_assert(sizeof(QREGION) == 20);

namespace qregion {
inline constexpr std::size_t kSize = 20;
inline constexpr Field<uint16_t, 0> startList;
inline constexpr Field<int16_t, 2> startSlot;
inline constexpr Field<int16_t, 4> startMeasure;
inline constexpr Field<int32_t, 6> startPos;
inline constexpr Field<uint16_t, 10> endList;
inline constexpr Field<int16_t, 12> endSlot;
inline constexpr Field<int16_t, 14> endMeasure;
inline constexpr Field<int32_t, 16> endPos;
// endPos meaning "to the end of the measure".
inline constexpr int32_t kToMeasureEnd = 0x7FFFFFFF;
}  // namespace qregion

// The host's record describing its current document window.
namespace windowinfo {
// The part of the record the framework reads; the host may write a longer
// record, whose remainder is its own.
inline constexpr std::size_t kSize = 274;
// What a caller provides: well past kSize, so that a host writing a longer
// record stays inside the caller's storage.
inline constexpr std::size_t kRoom = 2048;
inline constexpr std::size_t kZeroedPrefix = 260;  // the caller clears these before the call
inline constexpr Field<uint32_t, 260> documentWindow;
inline constexpr Field<uint16_t, 268> pageView;
inline constexpr Field<int16_t, 272> currentPage;
}  // namespace windowinfo

struct TX_WINDOWINFO {
    unsigned char bytes[windowinfo::kRoom];
};

// Entry frame handed out by TX_LoadTGF: host memory, owned by the host
// until TX_FreeTGF. Only the leading fields below are shared; the rest is the host's.
struct QXTGF2005a;
// One 146-byte entry record inside a frame's entry array.
struct QXENTRY;

namespace qxtgf {
inline constexpr std::size_t kSharedSize = 26;  // the fields the framework reads
inline constexpr Field<uint16_t, 0> staffList;
inline constexpr Field<int16_t, 2> slot;
inline constexpr Field<int16_t, 6> measure;
inline constexpr Field<int16_t, 8> layer;
inline constexpr AddressField<14> entries;  // entryCount QXENTRY records back to back
inline constexpr Field<int16_t, 18> entryCount;
inline constexpr AddressField<20> tuplets;  // tupletCount elements of 40 bytes
inline constexpr Field<int16_t, 24> tupletCount;
}  // namespace qxtgf

// One element of a frame's tuplet list.
namespace tgftuplet {
inline constexpr std::size_t kSize = 40;
inline constexpr Field<int16_t, 0> entryIndex;
inline constexpr Field<int16_t, 4> tupletNumber;
inline constexpr BytesField<10, 30> definition;  // a QDTTuplet2005 record
}  // namespace tgftuplet

namespace qxentry {
inline constexpr std::size_t kSize = 146;
inline constexpr int kMaxNotes = 12;
inline constexpr Field<uint32_t, 0> entryNumber;
inline constexpr Field<int16_t, 4> duration;
inline constexpr Field<uint32_t, 8> entryFlags;
inline constexpr Field<uint16_t, 12> entryFlags2;
inline constexpr Field<int16_t, 14> noteCount;
inline constexpr std::size_t kNotesOffset = 16;  // 12 QXNOTE records of 10 bytes
inline constexpr Field<int32_t, 136> elapsed;
inline constexpr Field<int16_t, 144> clefIndex;

// entryFlags bits
inline constexpr uint32_t kNoteEntry = 0x40000000;      // clear: a rest
inline constexpr uint32_t kAddedRestNote = 0x01000000;  // a rest given a note record by frame cleaning
inline constexpr uint32_t kNoteDetails = 0x00400000;
inline constexpr uint32_t kArticulations = 0x00200000;
inline constexpr uint32_t kTupletStart = 0x00080000;
inline constexpr uint32_t kSpecialAlts = 0x00001000;
inline constexpr uint32_t kStemDirectionSet = 0x00000800;
inline constexpr uint32_t kStemUp = 0x00000001;
// entryFlags2 bits
inline constexpr uint16_t kPitchesChanged = 0x0004;

// The note record in slot `index` of an entry record.
inline unsigned char* Note(void* entry, int index) {
    return static_cast<unsigned char*>(entry) + kNotesOffset + 10 * index;
}
inline const unsigned char* Note(const void* entry, int index) {
    return static_cast<const unsigned char*>(entry) + kNotesOffset + 10 * index;
}
}  // namespace qxentry

namespace qxnote {
inline constexpr std::size_t kSize = 10;
inline constexpr Field<int16_t, 0> displacement;
inline constexpr Field<int16_t, 2> raiseLower;
inline constexpr Field<int16_t, 4> noteID;
inline constexpr Field<uint32_t, 6> noteFlags;
// noteFlags bits
inline constexpr uint32_t kCreated = 0x80000000;
inline constexpr uint32_t kTied = 0x40000000;
inline constexpr uint32_t kAccidentalShown = 0x01000000;
inline constexpr uint32_t kNoteIDBits = 0x001F0000;
}  // namespace qxnote

// The 8-byte identifier block that selects a record of a tag. Which words
// mean what depends on the record family; the host orders records of one tag
// by (item, incident, tail).
namespace recordid {
inline constexpr std::size_t kSize = 8;
inline constexpr Field<int16_t, 0> item;       // item number; -1 asks the host for a new one
inline constexpr Field<uint16_t, 0> itemUnsigned;
inline constexpr Field<int16_t, 2> incident;   // -1 asks the host for a new one
inline constexpr Field<uint32_t, 4> tail;
inline constexpr Field<int16_t, 0> globalIndex;
// Entry details: the entry number over bytes 0-3, the incident in bytes 4-5.
inline constexpr Field<int32_t, 0> entryNumber;
inline constexpr Field<int16_t, 4> detailIncident;
// Cell details and the staff settings in force at a position: staff and measure, then the
// cell detail's incident or the position within the measure.
inline constexpr Field<int16_t, 0> staff;
inline constexpr Field<int16_t, 2> measure;
inline constexpr Field<int16_t, 4> cellIncident;  // a cell detail's incident
inline constexpr Field<int32_t, 4> position;
}  // namespace recordid

}  // namespace tc
