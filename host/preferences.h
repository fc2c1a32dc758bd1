// Preference records emulated over the host's 12-byte "other" records.
//
// Document preferences are asked for either as a whole preference structure
// (nine structure tags, fixed layouts of 16-bit and 32-bit fields) or as a
// preference record under one of the preference tags. The host keeps the
// values in "other" records of six 16-bit words, each selected by an other
// tag, an item number and an incident. The tables here say where every value
// lives; TX_LoadQData and TX_SaveQData hand preference tags to the two entry
// points at the bottom instead of asking the host for them.
//
// Calling context: host user-interface thread, inside a plug-in entry point.
// The tables are constant; the emulation keeps its working state on the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tc {

// How a row turns the words of an other record into a structure field and back.
enum MAP_ARRAY_CONVERSION : uint32_t {
    MAPCONV_NONE = 0,       // two-byte field = the word
    MAPCONV_HIGHFIRST = 1,  // four-byte field = word w * 65536 + word w+1
    MAPCONV_LOWFIRST = 2,   // four-byte field = word w+1 * 65536 + word w
    MAPCONV_INVERT = 3,     // two-byte field = 1 when the word is 0, else 0 (both ways)
    MAPCONV_LOWBYTE = 4,    // field = the word's low byte; word = the field's low byte, sign-extended
};

// One row of a structure table: where one field of a preference structure is
// kept. The rows are constant data; the emulation tracks which rows it has
// handled in a call of its own, so the tables need no work flag.
struct PREFERENCE_LOCATION_MAPRECORD {
    char otherTag[2];  // the pair c1, c2: other tag 0x6F740000 + c1 * 256 + c2
    int16_t otherItem;  // item number of the other record; 0 stands for -2
    int16_t otherInci;  // incident of the other record
    int16_t prefOffset;  // byte offset of the field in the structure
    int16_t wordIndex;  // first word (0 to 5) of the field in the other record
    int16_t fieldSize;  // 2 or 4
    MAP_ARRAY_CONVERSION conversion;
};

// The other records: tags 0x6F74xxxx ("..to" in memory), six 16-bit words.
inline constexpr uint32_t kOtherTagBase = 0x6F740000;
inline constexpr int32_t kOtherRecordSize = 12;
inline constexpr int kOtherRecordWords = 6;
// The item number of most other records, and of every preference-tag record.
inline constexpr int16_t kOtherDefaultItem = -2;

// The other tag a row names.
constexpr uint32_t OtherTagOf(const PREFERENCE_LOCATION_MAPRECORD& row) {
    return kOtherTagBase + static_cast<uint32_t>(static_cast<unsigned char>(row.otherTag[0])) * 256 +
           static_cast<uint32_t>(static_cast<unsigned char>(row.otherTag[1]));
}
// The item number a row's other record has (its stored 0 read as -2).
constexpr int16_t OtherItemOf(const PREFERENCE_LOCATION_MAPRECORD& row) {
    return row.otherItem == 0 ? kOtherDefaultItem : row.otherItem;
}

// The structure table for a preference structure tag and item number:
// true with the table and its row count, false when the pair is no
// structure (the outputs are then untouched).
bool mapPrefStruct(uint32_t tag, int16_t item, const PREFERENCE_LOCATION_MAPRECORD*& table, int16_t& count);

// The other records behind a preference-tag record: `count` consecutive
// records of item number -2 from incident `firstIncident` on. `otherTag` is 0
// when (tag, item) is no preference record; count and incident are then 0.
void mapPrefTag(uint32_t tag, int16_t item, uint32_t& otherTag, int16_t& count, int16_t& firstIncident);

// Joins two words into a four-byte field by MAPCONV_HIGHFIRST or
// MAPCONV_LOWFIRST (the words taken unsigned); 0 for any other conversion.
uint32_t makePrefsFourbyte(int16_t first, int16_t second, MAP_ARRAY_CONVERSION conversion);
// Splits a four-byte field into two words by MAPCONV_HIGHFIRST or
// MAPCONV_LOWFIRST; any other conversion leaves both words as they are.
void makePrefsTwobytes(uint32_t value, int16_t& first, int16_t& second, MAP_ARRAY_CONVERSION conversion);
// A two-byte field from its word (load) and a word from its field (save).
// Conversions other than MAPCONV_INVERT and MAPCONV_LOWBYTE copy.
int16_t makePrefsFieldFromWord(int16_t word, MAP_ARRAY_CONVERSION conversion);
int16_t makePrefsWordFromField(int16_t field, MAP_ARRAY_CONVERSION conversion);

// Emulated preference load: the structure mapping first, then the preference-tag mapping.
// std::nullopt when (tag, item number in id) is not a preference; otherwise the load's result.
std::optional<int16_t> EmulatePrefsLoad(uint32_t tag, void* id, void* buffer, int32_t* size);
std::optional<int16_t> EmulatePrefsSave(uint32_t tag, void* id, void* buffer, int32_t size);

}  // namespace tc
