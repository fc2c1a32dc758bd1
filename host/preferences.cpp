// The preference tables and the emulated load and save of preference
// structures and records over the host's 12-byte other records.
#include "host/preferences.h"

#include <bitset>
#include <cstring>

#include "host/host_records.h"
#include "host/host_service.h"
#include "host/record_calls.h"
#include "host/record_field.h"

namespace tc {

namespace {

using Row = PREFERENCE_LOCATION_MAPRECORD;

// A row from the other record's name in memory order ("41to" is the pair
// '1', '4'), as the tables below are written.
consteval Row MakeRow(int16_t prefOffset, const char (&name)[5], int16_t item, int16_t inci, int16_t word,
                      int16_t fieldSize, MAP_ARRAY_CONVERSION conversion) {
    if (name[2] != 't' || name[3] != 'o') throw "other records are named ..to";
    if (word < 0 || word + fieldSize / 2 > kOtherRecordWords) throw "word outside the other record";
    return Row{{name[1], name[0]},
               static_cast<int16_t>(item == kOtherDefaultItem ? 0 : item),
               inci,
               prefOffset,
               word,
               fieldSize,
               conversion};
}

// A two-byte field copied from word w of an other record of item -2, incident 0.
consteval Row W(int16_t off, const char (&name)[5], int16_t w) { return MakeRow(off, name, -2, 0, w, 2, MAPCONV_NONE); }
// The same from the other record [item, incident].
consteval Row W(int16_t off, const char (&name)[5], int16_t item, int16_t inci, int16_t w) {
    return MakeRow(off, name, item, inci, w, 2, MAPCONV_NONE);
}
// A four-byte field from words w (high half) and w+1 (low half).
consteval Row H(int16_t off, const char (&name)[5], int16_t w) { return MakeRow(off, name, -2, 0, w, 4, MAPCONV_HIGHFIRST); }
consteval Row H(int16_t off, const char (&name)[5], int16_t item, int16_t inci, int16_t w) {
    return MakeRow(off, name, item, inci, w, 4, MAPCONV_HIGHFIRST);
}
// A two-byte flag stored inverted in its word.
consteval Row Inv(int16_t off, const char (&name)[5], int16_t w) { return MakeRow(off, name, -2, 0, w, 2, MAPCONV_INVERT); }
// A two-byte field kept in the low byte of its word.
consteval Row Lob(int16_t off, const char (&name)[5], int16_t w) { return MakeRow(off, name, -2, 0, w, 2, MAPCONV_LOWBYTE); }

// Each table row for row in stored order: offset in the structure, other
// record, [item, incident] where not -2 and 0, word index.
constexpr PREFERENCE_LOCATION_MAPRECORD _QDTPageFormatPrefsScore_MAP_ARRAY[] = {
    H(0, "41to", 0), H(4, "51to", 2), W(8, "93to", 2), W(10, "61to", 0), W(12, "61to", 1), W(14, "61to", 2),
    W(16, "61to", 3), W(18, "20to", 0), W(20, "20to", 1), W(22, "20to", 2), W(24, "20to", 3), W(26, "71to", 0),
    W(28, "71to", 1), W(30, "71to", 3), W(32, "71to", 2), W(34, "10to", 4), W(36, "20to", 4), W(38, "31to", 5),
    W(40, "31to", 4), W(42, "20to", 5), W(44, "30to", 0), W(46, "30to", 1)
};

constexpr PREFERENCE_LOCATION_MAPRECORD _QDTExtractPrefs_MAP_ARRAY[] = {
    W(0, "77to", -2, 4, 1), W(2, "77to", -2, 4, 2), W(4, "77to", -2, 4, 3), W(6, "77to", -2, 4, 4),
    W(8, "77to", -2, 4, 5), W(10, "77to", -2, 5, 0), W(12, "77to", -2, 5, 1), W(14, "77to", -2, 5, 2),
    W(16, "77to", -2, 5, 3), W(18, "77to", -2, 5, 4), W(20, "77to", -2, 5, 5), W(22, "77to", -2, 6, 0),
    W(24, "77to", -2, 6, 1), W(26, "77to", -2, 6, 2), W(28, "77to", -2, 6, 3), W(30, "77to", -2, 6, 4),
    W(32, "77to", -2, 6, 5), W(34, "77to", -2, 7, 0), W(36, "77to", -2, 7, 1), W(38, "77to", -2, 7, 2),
    W(40, "77to", -2, 7, 3), W(46, "77to", -2, 7, 4), W(48, "77to", -2, 7, 5), W(42, "77to", -2, 8, 0),
    W(44, "77to", -2, 8, 1)
};

constexpr PREFERENCE_LOCATION_MAPRECORD _QDTPlaybackPrefs_MAP_ARRAY[] = {
    W(0, "31to", 1), W(2, "93to", 3), W(4, "63to", 0), W(6, "63to", 5), W(8, "73to", 0), W(10, "73to", 1),
    W(12, "73to", 2)
};

constexpr PREFERENCE_LOCATION_MAPRECORD _QDTSmartShapePrefs_MAP_ARRAY[] = {
    W(0, "29to", 0), W(2, "29to", 1), W(4, "29to", 2), W(6, "29to", 3), W(8, "IFto", 11, 0, 0),
    W(10, "IFto", 11, 0, 1), W(12, "IFto", 12, 0, 4), W(14, "IFto", 11, 0, 4), H(16, "IFto", 12, 0, 0),
    H(20, "IFto", 12, 0, 2), W(24, "IFto", 11, 0, 2), W(26, "IFto", 11, 0, 5), Lob(28, "21to", 5),
    Lob(30, "11to", 5), Lob(32, "96to", 4), Lob(34, "96to", 5), Lob(36, "96to", 2), Lob(38, "96to", 3),
    W(40, "15to", 5), W(42, "35to", 5), W(44, "15to", 4), W(46, "35to", 4), W(48, "05to", 4),
    W(50, "35to", -2, 1, 0), W(52, "35to", -2, 1, 1), W(54, "35to", -2, 1, 2), W(56, "35to", -2, 1, 3),
    H(58, "15to", 0), H(62, "15to", 2), W(66, "35to", 2), W(68, "35to", 0), W(70, "35to", 1), H(72, "39to", 0),
    W(76, "35to", 3), W(78, "05to", 5), W(80, "05to", 0), W(82, "05to", 1), W(84, "05to", 2), W(86, "05to", 3),
    W(88, "79to", -2, 1, 0), W(90, "79to", -2, 1, 1), W(92, "79to", -2, 1, 2), W(94, "79to", -2, 1, 3)
};

constexpr PREFERENCE_LOCATION_MAPRECORD _QDTPianoBracePrefs_MAP_ARRAY[] = {
    H(0, "56to", 2), H(4, "06to", 2), H(8, "56to", 4), H(12, "06to", 4), H(16, "16to", 0), H(20, "16to", 2),
    H(24, "16to", 4), H(28, "06to", 0), H(32, "46to", 2), H(36, "54to", 2), H(40, "54to", 4)
};

constexpr PREFERENCE_LOCATION_MAPRECORD _QDTRepeatPrefs_MAP_ARRAY[] = {
    W(0, "07to", 0), W(2, "07to", 1), W(4, "07to", 2), W(6, "07to", 3), W(8, "07to", 4), W(10, "07to", 5),
    W(12, "17to", 0), W(14, "17to", 1), W(16, "17to", 2), W(18, "17to", 3), W(20, "17to", 4), W(22, "17to", 5),
    W(24, "50to", 3), W(26, "27to", 0), W(28, "67to", 2), W(30, "27to", 1), W(32, "27to", 2), W(34, "27to", 3),
    W(36, "27to", 4), W(38, "27to", 5)
};

constexpr PREFERENCE_LOCATION_MAPRECORD _QDTMiscDocPrefs_MAP_ARRAY[] = {
    W(0, "63to", 4), W(2, "30to", 4), W(4, "30to", 5), W(6, "90to", 5), W(8, "63to", 2), W(10, "63to", 3),
    Inv(12, "63to", 1), W(14, "14to", 0), W(16, "14to", 1), W(18, "02to", 0), W(20, "72to", 1),
    W(22, "10to", 0), W(24, "31to", 2), W(26, "51to", 4), W(28, "72to", 0), W(30, "72to", 4), W(32, "44to", 4),
    W(34, "72to", 2), W(36, "21to", 2), W(38, "21to", 3), W(40, "21to", 1), W(42, "14to", -2, 2, 1),
    W(44, "32to", 1), W(46, "91to", 2), W(48, "91to", 3), W(50, "13to", 5), Lob(52, "91to", 4),
    Lob(54, "91to", 5), W(56, "44to", 3), W(58, "50to", 4), W(60, "50to", 5), W(62, "31to", 0),
    W(64, "14to", 5), W(66, "21to", 4), W(68, "10to", 1), W(70, "39to", 4), W(72, "67to", 4), W(74, "39to", 2),
    W(76, "67to", 3), W(78, "71to", 5), W(80, "32to", 4), W(82, "61to", 5), H(84, "26to", 0), H(88, "26to", 2),
    W(92, "14to", -2, 2, 0), W(94, "14to", 2), H(96, "14to", -2, 1, 3), W(100, "67to", 5),
    W(102, "IFto", 10, 0, 2)
};

constexpr PREFERENCE_LOCATION_MAPRECORD _QDTSizePrefs_MAP_ARRAY[] = {
    W(0, "76to", 2), W(2, "85to", 4), H(4, "86to", 2), H(8, "26to", 4), W(12, "30to", 3), W(14, "32to", 0),
    W(16, "41to", 2), W(18, "46to", 1), W(20, "72to", 3), W(22, "85to", 5), W(24, "95to", 0), W(26, "95to", 1),
    W(28, "10to", 2), W(30, "95to", 2), W(32, "10to", 3), H(34, "79to", 0), W(38, "02to", 4), W(40, "02to", 5),
    W(42, "30to", 2), W(44, "12to", 2), W(46, "46to", 5), H(48, "79to", 2), W(52, "96to", 0)
};

constexpr PREFERENCE_LOCATION_MAPRECORD _QDTDistancePrefs_MAP_ARRAY[] = {
    W(0, "12to", 3), W(2, "12to", 5), W(4, "95to", 3), W(6, "95to", 4), W(8, "22to", 1), W(10, "22to", 2),
    W(12, "22to", 3), W(14, "76to", 3), W(16, "76to", 4), H(18, "86to", 4), W(22, "02to", 1), W(24, "02to", 2),
    W(26, "31to", 3), W(28, "91to", 0), W(30, "91to", 1), W(32, "86to", 0), W(34, "12to", 1), W(36, "86to", 1),
    W(38, "12to", 0), W(40, "72to", 5), W(42, "81to", 0), W(44, "81to", 2), W(46, "81to", 1), W(48, "12to", 4),
    W(50, "93to", 0), W(52, "93to", 1), H(54, "56to", 0), W(58, "76to", 1), W(60, "81to", 5), W(62, "76to", 0),
    W(64, "81to", 3), W(66, "81to", 4), W(68, "41to", 4), W(70, "41to", 5), W(74, "10to", 5),
    W(72, "77to", -2, 4, 0)
};

struct StructureMap {
    uint32_t tag;
    bool itemZeroOnly;  // the tag is a structure for item number 0 alone
    const Row* table;
    int16_t count;
};

template <std::size_t N>
constexpr StructureMap Map(uint32_t tag, bool itemZeroOnly, const Row (&table)[N]) {
    return StructureMap{tag, itemZeroOnly, table, static_cast<int16_t>(N)};
}

constexpr StructureMap kStructures[] = {
    Map(0x70665046, true, _QDTPageFormatPrefsScore_MAP_ARRAY),  // "FPfp"
    Map(0x70664558, false, _QDTExtractPrefs_MAP_ARRAY),         // "XEfp"
    Map(0x7066504C, false, _QDTPlaybackPrefs_MAP_ARRAY),        // "LPfp"
    Map(0x70665353, false, _QDTSmartShapePrefs_MAP_ARRAY),      // "SSfp"
    Map(0x70665042, false, _QDTPianoBracePrefs_MAP_ARRAY),      // "BPfp"
    Map(0x70665250, false, _QDTRepeatPrefs_MAP_ARRAY),          // "PRfp"
    Map(0x70664D53, false, _QDTMiscDocPrefs_MAP_ARRAY),         // "SMfp"
    Map(0x70665349, false, _QDTSizePrefs_MAP_ARRAY),            // "ISfp"
    Map(0x70664450, false, _QDTDistancePrefs_MAP_ARRAY),        // "PDfp"
};

// Room for the longest table in the marks of the rows a call has handled.
constexpr int kMaxRows = 64;
static_assert([] {
    for (const StructureMap& m : kStructures)
        if (m.count > kMaxRows) return false;
    return true;
}());

struct TagMap {
    uint32_t tag;
    int16_t itemLimit;  // 0: any item number; else item numbers 1 to itemLimit
    uint32_t otherTag;
    int16_t count;
    bool incidentFromItem;  // first incident = item number - 1, else 0
};

constexpr TagMap kTags[] = {
    {0x70665046, 1, 0x6F743737, 4, false},      // "FPfp" item 1: "77to"
    {0x70664744, 0, 0x6F743739, 1, false},      // "DGfp": "97to"
    {0x70664747, 0, 0x6F743838, 11, false},     // "GGfp": "88to"
    {0x70664762, 4, 0x6F743938, 1, true},       // "bGfp": "89to"
    {0x70664764, 0, 0x6F743830, 1, false},      // "dGfp": "08to"
    {0x70664773, 1, 0x6F743931, 1, false},      // "sGfp" item 1: "19to"
    {0x70664D4D, 0, 0x6F743235, 2, false},      // "MMfp": "52to"
    {0x70664E44, 0, 0x6F743034, 1, false},      // "DNfp": "40to"
    {0x70664E64, 0, 0x6F743636, 1, false},      // "dNfp": "66to"
    {0x70665343, 0, 0x6F743532, 2, false},      // "CSfp": "25to"
    {0x7066534E, 128, 0x6F743430, 1, true},     // "NSfp": "04to"
    {0x70665350, 0, 0x6F743934, 3, false},      // "PSfp": "49to"
    {0x7066536C, 15, 0x6F743236, 1, true},      // "lSfp": "62to"
    {0x70665443, 0, 0x6F743836, 5, false},      // "CTfp": "68to"
    {0x70665449, 0, 0x6F743834, 4, false},      // "ITfp": "48to"
    {0x70665458, 0, 0x6F743738, 8, false},      // "XTfp": "87to"
    {0x70665470, 0, 0x6F743835, 4, false},      // "pTfp": "58to"
    {0x70665473, 9, 0x6F743930, 1, true},       // "sTfp": "09to"
};

// Words of the 12-byte working record and fields of the caller's structure,
// at offsets known only at run time, through the little-endian field helper.
using Word16 = Field<int16_t, 0>;
using Word32 = Field<uint32_t, 0>;

int16_t WordAt(const unsigned char* record, int index) { return Word16::get(record + 2 * index); }
void SetWordAt(unsigned char* record, int index, int16_t value) { Word16::set(record + 2 * index, value); }

int32_t StructureSize(const Row* table, int16_t count) {
    int32_t total = 0;
    for (int16_t i = 0; i < count; ++i) total += table[i].fieldSize;
    return total;
}

bool SameOtherRecord(const Row& a, const Row& b) {
    return a.otherTag[0] == b.otherTag[0] && a.otherTag[1] == b.otherTag[1] && a.otherItem == b.otherItem &&
           a.otherInci == b.otherInci;
}

// The identifier block of an other record; the last four bytes are zero.
void BuildOtherId(unsigned char (&id)[recordid::kSize], int16_t item, int16_t incident) {
    std::memset(id, 0, sizeof id);
    recordid::item.set(id, item);
    recordid::incident.set(id, incident);
}

// Loads an other record into `work`, cleared first so that a record the host
// lacks reads as zero words. The host's answer is deliberately not consulted.
void LoadOther(uint32_t otherTag, unsigned char (&id)[recordid::kSize], unsigned char (&work)[kOtherRecordSize]) {
    std::memset(work, 0, sizeof work);
    int32_t size = kOtherRecordSize;
    TX_LoadQData(otherTag, id, work, &size, FRAMEWORK_VERSION);
}

bool SaveOther(uint32_t otherTag, unsigned char (&id)[recordid::kSize], unsigned char (&work)[kOtherRecordSize]) {
    return TX_SaveQData(otherTag, id, work, kOtherRecordSize, FRAMEWORK_VERSION) != 0;
}

// Record to structure: one row's field from the working record.
void FillField(const Row& row, const unsigned char* work, unsigned char* structure) {
    unsigned char* field = structure + row.prefOffset;
    if (row.fieldSize == 4) {
        Word32::set(field, makePrefsFourbyte(WordAt(work, row.wordIndex), WordAt(work, row.wordIndex + 1),
                                             row.conversion));
    } else {
        Word16::set(field, makePrefsFieldFromWord(WordAt(work, row.wordIndex), row.conversion));
    }
}

// Structure to record: puts one row's field into the working record; true
// when a word changed.
bool ApplyField(const Row& row, const unsigned char* structure, unsigned char* work) {
    const unsigned char* field = structure + row.prefOffset;
    if (row.fieldSize == 4) {
        const uint32_t value = Word32::get(field);
        int16_t first = WordAt(work, row.wordIndex);
        int16_t second = WordAt(work, row.wordIndex + 1);
        if (makePrefsFourbyte(first, second, row.conversion) == value) return false;
        makePrefsTwobytes(value, first, second, row.conversion);
        SetWordAt(work, row.wordIndex, first);
        SetWordAt(work, row.wordIndex + 1, second);
        return true;
    }
    const int16_t word = makePrefsWordFromField(Word16::get(field), row.conversion);
    if (word == WordAt(work, row.wordIndex)) return false;
    SetWordAt(work, row.wordIndex, word);
    return true;
}

// Structure load: each other record is loaded once, for the first row that
// needs it, and fills every row that reads from it.
int16_t LoadStructure(const Row* table, int16_t count, void* buffer, int32_t* size) {
    if (size == nullptr) return 0;
    const int32_t structureSize = StructureSize(table, count);
    if (buffer == nullptr) {
        *size = structureSize;
        return 1;
    }
    // The caller's buffer must hold the whole structure: every field is written.
    if (*size < structureSize) return 0;
    *size = structureSize;
    auto* structure = static_cast<unsigned char*>(buffer);
    std::bitset<kMaxRows> handled;
    for (int16_t i = 0; i < count; ++i) {
        if (handled[i]) continue;
        const Row& row = table[i];
        unsigned char id[recordid::kSize];
        unsigned char work[kOtherRecordSize];
        BuildOtherId(id, OtherItemOf(row), row.otherInci);
        LoadOther(OtherTagOf(row), id, work);
        for (int16_t j = i; j < count; ++j) {
            if (handled[j] || !SameOtherRecord(row, table[j])) continue;
            FillField(table[j], work, structure);
            handled[j] = true;
        }
    }
    return 1;
}

// Structure save: each other record is loaded, the words that differ from
// the structure are replaced, and the record is saved only when a word
// changed. Fails when any of those saves fails; the records saved before
// and after stay saved.
int16_t SaveStructure(const Row* table, int16_t count, const void* buffer, int32_t size) {
    if (buffer == nullptr) return 0;
    // Every field is read from the caller's buffer.
    if (size < StructureSize(table, count)) return 0;
    const auto* structure = static_cast<const unsigned char*>(buffer);
    bool allSaved = true;
    std::bitset<kMaxRows> handled;
    for (int16_t i = 0; i < count; ++i) {
        if (handled[i]) continue;
        const Row& row = table[i];
        unsigned char id[recordid::kSize];
        unsigned char work[kOtherRecordSize];
        BuildOtherId(id, OtherItemOf(row), row.otherInci);
        LoadOther(OtherTagOf(row), id, work);
        bool changed = false;
        for (int16_t j = i; j < count; ++j) {
            if (handled[j] || !SameOtherRecord(row, table[j])) continue;
            if (ApplyField(table[j], structure, work)) changed = true;
            handled[j] = true;
        }
        if (changed && !SaveOther(OtherTagOf(row), id, work)) allSaved = false;
    }
    return allSaved ? 1 : 0;
}

// Record load: `count` other records back to back.
int16_t LoadRecords(uint32_t otherTag, int16_t count, int16_t firstIncident, void* buffer, int32_t* size) {
    if (size == nullptr) return 0;
    const int32_t recordSize = count * kOtherRecordSize;
    if (buffer == nullptr) {
        *size = recordSize;
        return 1;
    }
    if (*size < recordSize) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    for (int16_t k = 0; k < count; ++k) {
        unsigned char id[recordid::kSize];
        unsigned char work[kOtherRecordSize];
        BuildOtherId(id, kOtherDefaultItem, static_cast<int16_t>(firstIncident + k));
        LoadOther(otherTag, id, work);
        std::memcpy(out + kOtherRecordSize * k, work, sizeof work);
    }
    *size = recordSize;
    return 1;
}

// Record save: every other record is saved, changed or not; fails when any
// save fails, the others staying saved.
int16_t SaveRecords(uint32_t otherTag, int16_t count, int16_t firstIncident, const void* buffer, int32_t size) {
    if (buffer == nullptr) return 0;
    if (size < count * kOtherRecordSize) return 0;
    const auto* in = static_cast<const unsigned char*>(buffer);
    bool allSaved = true;
    for (int16_t k = 0; k < count; ++k) {
        unsigned char id[recordid::kSize];
        unsigned char work[kOtherRecordSize];
        BuildOtherId(id, kOtherDefaultItem, static_cast<int16_t>(firstIncident + k));
        std::memcpy(work, in + kOtherRecordSize * k, sizeof work);
        if (!SaveOther(otherTag, id, work)) allSaved = false;
    }
    return allSaved ? 1 : 0;
}

}  // namespace

bool mapPrefStruct(uint32_t tag, int16_t item, const PREFERENCE_LOCATION_MAPRECORD*& table, int16_t& count) {
    for (const StructureMap& m : kStructures) {
        if (m.tag != tag) continue;
        if (m.itemZeroOnly && item != 0) return false;
        table = m.table;
        count = m.count;
        return true;
    }
    return false;
}

void mapPrefTag(uint32_t tag, int16_t item, uint32_t& otherTag, int16_t& count, int16_t& firstIncident) {
    count = 0;
    firstIncident = 0;
    otherTag = 0;
    for (const TagMap& m : kTags) {
        if (m.tag != tag) continue;
        if (m.itemLimit != 0) {
            // Item number - 1 as an unsigned word: 0 and negative items fall outside.
            const auto fromOne = static_cast<uint16_t>(item - 1);
            if (fromOne > static_cast<uint16_t>(m.itemLimit - 1)) continue;
        }
        otherTag = m.otherTag;
        count = m.count;
        firstIncident = m.incidentFromItem ? static_cast<int16_t>(item - 1) : int16_t{0};
        return;
    }
}

uint32_t makePrefsFourbyte(int16_t first, int16_t second, MAP_ARRAY_CONVERSION conversion) {
    const auto w1 = static_cast<uint32_t>(static_cast<uint16_t>(first));
    const auto w2 = static_cast<uint32_t>(static_cast<uint16_t>(second));
    switch (conversion) {
        case MAPCONV_HIGHFIRST: return w1 << 16 | w2;
        case MAPCONV_LOWFIRST: return w2 << 16 | w1;
        default: return 0;
    }
}

void makePrefsTwobytes(uint32_t value, int16_t& first, int16_t& second, MAP_ARRAY_CONVERSION conversion) {
    const auto high = static_cast<int16_t>(static_cast<uint16_t>(value >> 16));
    const auto low = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
    switch (conversion) {
        case MAPCONV_HIGHFIRST:
            first = high;
            second = low;
            break;
        case MAPCONV_LOWFIRST:
            first = low;
            second = high;
            break;
        default:
            break;
    }
}

int16_t makePrefsFieldFromWord(int16_t word, MAP_ARRAY_CONVERSION conversion) {
    switch (conversion) {
        case MAPCONV_INVERT: return word == 0 ? 1 : 0;
        case MAPCONV_LOWBYTE: return static_cast<int16_t>(static_cast<uint16_t>(word) & 0xFF);
        default: return word;
    }
}

int16_t makePrefsWordFromField(int16_t field, MAP_ARRAY_CONVERSION conversion) {
    switch (conversion) {
        case MAPCONV_INVERT: return field == 0 ? 1 : 0;
        case MAPCONV_LOWBYTE: return static_cast<int16_t>(static_cast<int8_t>(static_cast<uint16_t>(field) & 0xFF));
        default: return field;
    }
}

namespace {

// Where a preference lives in the host: a structure table, or consecutive
// other records; neither when (tag, item number in id) is no preference.
struct PrefLocation {
    bool structure = false;
    const Row* table = nullptr;
    int16_t rows = 0;
    uint32_t otherTag = 0;
    int16_t count = 0;
    int16_t firstIncident = 0;
};

std::optional<PrefLocation> LocatePref(uint32_t tag, const void* id) {
    if (id == nullptr) return std::nullopt;
    const int16_t item = recordid::item.get(id);
    PrefLocation where;
    where.structure = mapPrefStruct(tag, item, where.table, where.rows);
    if (where.structure) return where;
    mapPrefTag(tag, item, where.otherTag, where.count, where.firstIncident);
    if (where.otherTag != 0) return where;
    return std::nullopt;
}

}  // namespace

std::optional<int16_t> EmulatePrefsLoad(uint32_t tag, void* id, void* buffer, int32_t* size) {
    const auto where = LocatePref(tag, id);
    if (!where) return std::nullopt;
    if (where->structure) return LoadStructure(where->table, where->rows, buffer, size);
    return LoadRecords(where->otherTag, where->count, where->firstIncident, buffer, size);
}

std::optional<int16_t> EmulatePrefsSave(uint32_t tag, void* id, void* buffer, int32_t size) {
    const auto where = LocatePref(tag, id);
    if (!where) return std::nullopt;
    if (where->structure) return SaveStructure(where->table, where->rows, buffer, size);
    return SaveRecords(where->otherTag, where->count, where->firstIncident, buffer, size);
}

}  // namespace tc
