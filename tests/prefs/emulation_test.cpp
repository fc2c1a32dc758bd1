// Preference structures and records loaded and saved through TX_LoadQData and
// TX_SaveQData, against other records placed in the substitute host's store.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <vector>

#include "host/host_service.h"
#include "host/preferences.h"
#include "host/record_calls.h"
#include "host/record_field.h"
#include "preference_listing.h"
#include "tessaro/model/host_state.h"

namespace {

using tc::FRAMEWORK_VERSION;
using tc::Tag;
using tessaro::Host;
using tessaro::MakeRecordId;

using Words = std::array<int16_t, 6>;
using Word16 = tc::Field<int16_t, 0>;
using Word32 = tc::Field<uint32_t, 0>;

// The words every placed other record holds unless a test says otherwise.
constexpr Words kPattern = {0x0A10, 0x0A11, 0x0A12, 0x0A13, 0x0A14, 0x0A15};

// Each test starts from a reset host with one new document, and it resets again on the way out.
// All the helpers go through that document's record store.
class PrefsTest : public ::testing::Test {
protected:
    // The host is reset before the document is made, so records and logged calls from a previous
    // test are not seen.
    void SetUp() override {
        Host().Reset();
        doc = &Host().NewDocument("prefs.tes");
    }
    void TearDown() override { Host().Reset(); }

    // This goes through doc, so any test that resets the host must take doc again from NewDocument
    // before using this or the helpers built on it.
    tessaro::RecordStore& store() { return doc->records; }

    // Stores six 16-bit words as one 12-byte record under the tag and the id built from item and
    // inci, with word w at byte 2w.
    void PlaceOther(uint32_t tag, int16_t item, int16_t inci, const Words& words = kPattern) {
        tessaro::RecordBytes bytes(12);
        for (int w = 0; w < 6; ++w) Word16::set(bytes.data() + 2 * w, words[static_cast<std::size_t>(w)]);
        store().Put(tag, MakeRecordId(item, inci), bytes);
    }
    // Reads back the six words. A missing record fails the expectation, and a missing or short
    // record gives all zeros instead of being read past its end.
    Words OtherWords(uint32_t tag, int16_t item, int16_t inci) {
        const tessaro::RecordBytes* bytes = store().Find(tag, MakeRecordId(item, inci));
        EXPECT_NE(bytes, nullptr) << std::hex << tag << std::dec << " [" << item << "," << inci << "]";
        Words words{};
        if (bytes == nullptr || bytes->size() < 12) return words;
        for (int w = 0; w < 6; ++w) words[static_cast<std::size_t>(w)] = Word16::get(bytes->data() + 2 * w);
        return words;
    }

    // The id is built from the item alone. On success the call returns 1 and sets size to the
    // bytes filled; the failure tests check that it returns 0 and leaves size as given.
    static int16_t Load(uint32_t tag, int16_t item, void* buffer, int32_t& size) {
        auto id = MakeRecordId(item);
        return tc::TX_LoadQData(tag, id.data(), buffer, &size, FRAMEWORK_VERSION);
    }
    // The size is passed by value. The call returns 1 when every inner save succeeds and 0
    // otherwise.
    static int16_t Save(uint32_t tag, int16_t item, void* buffer, int32_t size) {
        auto id = MakeRecordId(item);
        return tc::TX_SaveQData(tag, id.data(), buffer, size, FRAMEWORK_VERSION);
    }
    // The store logs every inner call, so tests clear store().calls before an action to count only
    // the calls that action makes.
    std::vector<tessaro::RecordCall> HostCalls(const char* service) { return store().CallsOf(service); }

