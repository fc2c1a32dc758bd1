// The preference tables as data, the two mappings and the conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include "host/preferences.h"
#include "host/record_field.h"
#include "preference_listing.h"

namespace {

using tc::MAP_ARRAY_CONVERSION;
using tc::PREFERENCE_LOCATION_MAPRECORD;
using tc::Tag;

// Expected outcome of mapPrefStruct for one structure: the tag and item to pass, the row count it
// must report, the byte size the rows must tile, and how many distinct (other tag, item, incident)
// records the rows draw from.
struct StructureShape {
    uint32_t tag;
    int16_t item;
    int16_t rows;
    int32_t size;
    std::size_t otherRecords;
};

// Row count, structure size and distinct other records of every structure.
const StructureShape kShapes[] = {
    {Tag("FPfp"), 0, 22, 48, 9},  {Tag("XEfp"), 3, 25, 50, 5},   {Tag("LPfp"), 0, 7, 14, 4},
    {Tag("SSfp"), -7, 43, 96, 12}, {Tag("BPfp"), 1, 11, 44, 5},   {Tag("PRfp"), 0, 20, 40, 5},
    {Tag("SMfp"), 0, 49, 104, 23}, {Tag("ISfp"), 300, 23, 54, 15}, {Tag("PDfp"), 0, 36, 76, 15},
};

// Each row is checked on its own first. Then the rows' (offset, size) spans must tile the
// structure from offset 0 to its size with no gap or overlap, and no word of any other record may
// be claimed by two rows.
TEST(PrefTables, EachStructureTableCoversItsStructureExactly) {
    for (const StructureShape& shape : kShapes) {
        SCOPED_TRACE(testing::Message() << std::hex << "tag " << shape.tag);
        const PREFERENCE_LOCATION_MAPRECORD* table = nullptr;
        int16_t count = 0;
        ASSERT_TRUE(tc::mapPrefStruct(shape.tag, shape.item, table, count));
        ASSERT_EQ(count, shape.rows);

        // Spans are collected unsorted and sorted only after the loop, so the check does not
        // depend on the table listing rows in offset order.
        std::vector<std::pair<int, int>> spans;  // (offset, size)
        std::set<std::tuple<uint32_t, int16_t, int16_t>> others;
        // Keyed by other tag, item, incident and word index. A four-byte row claims two
        // consecutive words, and a failed emplace of either word means an earlier row already
        // holds it.
        std::set<std::tuple<uint32_t, int16_t, int16_t, int>> words;  // each word of each other record once
        for (int16_t i = 0; i < count; ++i) {
            const PREFERENCE_LOCATION_MAPRECORD& row = table[i];
            SCOPED_TRACE(testing::Message() << "row " << i << " offset " << row.prefOffset);
            // The same rule the listing parser enforces: only two and four bytes occur, and a
            // four-byte field must be HIGHFIRST while a two-byte field uses one of the other three
            // conversions.
            ASSERT_TRUE(row.fieldSize == 2 || row.fieldSize == 4);
            if (row.fieldSize == 4) EXPECT_EQ(row.conversion, tc::MAPCONV_HIGHFIRST);
            else EXPECT_TRUE(row.conversion == tc::MAPCONV_NONE || row.conversion == tc::MAPCONV_INVERT ||
                             row.conversion == tc::MAPCONV_LOWBYTE);
            EXPECT_GE(row.wordIndex, 0);
            // wordIndex + fieldSize / 2 is the word just past the field. For example, a four-byte
            // row at word 3 ends at word 5, which must not exceed kOtherRecordWords.
            EXPECT_LE(row.wordIndex + row.fieldSize / 2, tc::kOtherRecordWords);
            // Every other tag must carry kOtherTagBase in its upper sixteen bits.
            EXPECT_EQ(tc::OtherTagOf(row) & 0xFFFF0000u, tc::kOtherTagBase);
            // This reads the raw otherItem field, not OtherItemOf, so it sees the stored form.
            EXPECT_NE(row.otherItem, -2) << "the tables store item -2 as 0";
            spans.emplace_back(row.prefOffset, row.fieldSize);
            const auto other = std::make_tuple(tc::OtherTagOf(row), row.otherItem, row.otherInci);
            others.insert(other);
            for (int w = row.wordIndex; w < row.wordIndex + row.fieldSize / 2; ++w)
                EXPECT_TRUE(words.emplace(std::get<0>(other), std::get<1>(other), std::get<2>(other), w).second)
                    << "word " << w << " of an other record is mapped twice";
        }
        // Pairs sort by offset first. For example, spans (0,2), (2,4) and (6,2) move next through
        // 2, 6 and 8, and the structure size must then be 8.
        std::sort(spans.begin(), spans.end());
        int next = 0;
        for (const auto& [offset, size] : spans) {
            EXPECT_EQ(offset, next) << "gap or overlap";
            next = offset + size;
        }
        // The end of the last span must equal the structure's size, for example 48 for FPfp.
        EXPECT_EQ(next, shape.size);
        // Compares the count of distinct (tag, item, incident) triples, not the count of rows;
        // FPfp has 22 rows over 9 records.
        EXPECT_EQ(others.size(), shape.otherRecords);
    }
}

// Compares every table row, field by field, with the listing row at the same index, so both the
// content and the stored order must match. Structures() turns a listing item of "any" into 3,
// which is the item kShapes uses for XEfp.
TEST(PrefTables, EveryRowIsTheListingsRowInStoredOrder) {
    for (const prefs_listing::Structure& listed : prefs_listing::Structures()) {
        SCOPED_TRACE(listed.name);
        const PREFERENCE_LOCATION_MAPRECORD* table = nullptr;
        int16_t count = 0;
        ASSERT_TRUE(tc::mapPrefStruct(listed.tag, listed.item, table, count));
        ASSERT_EQ(static_cast<std::size_t>(count), listed.rows.size());
        for (int16_t i = 0; i < count; ++i) {
            const PREFERENCE_LOCATION_MAPRECORD& row = table[i];
            const prefs_listing::Row& want = listed.rows[static_cast<std::size_t>(i)];
            SCOPED_TRACE(testing::Message() << "row " << i << " offset " << want.prefOffset);
            EXPECT_EQ(row.prefOffset, want.prefOffset);
            EXPECT_EQ(tc::OtherTagOf(row), want.otherTag);
            // OtherItemOf is compared here, since the listing writes -2 for rows without an
            // [item,incident] part.
            EXPECT_EQ(tc::OtherItemOf(row), want.item);
            EXPECT_EQ(row.otherInci, want.inci);
            EXPECT_EQ(row.wordIndex, want.wordIndex);
            EXPECT_EQ(row.fieldSize, want.fieldSize);
            EXPECT_EQ(row.conversion, want.conversion);
        }
    }
}

// OtherTagOf must agree both with a hexadecimal literal and with Tag() of the same four
// characters. This pins the byte order that TagOf in the listing also uses.
TEST(PrefTables, OtherTagsAreThePairsOfTheirMemoryOrderNames) {
    // "41to" in memory is the pair 1, 4; "IFto" the pair F, I.
    const PREFERENCE_LOCATION_MAPRECORD* table = nullptr;
    int16_t count = 0;
    ASSERT_TRUE(tc::mapPrefStruct(Tag("FPfp"), 0, table, count));
    EXPECT_EQ(tc::OtherTagOf(table[0]), 0x6F743134u);
    EXPECT_EQ(tc::OtherTagOf(table[0]), Tag("41to"));
    // SSfp is asked for with item 0 here, while kShapes uses -7; both items must map the
    // structure.
    ASSERT_TRUE(tc::mapPrefStruct(Tag("SSfp"), 0, table, count));
    EXPECT_EQ(tc::OtherTagOf(table[4]), 0x6F744649u);
    EXPECT_EQ(tc::OtherItemOf(table[4]), 11);
    // The stored form of item -2 must read back as -2 through OtherItemOf.
    EXPECT_EQ(tc::OtherItemOf(table[0]), -2);
}

// Only item 0 of FPfp maps. On every refusal, mapPrefStruct must leave its output pointer and
// count exactly as the caller set them, which the nullptr and 99 sentinels detect.
TEST(PrefTables, StructureMappingTakesPageFormatForItemZeroOnlyAndLeavesOutputsOtherwise) {
    const PREFERENCE_LOCATION_MAPRECORD* table = nullptr;
    int16_t count = 0;
    EXPECT_TRUE(tc::mapPrefStruct(Tag("FPfp"), 0, table, count));

    const PREFERENCE_LOCATION_MAPRECORD* untouched = nullptr;
    int16_t kept = 99;
    // The refused cases are FPfp with items 1 and -1, another preference tag, a record tag and an
    // other tag.
    for (auto [tag, item] : {std::pair{Tag("FPfp"), int16_t{1}}, std::pair{Tag("FPfp"), int16_t{-1}},
                             std::pair{Tag("GGfp"), int16_t{0}}, std::pair{Tag("SMOS"), int16_t{0}},
                             std::pair{Tag("41to"), int16_t{0}}}) {
        EXPECT_FALSE(tc::mapPrefStruct(tag, item, untouched, kept)) << std::hex << tag << " item " << item;
        EXPECT_EQ(untouched, nullptr);
        EXPECT_EQ(kept, 99);
    }
}

// Expected outputs of mapPrefTag for one tag and item. A case that does not map expects 0 in every
// output.
struct TagCase {
    uint32_t tag;
    int16_t item;
    uint32_t otherTag;  // 0: not mapped
    int16_t count;
    int16_t firstIncident;
};

// Ranged tags give first incident item - 1. For bGfp, items 1, 3 and 4 give 0, 2 and 3, while 0,
// -1 and 5 are unmapped; NSfp maps 128 to 127 but not 129.
TEST(PrefTables, PreferenceTagMapping) {
    const TagCase cases[] = {
        {Tag("FPfp"), 1, Tag("77to"), 4, 0},
        {Tag("FPfp"), 0, 0, 0, 0},
        {Tag("FPfp"), 2, 0, 0, 0},
        {Tag("DGfp"), -5, Tag("97to"), 1, 0},
        {Tag("GGfp"), 0, Tag("88to"), 11, 0},
        {Tag("bGfp"), 1, Tag("89to"), 1, 0},
        {Tag("bGfp"), 3, Tag("89to"), 1, 2},
        {Tag("bGfp"), 4, Tag("89to"), 1, 3},
        {Tag("bGfp"), 5, 0, 0, 0},
        {Tag("bGfp"), 0, 0, 0, 0},
        {Tag("bGfp"), -1, 0, 0, 0},
        {Tag("dGfp"), 9, Tag("08to"), 1, 0},
        {Tag("sGfp"), 1, Tag("19to"), 1, 0},
        {Tag("sGfp"), 2, 0, 0, 0},
        {Tag("MMfp"), 1, Tag("52to"), 2, 0},
        {Tag("DNfp"), 1, Tag("40to"), 1, 0},
        {Tag("dNfp"), 1, Tag("66to"), 1, 0},
        {Tag("CSfp"), 1, Tag("25to"), 2, 0},
        {Tag("NSfp"), 128, Tag("04to"), 1, 127},
        {Tag("NSfp"), 129, 0, 0, 0},
        {Tag("PSfp"), 1, Tag("49to"), 3, 0},
        {Tag("lSfp"), 15, Tag("62to"), 1, 14},
        {Tag("lSfp"), 16, 0, 0, 0},
        {Tag("CTfp"), 1, Tag("68to"), 5, 0},
        {Tag("ITfp"), 1, Tag("48to"), 4, 0},
        {Tag("XTfp"), 1, Tag("87to"), 8, 0},
        {Tag("pTfp"), 1, Tag("58to"), 4, 0},
        {Tag("sTfp"), 9, Tag("09to"), 1, 8},
        {Tag("sTfp"), 10, 0, 0, 0},
        {Tag("sTfp"), -32768, 0, 0, 0},
        {Tag("SSfp"), 0, 0, 0, 0},  // a structure, not a record
        {Tag("SMOS"), 1, 0, 0, 0},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "tag " << c.tag << std::dec << " item " << c.item);
        // Non-zero sentinels: because unmapped cases expect zeros, mapPrefTag must write all three
        // outputs even when it maps nothing.
        uint32_t otherTag = 0xDEAD;
        int16_t count = 77;
        int16_t first = 77;
        tc::mapPrefTag(c.tag, c.item, otherTag, count, first);
        EXPECT_EQ(otherTag, c.otherTag);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(first, c.firstIncident);
    }
}