    tessaro::Document* doc = nullptr;
};

// Rows picked from the tables, one field each: where the field lies in its
// structure and which other record and word hold it.
struct Probe {
    // The preference tag given to Load and Save.
    uint32_t structure;
    // The item passed with that tag.
    int16_t callerItem;
    // The whole structure's size in bytes, which the load must report.
    int32_t structureSize;
    // The byte offset of the probed field inside the structure.
    int prefOffset;
    // The tag of the other record that holds the field.
    uint32_t other;
    // With inci, gives the other record's id through MakeRecordId(item, inci).
    int16_t item;
    int16_t inci;
    // The index, 0 to 5, of the field's first word in the other record; a 4-byte field also takes
    // the word after it, high half first.
    int word;
    // Either 2 or 4.
    int fieldSize;
};

// Each row is checked on its own, with only its one other record placed, so every other field of
// the structure reads from absent records.
const Probe kProbes[] = {
    {Tag("FPfp"), 0, 48, 0, Tag("41to"), -2, 0, 0, 4},
    {Tag("FPfp"), 0, 48, 4, Tag("51to"), -2, 0, 2, 4},
    {Tag("FPfp"), 0, 48, 30, Tag("71to"), -2, 0, 3, 2},
    {Tag("FPfp"), 0, 48, 32, Tag("71to"), -2, 0, 2, 2},
    {Tag("FPfp"), 0, 48, 46, Tag("30to"), -2, 0, 1, 2},
    {Tag("XEfp"), 5, 50, 0, Tag("77to"), -2, 4, 1, 2},
    {Tag("XEfp"), 5, 50, 42, Tag("77to"), -2, 8, 0, 2},
    {Tag("XEfp"), 5, 50, 46, Tag("77to"), -2, 7, 4, 2},
    {Tag("XEfp"), 5, 50, 48, Tag("77to"), -2, 7, 5, 2},
    {Tag("LPfp"), 1, 14, 2, Tag("93to"), -2, 0, 3, 2},
    {Tag("LPfp"), 1, 14, 12, Tag("73to"), -2, 0, 2, 2},
    {Tag("SSfp"), 0, 96, 12, 0x6F744649, 12, 0, 4, 2},
    {Tag("SSfp"), 0, 96, 14, Tag("IFto"), 11, 0, 4, 2},
    {Tag("SSfp"), 0, 96, 16, Tag("IFto"), 12, 0, 0, 4},
    {Tag("SSfp"), 0, 96, 50, Tag("35to"), -2, 1, 0, 2},
    {Tag("SSfp"), 0, 96, 72, Tag("39to"), -2, 0, 0, 4},
    {Tag("SSfp"), 0, 96, 94, Tag("79to"), -2, 1, 3, 2},
    {Tag("BPfp"), 2, 44, 0, Tag("56to"), -2, 0, 2, 4},
    {Tag("BPfp"), 2, 44, 28, Tag("06to"), -2, 0, 0, 4},
    {Tag("BPfp"), 2, 44, 40, Tag("54to"), -2, 0, 4, 4},
    {Tag("PRfp"), 0, 40, 24, Tag("50to"), -2, 0, 3, 2},
    {Tag("PRfp"), 0, 40, 28, Tag("67to"), -2, 0, 2, 2},
    {Tag("PRfp"), 0, 40, 38, Tag("27to"), -2, 0, 5, 2},
    {Tag("SMfp"), 0, 104, 6, Tag("90to"), -2, 0, 5, 2},
    {Tag("SMfp"), 0, 104, 42, Tag("14to"), -2, 2, 1, 2},
    {Tag("SMfp"), 0, 104, 84, Tag("26to"), -2, 0, 0, 4},
    {Tag("SMfp"), 0, 104, 96, Tag("14to"), -2, 1, 3, 4},
    {Tag("SMfp"), 0, 104, 102, Tag("IFto"), 10, 0, 2, 2},
    {Tag("ISfp"), 0, 54, 4, Tag("86to"), -2, 0, 2, 4},
    {Tag("ISfp"), 0, 54, 34, Tag("79to"), -2, 0, 0, 4},
    {Tag("ISfp"), 0, 54, 52, Tag("96to"), -2, 0, 0, 2},
    {Tag("PDfp"), 0, 76, 18, Tag("86to"), -2, 0, 4, 4},
    {Tag("PDfp"), 0, 76, 54, Tag("56to"), -2, 0, 0, 4},
    {Tag("PDfp"), 0, 76, 72, Tag("77to"), -2, 4, 0, 2},
    {Tag("PDfp"), 0, 76, 74, Tag("10to"), -2, 0, 5, 2},
};

// The host is reset for each probe, so the only record present is that probe's other record,
// holding kPattern.
TEST_F(PrefsTest, PickedRowsLoadFromAndSaveToTheirOtherRecordWords) {
    for (const Probe& p : kProbes) {
        SCOPED_TRACE(testing::Message() << std::hex << "structure " << p.structure << std::dec << " offset "
                                        << p.prefOffset);
        Host().Reset();
        doc = &Host().NewDocument("prefs.tes");
        PlaceOther(p.other, p.item, p.inci);

        // The buffer starts as 0xCC bytes, so the field matches only if the load wrote it.
        std::vector<unsigned char> prefs(static_cast<std::size_t>(p.structureSize), 0xCC);
        int32_t size = p.structureSize;
        ASSERT_EQ(Load(p.structure, p.callerItem, prefs.data(), size), 1);
        EXPECT_EQ(size, p.structureSize);
        unsigned char* field = prefs.data() + p.prefOffset;
        const auto w = static_cast<std::size_t>(p.word);
        if (p.fieldSize == 4) {
            // A 4-byte field joins word w as the high half and word w + 1 as the low half: for w =
            // 0 that is 0x0A10 << 16 | 0x0A11 = 0x0A100A11.
            const uint32_t expected = static_cast<uint32_t>(kPattern[w]) << 16 | static_cast<uint32_t>(kPattern[w + 1]);
            EXPECT_EQ(Word32::get(field), expected);
            // A new value is written into the loaded buffer, so the save sees exactly one changed
            // field.
            Word32::set(field, 0x13572468);
        } else {
            EXPECT_EQ(Word16::get(field), kPattern[w]);
            Word16::set(field, 0x7B01);
        }

        // Calls from the load are cleared, so the count that follows covers only the save.
        store().calls.clear();
        ASSERT_EQ(Save(p.structure, p.callerItem, prefs.data(), p.structureSize), 1);
        const auto saves = HostCalls("TX_SaveQData");
        // Fields that still equal their record's words cause no save, so changing one field writes
        // one record.
        ASSERT_EQ(saves.size(), 1u) << "only the changed other record is saved";
        EXPECT_EQ(saves[0].tag, p.other);
        EXPECT_EQ(saves[0].id, MakeRecordId(p.item, p.inci));

        // 0x13572468 splits into 0x1357 at word w and 0x2468 at word w + 1. Every other word keeps
        // kPattern, which shows the save rewrites only the field's own words within the record.
        Words expected = kPattern;
        if (p.fieldSize == 4) {
            expected[w] = 0x1357;
            expected[w + 1] = 0x2468;
        } else {
            expected[w] = 0x7B01;
        }
        EXPECT_EQ(OtherWords(p.other, p.item, p.inci), expected);
    }
}

// The distinct other records a listed structure reads, in order of first use.
struct OtherRecord {
    uint32_t tag;
    int16_t item, inci;
    // The defaulted equality lets std::find match a record by tag, item and inci together.
    bool operator==(const OtherRecord&) const = default;
};

// Rows that share a record add it once, in the order of its first row, so index k is stable for
// ListedWord and IndexOf.
std::vector<OtherRecord> OtherRecordsOf(const prefs_listing::Structure& s) {
    std::vector<OtherRecord> others;
    for (const prefs_listing::Row& row : s.rows) {
        const OtherRecord other{row.otherTag, row.item, row.inci};
        if (std::find(others.begin(), others.end(), other) == others.end()) others.push_back(other);
    }
    return others;
}

// The rows come from the same structure that built the list, so each row's record is found.
std::size_t IndexOf(const std::vector<OtherRecord>& others, const prefs_listing::Row& row) {
    return static_cast<std::size_t>(
        std::find(others.begin(), others.end(), OtherRecord{row.otherTag, row.item, row.inci}) - others.begin());
}

// Word w of the k-th other record: different everywhere, with a high byte
// and a low byte from 0x80 up, so that the word, its low byte and its low
// byte sign-extended all differ.
int16_t ListedWord(std::size_t k, int w) {
    // For k = 0 the words run 0x0180, 0x0191, up to 0x01D5. Their low bytes are 0x80 or more, so
    // sign-extending one (0x80 to 0xFF80) gives a value different from both the byte and the word.
    return static_cast<int16_t>(static_cast<uint16_t>(((k + 1) << 8) | (0x80 + 0x11 * w)));
}

// The value a structure field takes from its words, loading.
uint32_t LoadedField(const prefs_listing::Row& row, const Words& words) {
    // Mirrors the load rules: two words joined high first; an inverted flag that is 1 only when
    // the word is 0; the low byte taken unsigned (0x00C8 gives 200); or the word zero-extended.
    const auto w = static_cast<std::size_t>(row.wordIndex);
    const auto word = static_cast<uint16_t>(words[w]);
    switch (row.conversion) {
        case tc::MAPCONV_HIGHFIRST: return static_cast<uint32_t>(word) << 16 | static_cast<uint16_t>(words[w + 1]);
        case tc::MAPCONV_INVERT: return word == 0 ? 1 : 0;
        case tc::MAPCONV_LOWBYTE: return word & 0xFFu;
        default: return word;
    }
}

// The words a structure field gives its other record, saving.
void SavedWords(const prefs_listing::Row& row, uint32_t field, Words& words) {
    const auto w = static_cast<std::size_t>(row.wordIndex);
    const auto low = static_cast<uint16_t>(field & 0xFFFF);
    switch (row.conversion) {
        case tc::MAPCONV_HIGHFIRST:
            words[w] = static_cast<int16_t>(static_cast<uint16_t>(field >> 16));
            words[w + 1] = static_cast<int16_t>(low);
            break;
        case tc::MAPCONV_INVERT: words[w] = low == 0 ? 1 : 0; break;
        case tc::MAPCONV_LOWBYTE: words[w] = static_cast<int8_t>(low & 0xFF); break;
        default: words[w] = static_cast<int16_t>(low); break;
    }
}

// Every row of every listed structure is checked both ways, not a sample as in the probes.
TEST_F(PrefsTest, EveryListedRowLoadsFromAndSavesToItsWordsBothWays) {
    // Every word is placed as 0x7E7E before the save, so any word the save has no row for must
    // still read 0x7E7E afterwards.
    constexpr Words kUntouched = {0x7E7E, 0x7E7E, 0x7E7E, 0x7E7E, 0x7E7E, 0x7E7E};
    for (const prefs_listing::Structure& s : prefs_listing::Structures()) {
        const std::vector<OtherRecord> others = OtherRecordsOf(s);
        // Patterned words or fields first, then all zero (an inverted flag both ways).
        for (bool zero : {false, true}) {
            SCOPED_TRACE(testing::Message() << s.name << (zero ? ", all zero" : ", patterned"));

            // Load: every field from its words.
            Host().Reset();
            doc = &Host().NewDocument("prefs.tes");
            // Each distinct other record gets its own words from ListedWord, so a field read from
            // the wrong record or word gives a different value.
            for (std::size_t k = 0; k < others.size(); ++k) {
                Words words{};
                for (int w = 0; w < 6; ++w) words[static_cast<std::size_t>(w)] = zero ? int16_t{0} : ListedWord(k, w);
                PlaceOther(others[k].tag, others[k].item, others[k].inci, words);
            }
            std::vector<unsigned char> prefs(static_cast<std::size_t>(s.Size()), 0xCC);
            int32_t size = s.Size();
            ASSERT_EQ(Load(s.tag, s.item, prefs.data(), size), 1);
            EXPECT_EQ(size, s.Size());
            for (const prefs_listing::Row& row : s.rows) {
                const OtherRecord& other = others[IndexOf(others, row)];
                // The expected value comes from the words read back from the store, passed through
                // the same rule the row names.
                const uint32_t expected = LoadedField(row, OtherWords(other.tag, other.item, other.inci));
                const unsigned char* field = prefs.data() + row.prefOffset;
                // A 2-byte field is read unsigned, to match LoadedField's zero-extended word when
                // the high bit is set.
                const uint32_t loaded =
                    row.fieldSize == 4 ? Word32::get(field) : static_cast<uint16_t>(Word16::get(field));
                EXPECT_EQ(loaded, expected) << "load, offset " << row.prefOffset;
            }

            // Save: every field into its words, the other words untouched.
            Host().Reset();
            doc = &Host().NewDocument("prefs.tes");
            for (const OtherRecord& other : others) PlaceOther(other.tag, other.item, other.inci, kUntouched);
            std::vector<Words> expected(others.size(), kUntouched);
            for (std::size_t i = 0; i < s.rows.size(); ++i) {
                const prefs_listing::Row& row = s.rows[i];
                // Each row gets its own value. For a 4-byte field, row 1 gives 0xA0018001; for a
                // 2-byte field, row 0 gives 0x0180. The zero pass writes 0 everywhere.
                const uint32_t value = zero ? 0u
                                       : row.fieldSize == 4
                                           ? 0xA0008000u | static_cast<uint32_t>(i) << 16 | static_cast<uint32_t>(i)
                                           : static_cast<uint32_t>((i + 1) << 8 | (0x80 + i));
                unsigned char* field = prefs.data() + row.prefOffset;
                if (row.fieldSize == 4) Word32::set(field, value);
                else Word16::set(field, static_cast<int16_t>(static_cast<uint16_t>(value)));
                // Rows that share a record update the same expected entry, so that entry collects
                // all of their words.
                SavedWords(row, value, expected[IndexOf(others, row)]);
            }
            ASSERT_EQ(Save(s.tag, s.item, prefs.data(), s.Size()), 1);
            // Each record must match word for word: the rows' words changed, and the rest still
            // 0x7E7E.
            for (std::size_t k = 0; k < others.size(); ++k)
                EXPECT_EQ(OtherWords(others[k].tag, others[k].item, others[k].inci), expected[k])
                    << "save, other record " << std::hex << others[k].tag << std::dec << " [" << others[k].item
                    << "," << others[k].inci << "]";
        }
    }
}

TEST_F(PrefsTest, InnerCallsUseTwelveBytesTheFrameworkVersionAndPlainIdentifiers) {
    // No records are placed, so the load reads from absent records, and item 9 still gives the
    // whole 104 bytes.
    unsigned char prefs[104];
    int32_t size = sizeof prefs;
    ASSERT_EQ(Load(Tag("SMfp"), 9, prefs, size), 1);
    // Flipping one bit makes the save find a changed field, so at least one inner save is made and
    // checked below.
    prefs[0] ^= 1;
    ASSERT_EQ(Save(Tag("SMfp"), 9, prefs, sizeof prefs), 1);
    std::set<std::pair<uint32_t, tessaro::RecordId>> loaded;
    for (const auto& call : store().calls) {
        SCOPED_TRACE(call.service);
        // Every inner call, load or save, uses a tag whose high 16 bits are kOtherTagBase.
        EXPECT_EQ(call.tag & 0xFFFF0000u, tc::kOtherTagBase) << "no preference tag reaches the host";
        EXPECT_EQ(call.size, 12);
        EXPECT_EQ(call.version, FRAMEWORK_VERSION);
        // The id's tail part is zero in every inner call.
        EXPECT_EQ(tc::recordid::tail.get(call.id.data()), 0u);
        if (call.service == "TX_LoadQData") loaded.emplace(call.tag, call.id);
    }
    // Each of the 23 other records is loaded once by the load and once by the save.
    EXPECT_EQ(loaded.size(), 23u);
    EXPECT_EQ(HostCalls("TX_LoadQData").size(), 46u);
}

// With a null buffer, the load only reports the size and returns 1. A set of records reports 12
// bytes for each record: 132 for eleven and 12 for one.
TEST_F(PrefsTest, NullBufferReportsTheSizeWithoutAskingTheHost) {
    struct Case {
        uint32_t tag;
        int16_t item;
        int32_t size;
    };
    for (const Case& c : {Case{Tag("PRfp"), 4, 40}, Case{Tag("SSfp"), 0, 96}, Case{Tag("FPfp"), 0, 48},
                          Case{Tag("FPfp"), 1, 48}, Case{Tag("GGfp"), 0, 132}, Case{Tag("bGfp"), 3, 12}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.tag << std::dec << " item " << c.item);
        int32_t size = 0;
        EXPECT_EQ(Load(c.tag, c.item, nullptr, size), 1);
        EXPECT_EQ(size, c.size);
    }
    EXPECT_TRUE(store().calls.empty());
}

TEST_F(PrefsTest, PageFormatIsAStructureForItemZeroFourRecordsForItemOneAndTheHostsOtherwise) {
    // Word 0 holds inci and word 5 holds 0x100 * inci, so each 12-byte slice shows which record it
    // came from.
    for (int16_t inci = 0; inci < 5; ++inci)
        PlaceOther(Tag("77to"), -2, inci, {inci, 1, 2, 3, 4, static_cast<int16_t>(0x100 * inci)});
    unsigned char bytes[60];
    std::memset(bytes, 0xCC, sizeof bytes);
    int32_t size = sizeof bytes;
    // Item 1 copies the records for inci 0 to 3 back to back at 12 * inci and reports 48 bytes.
    // Byte 48 still being 0xCC shows that the inci-4 record was not copied into the larger buffer.
    ASSERT_EQ(Load(Tag("FPfp"), 1, bytes, size), 1);
    EXPECT_EQ(size, 48);
    for (int16_t inci = 0; inci < 4; ++inci) {
        EXPECT_EQ(Word16::get(bytes + 12 * inci), inci);
        EXPECT_EQ(Word16::get(bytes + 12 * inci + 10), 0x100 * inci);
    }
    EXPECT_EQ(bytes[48], 0xCC);

    // Item 2 is the host's own record.
    store().Put(Tag("FPfp"), MakeRecordId(2), tessaro::RecordBytes(10, 0x5A));
    size = sizeof bytes;
    ASSERT_EQ(Load(Tag("FPfp"), 2, bytes, size), 1);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(HostCalls("TX_LoadQData").back().tag, Tag("FPfp"));

    // Item 0 is assembled from other records; the tag never reaches the host.
    store().calls.clear();
    size = sizeof bytes;
    ASSERT_EQ(Load(Tag("FPfp"), 0, bytes, size), 1);
    EXPECT_EQ(size, 48);
    // One load for each of the nine other records that the structure's fields live in.
    EXPECT_EQ(HostCalls("TX_LoadQData").size(), 9u);
}

TEST_F(PrefsTest, RangedRecordTagsTakeTheirIncidentFromTheItemNumber) {
    // Item 3 reads the record with inci 2, not the one with inci 3: the nines placed under inci 3
    // never show up.
    PlaceOther(Tag("89to"), -2, 2, {1, 2, 3, 4, 5, 6});
    PlaceOther(Tag("89to"), -2, 3, {9, 9, 9, 9, 9, 9});
    unsigned char bytes[12] = {};
    int32_t size = sizeof bytes;
    ASSERT_EQ(Load(Tag("bGfp"), 3, bytes, size), 1);
    EXPECT_EQ(Word16::get(bytes), 1);
    EXPECT_EQ(Word16::get(bytes + 10), 6);
    EXPECT_EQ(HostCalls("TX_LoadQData").back().id, MakeRecordId(-2, 2));

    size = sizeof bytes;
    // Item 5 is not mapped to a 89to record. It goes to the host under the preference tag, and
    // because no record is stored there, the load returns 0.
    EXPECT_EQ(Load(Tag("bGfp"), 5, bytes, size), 0);  // the host has no such record
    EXPECT_EQ(HostCalls("TX_LoadQData").back().tag, Tag("bGfp"));
}

TEST_F(PrefsTest, MissingOtherRecordsReadAsZero) {
    // Only the first other record of the page format exists; the working
    // record must not carry its words into the fields of the missing ones.
    PlaceOther(Tag("41to"), -2, 0, {0x7777, 0x7777, 0x7777, 0x7777, 0x7777, 0x7777});
    unsigned char prefs[48];
    std::memset(prefs, 0xCC, sizeof prefs);
    int32_t size = sizeof prefs;
    ASSERT_EQ(Load(Tag("FPfp"), 0, prefs, size), 1);
    // The first field is words 0 and 1 of 41to, high half first.
    EXPECT_EQ(Word32::get(prefs), 0x77777777u);
    // Every field whose record is absent reads 0, although the buffer started as 0xCC and the one
    // record present holds 0x7777 throughout.
    for (int offset = 4; offset < 48; ++offset) EXPECT_EQ(prefs[offset], 0) << "offset " << offset;

    // Only inci 0 of 77to exists, so item 1 fills the first 12 bytes from it and zeroes the three
    // 12-byte slots after them.
    PlaceOther(Tag("77to"), -2, 0);
    unsigned char records[48];
    std::memset(records, 0xCC, sizeof records);
    size = sizeof records;
    ASSERT_EQ(Load(Tag("FPfp"), 1, records, size), 1);
    EXPECT_EQ(Word16::get(records), kPattern[0]);
    for (int offset = 12; offset < 48; ++offset) EXPECT_EQ(records[offset], 0) << "offset " << offset;
}

TEST_F(PrefsTest, SavingThePageFormatWithOneChangedFieldRewritesOneWordOfOneRecord) {
    const uint32_t others[] = {Tag("41to"), Tag("51to"), Tag("93to"), Tag("61to"), Tag("20to"),
                               Tag("71to"), Tag("10to"), Tag("31to"), Tag("30to")};
    for (uint32_t tag : others) PlaceOther(tag, -2, 0);
    unsigned char prefs[48];
    int32_t size = sizeof prefs;
    ASSERT_EQ(Load(Tag("FPfp"), 0, prefs, size), 1);
    // Offset 30 is word 3 of 71to, as the probe table lists.
    Word16::set(prefs + 30, 0x0123);

    store().calls.clear();
    ASSERT_EQ(Save(Tag("FPfp"), 0, prefs, sizeof prefs), 1);
    std::set<uint32_t> loaded;
    for (const auto& call : HostCalls("TX_LoadQData")) loaded.insert(call.tag);
    // The save loads all nine records to compare them with the buffer, but only 71to differs, so
    // only 71to is written, with word 3 replaced and its other words kept.
    EXPECT_EQ(loaded, std::set<uint32_t>(std::begin(others), std::end(others)));
    ASSERT_EQ(HostCalls("TX_SaveQData").size(), 1u);
    EXPECT_EQ(HostCalls("TX_SaveQData")[0].tag, Tag("71to"));
    EXPECT_EQ(OtherWords(Tag("71to"), -2, 0), (Words{0x0A10, 0x0A11, 0x0A12, 0x0123, 0x0A14, 0x0A15}));
}

TEST_F(PrefsTest, InvertedAndLowByteFieldsThroughTheirRecords) {
    // MiscDoc offset 12: word 1 of 63to, inverted.
    PlaceOther(Tag("63to"), -2, 0, {5, 0, 5, 5, 5, 5});
    unsigned char misc[104];
    int32_t size = sizeof misc;
    ASSERT_EQ(Load(Tag("SMfp"), 0, misc, size), 1);
    EXPECT_EQ(Word16::get(misc + 12), 1);
    Word16::set(misc + 12, 0);
    ASSERT_EQ(Save(Tag("SMfp"), 0, misc, sizeof misc), 1);
    EXPECT_EQ(OtherWords(Tag("63to"), -2, 0), (Words{5, 1, 5, 5, 5, 5}));

    // SmartShape offset 28: the low byte of word 5 of 21to; it saves back sign-extended.
    PlaceOther(Tag("21to"), -2, 0, {0, 0, 0, 0, 0, 0x00C8});
    unsigned char shapes[96];
    size = sizeof shapes;
    ASSERT_EQ(Load(Tag("SSfp"), 0, shapes, size), 1);
    EXPECT_EQ(Word16::get(shapes + 28), 200);
    // The buffer is saved unchanged, yet word 5 becomes -56: the field 200 sign-extends from its
    // low byte 0xC8 to 0xFFC8, which differs from the stored 0x00C8, so the record is written.
    ASSERT_EQ(Save(Tag("SSfp"), 0, shapes, sizeof shapes), 1);
    EXPECT_EQ(OtherWords(Tag("21to"), -2, 0)[5], -56);
}

TEST_F(PrefsTest, ChangedFourByteSmartShapeFieldRewritesTwoWordsHighHalfFirst) {
    PlaceOther(Tag("15to"), -2, 0);
    unsigned char shapes[96];
    int32_t size = sizeof shapes;
    ASSERT_EQ(Load(Tag("SSfp"), 0, shapes, size), 1);
    // The field at offset 58 maps to words 0 and 1 of 15to. 0x00030004 splits into 3 and 4, and
    // the other four words keep kPattern.
    Word32::set(shapes + 58, 0x00030004);
    store().calls.clear();
    ASSERT_EQ(Save(Tag("SSfp"), 0, shapes, sizeof shapes), 1);
    ASSERT_EQ(HostCalls("TX_SaveQData").size(), 1u);
    EXPECT_EQ(OtherWords(Tag("15to"), -2, 0), (Words{3, 4, 0x0A12, 0x0A13, 0x0A14, 0x0A15}));
}

TEST_F(PrefsTest, BuffersTooSmallForTheWholeStructureOrRecordFail) {
    struct Case {
        uint32_t tag;
        int16_t item;
        int32_t size;  // one byte short, or twice the row count when that is still short
    };
    const Case cases[] = {
        {Tag("PRfp"), 0, 39},  // 20 rows: 2n - 1
        {Tag("FPfp"), 0, 43},  // 22 rows: 2n - 1
        {Tag("FPfp"), 0, 44},  // 2n, yet the structure has 48 bytes
        {Tag("SMfp"), 0, 98},  // 49 rows, 104 bytes
        {Tag("PDfp"), 0, 75},
        {Tag("GGfp"), 0, 100},  // 11 records: 132 bytes
        {Tag("MMfp"), 0, 23},
    };
    // A buffer too small for the whole structure or record set fails with 0. The load writes
    // nothing and leaves size as given, and the save fails as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.tag << std::dec << " size " << c.size);
        std::vector<unsigned char> bytes(static_cast<std::size_t>(c.size), 0xCC);
        int32_t size = c.size;
        EXPECT_EQ(Load(c.tag, c.item, bytes.data(), size), 0);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xCC), c.size) << "nothing written";
        EXPECT_EQ(Save(c.tag, c.item, bytes.data(), c.size), 0);
    }
    // Undersized calls fail before any inner call reaches the host.
    EXPECT_TRUE(store().calls.empty());
    // A null buffer fails a save even with the full size, whereas a null-buffer load reports the
    // size.
    EXPECT_EQ(Save(Tag("PRfp"), 0, nullptr, 40), 0);
    EXPECT_EQ(Save(Tag("GGfp"), 0, nullptr, 132), 0);
}

TEST_F(PrefsTest, RecordSaveWritesEveryRecordChangedOrNot) {
    PlaceOther(Tag("52to"), -2, 0, {1, 1, 1, 1, 1, 1});
    PlaceOther(Tag("52to"), -2, 1, {2, 2, 2, 2, 2, 2});
    unsigned char bytes[24];
    int32_t size = sizeof bytes;
    ASSERT_EQ(Load(Tag("MMfp"), 0, bytes, size), 1);
    // Offset 12 is word 0 of the second record, with inci 1.
    Word16::set(bytes + 12, 7);
    store().calls.clear();
    ASSERT_EQ(Save(Tag("MMfp"), 0, bytes, sizeof bytes), 1);
    const auto saves = HostCalls("TX_SaveQData");
    // Record sets are written whole: both records are saved, in inci order, although only the
    // second changed.
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].id, MakeRecordId(-2, 0));
    EXPECT_EQ(saves[1].id, MakeRecordId(-2, 1));
    EXPECT_EQ(OtherWords(Tag("52to"), -2, 1), (Words{7, 2, 2, 2, 2, 2}));
}

TEST_F(PrefsTest, OneRefusedInnerSaveFailsTheSaveAndTheOthersStaySaved) {
    // The first other record written is refused; the one after it is still saved.
    struct Case {
        const char* what;
        uint32_t prefTag;
        int32_t size;
        uint32_t refusedTag;
        int16_t refusedInci;
        int refusedOffset;  // the structure's field that lives in the refused record
        uint32_t savedTag;
        int16_t savedInci;
        int savedOffset;
    };
    const Case cases[] = {
        {"structure", Tag("PRfp"), 40, Tag("07to"), 0, 0, Tag("17to"), 0, 12},
        {"record", Tag("MMfp"), 24, Tag("52to"), 0, 0, Tag("52to"), 1, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp is called directly to give each case a fresh host and document.
        SetUp();
        PlaceOther(c.refusedTag, -2, c.refusedInci);
        PlaceOther(c.savedTag, -2, c.savedInci);
        // Saves of this one record are refused by the store; its loads still succeed.
        store().RefuseSaves(c.refusedTag, MakeRecordId(-2, c.refusedInci));
        std::vector<unsigned char> prefs(static_cast<std::size_t>(c.size));
        int32_t size = c.size;
        ASSERT_EQ(Load(c.prefTag, 0, prefs.data(), size), 1);
        // One field is changed in each record, so the save tries to write both.
        Word16::set(prefs.data() + c.refusedOffset, 0x0101);
        Word16::set(prefs.data() + c.savedOffset, 0x0202);

        // The refusal makes the whole save return 0, but the refused record keeps kPattern while
        // the other record still gets its new word.
        EXPECT_EQ(Save(c.prefTag, 0, prefs.data(), c.size), 0);
        EXPECT_EQ(OtherWords(c.refusedTag, -2, c.refusedInci), kPattern) << "refused: unchanged";
        EXPECT_EQ(OtherWords(c.savedTag, -2, c.savedInci)[0], 0x0202);
    }
}

TEST_F(PrefsTest, RefusedInnerSavesFailTheSaveWhileLoadsStillSucceed) {
    // With no document, loads still return 1, with fields read as from absent records.
    Host().Reset();  // no document: the host refuses every record call
    unsigned char prefs[40] = {};
    int32_t size = sizeof prefs;
    EXPECT_EQ(Load(Tag("PRfp"), 0, prefs, size), 1);
    // An unchanged structure makes no inner save, so the refusal is never met and the save returns
    // 1.
    EXPECT_EQ(Save(Tag("PRfp"), 0, prefs, sizeof prefs), 1) << "nothing changed, nothing to save";
    Word16::set(prefs + 10, 3);
    // The changed field at offset 10 needs an inner save, which is refused, so the save fails.
    EXPECT_EQ(Save(Tag("PRfp"), 0, prefs, sizeof prefs), 0);

    unsigned char records[24] = {};
    size = sizeof records;
    EXPECT_EQ(Load(Tag("MMfp"), 0, records, size), 1);
    // A record set writes every record even when nothing changed, so with every call refused it
    // fails without any change.
    EXPECT_EQ(Save(Tag("MMfp"), 0, records, sizeof records), 0);
}

}  // namespace