// HIGHFIRST puts the first word in the high half and LOWFIRST in the low half. For example, 0x1234
// and 0xABCD join as 0x1234ABCD or 0xABCD1234, and the split must restore both words. The 0xFFFF
// and 0x8000 cases show that a negative word is joined as raw bits, without sign extension.
TEST(PrefConversions, FourByteFieldsJoinAndSplitBothWays) {
    struct Case {
        MAP_ARRAY_CONVERSION conversion;
        int16_t first, second;
        uint32_t joined;
    };
    const Case cases[] = {
        {tc::MAPCONV_HIGHFIRST, 0x1234, static_cast<int16_t>(0xABCD), 0x1234ABCDu},
        {tc::MAPCONV_HIGHFIRST, static_cast<int16_t>(0xFFFF), 0x0001, 0xFFFF0001u},
        {tc::MAPCONV_LOWFIRST, 0x1234, static_cast<int16_t>(0xABCD), 0xABCD1234u},
        {tc::MAPCONV_LOWFIRST, static_cast<int16_t>(0x8000), 0x0000, 0x00008000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "conversion " << c.conversion << std::hex << " " << c.joined);
        EXPECT_EQ(tc::makePrefsFourbyte(c.first, c.second, c.conversion), c.joined);
        int16_t first = 0;
        int16_t second = 0;
        tc::makePrefsTwobytes(c.joined, first, second, c.conversion);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
    // Any conversion that is not a four-byte one joins to 0, and the split leaves both outputs at
    // their sentinels 11 and 22.
    for (MAP_ARRAY_CONVERSION other : {tc::MAPCONV_NONE, tc::MAPCONV_INVERT, tc::MAPCONV_LOWBYTE}) {
        EXPECT_EQ(tc::makePrefsFourbyte(0x1234, 0x5678, other), 0u);
        int16_t first = 11;
        int16_t second = 22;
        tc::makePrefsTwobytes(0x12345678, first, second, other);
        EXPECT_EQ(first, 11);
        EXPECT_EQ(second, 22);
    }
}

// NONE and HIGHFIRST copy the word. INVERT turns 0 into 1 and any non-zero value into 0, both
// ways, so -4 saves as 0. LOWBYTE loads the low byte unsigned, so 0xFFC8 gives 200. It saves the
// low byte as a signed value, so 200 gives -56 and 0x0107 gives 7.
TEST(PrefConversions, TwoByteFieldsBothWays) {
    struct Case {
        MAP_ARRAY_CONVERSION conversion;
        int16_t word;       // in the other record
        int16_t loaded;     // the field it loads as
        int16_t field;      // a field value
        int16_t saved;      // the word it saves as
    };
    const Case cases[] = {
        {tc::MAPCONV_NONE, -5, -5, 0x7123, 0x7123},
        {tc::MAPCONV_HIGHFIRST, 42, 42, -3, -3},  // two-byte rows copy whatever the conversion
        {tc::MAPCONV_INVERT, 0, 1, 0, 1},
        {tc::MAPCONV_INVERT, 1, 0, 1, 0},
        {tc::MAPCONV_INVERT, 7, 0, -4, 0},
        {tc::MAPCONV_LOWBYTE, 0x00C8, 200, 200, -56},
        {tc::MAPCONV_LOWBYTE, static_cast<int16_t>(0xFFC8), 200, 0x0107, 7},
        {tc::MAPCONV_LOWBYTE, 0x127F, 0x7F, 0x7F, 0x7F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "conversion " << c.conversion << " word " << c.word);
        EXPECT_EQ(tc::makePrefsFieldFromWord(c.word, c.conversion), c.loaded);
        EXPECT_EQ(tc::makePrefsWordFromField(c.field, c.conversion), c.saved);
    }
}

}  // namespace
