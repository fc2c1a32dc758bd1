// Tuplet records and their display settings, and the region browsers over
// tuplets and note entries.
#include "framework/music/tuplet.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cells_fixture.h"
#include "tessaro/model/detail_records.h"

namespace cells_test {
namespace {

namespace qe = tc::qxentry;
using tc::TCTuplet;

// Style word at offset 18, flag word at offset 8 of the tuplet record.
constexpr tc::Field<uint16_t, 18> styleWord;
constexpr tc::Field<uint16_t, 8> flagWord;

// Access to the record storage of a tuplet.
struct Tuplet : TCTuplet {
    // Built with the framework version. Every helper reads or writes through the record storage
    // that Allocate returns, and the getters decode that same storage.
    Tuplet() : TCTuplet(tc::FRAMEWORK_VERSION) {}
    uint16_t Style() { return styleWord.get(Allocate()); }
    uint16_t Flags() { return flagWord.get(Allocate()); }
    void SetWords(uint16_t style, uint16_t flags) {
        styleWord.set(Allocate(), style);
        flagWord.set(Allocate(), flags);
    }
};

// Style-word layout taken from the rows: placement is in 0x0070 (valid 0–4), number style in
// 0x000F (valid 0–4), and shape in 0x3000, where 0x2000 is 1, 0x1000 is 2, and both bits or
// neither give 0. Appearance needs 0x8000 in the style word and becomes 2 when the flag word also
// has 0x0010. For example, 0x0043 decodes to placement 4 and number style 3.
TEST(TupletRecord, SettingsDecodeFromTheirOwnBits) {
    struct Row {
        uint16_t style;
        uint16_t flags;
        int placement, number, shape, appearance;
    } rows[] = {
        {0x0000, 0x0000, 0, 0, 0, 0},
        {0x0043, 0x0000, 4, 3, 0, 0},
        {0x0060, 0x0000, 0, 0, 0, 0},  // placement codes above 4 give 0
        {0x000F, 0x0000, 0, 0, 0, 0},  // number styles above 4 give 0
        {0x2000, 0x0000, 0, 0, 1, 0},
        {0x1000, 0x0000, 0, 0, 2, 0},
        {0x3000, 0x0000, 0, 0, 0, 0},
        {0x8000, 0x0000, 0, 0, 0, 1},
        {0x8000, 0x0010, 0, 0, 0, 2},
        {0x0000, 0x0010, 0, 0, 0, 0},  // the flag bit alone means nothing
        {0xFFFF & ~0x0070 & ~0x000F, 0xFFFF, 0, 0, 0, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.style);
        Tuplet t;
        t.SetWords(row.style, row.flags);
        EXPECT_EQ(t.GetPlacementMode(), row.placement);
        EXPECT_EQ(t.GetNumberStyle(), row.number);
        EXPECT_EQ(t.GetShapeStyle(), row.shape);
        EXPECT_EQ(t.GetAppearanceMode(), row.appearance);
    }
}

TEST(TupletRecord, SettersChangeOnlyTheirOwnBits) {
    Tuplet t;
    // 0x4C83 has nothing set in the placement field, but bits are set around it, so each check
    // masks the field to show that the setters keep the other bits.
    t.SetWords(0x4C80 | 0x0003, 0xA5A5);  // other bits set around the settings
    t.SetPlacementMode(2);
    EXPECT_EQ(t.Style() & 0x0070, 0x0020);
    // Out-of-range values (7, -1, and 5 for number style) clear the field instead of being stored.
    t.SetPlacementMode(7);
    EXPECT_EQ(t.Style() & 0x0070, 0x0000);
    t.SetPlacementMode(-1);
    EXPECT_EQ(t.Style() & 0x0070, 0x0000);
    t.SetNumberStyle(4);
    EXPECT_EQ(t.Style() & 0x000F, 0x0004);
    t.SetNumberStyle(5);
    EXPECT_EQ(t.Style() & 0x000F, 0x0000);

    t.SetWords(0x1000, 0);
    t.SetShapeStyle(1);
    EXPECT_EQ(t.Style() & 0x3000, 0x2000) << "exchanged, not added";
    t.SetShapeStyle(2);
    EXPECT_EQ(t.Style() & 0x3000, 0x1000);
    t.SetShapeStyle(3);
    EXPECT_EQ(t.Style() & 0x3000, 0x0000);

    // 0xA5A5 already has 0x0010 clear. Mode 2 adds 0x8000 to the style word (0x4C00 becomes
    // 0xCC00) and 0x0010 to the flag word (0xA5B5). Mode 1 keeps 0x8000 and drops 0x0010, and mode
    // 9 clears both.
    t.SetWords(0x4C00, 0xA5A5 & ~0x0010);
    t.SetAppearanceMode(2);
    EXPECT_EQ(t.Style(), 0xCC00);
    EXPECT_EQ(t.Flags(), 0xA5B5);
    t.SetAppearanceMode(1);
    EXPECT_EQ(t.Style(), 0xCC00);
    EXPECT_EQ(t.Flags(), 0xA5A5);
    t.SetAppearanceMode(9);
    EXPECT_EQ(t.Style(), 0x4C00);
    EXPECT_EQ(t.Flags(), 0xA5A5);
}

TEST(TupletRecord, CreateObjectAndCloneCarryTheRecordOnly) {
    Tuplet t;
    t.SetWords(0x2043, 0x0010);
    // CreateObject gives a blank tuplet with the requested version and no owner. CreateClone
    // copies the record settings.
    std::unique_ptr<tc::__TCBaseData> fresh(t.CreateObject(0x0E000000));
    auto* blank = dynamic_cast<TCTuplet*>(fresh.get());
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->version, 0x0E000000u);
    EXPECT_EQ(blank->ownerEntry, nullptr);
    // Each decoder returns a value from 0 to 4, so a sum of 0 means all three settings are 0.
    EXPECT_EQ(blank->GetPlacementMode() + blank->GetNumberStyle() + blank->GetShapeStyle(), 0);

    std::unique_ptr<tc::__TCBaseData> clone(t.CreateClone());
    auto* copy = dynamic_cast<TCTuplet*>(clone.get());
    ASSERT_NE(copy, nullptr);
    // 0x2043 decodes to placement 4, number style 3 and shape 1. The flag bit 0x0010 alone leaves
    // appearance at 0, because the style word lacks 0x8000.
    EXPECT_EQ(copy->GetPlacementMode(), 4);
    EXPECT_EQ(copy->GetNumberStyle(), 3);
    EXPECT_EQ(copy->GetShapeStyle(), 1);
    EXPECT_EQ(copy->GetAppearanceMode(), 0);
    EXPECT_STREQ(copy->ClassName(), "TCTuplet");
}

class TupletBrowserTest : public HostTest {
protected:
    static constexpr uint32_t kTag = TCTuplet::kTag;
    // Returns a reference into the layer's entry vector, so it becomes invalid if that vector
    // grows.
    tessaro::EntryRecord& Record(int16_t staff, int16_t measure, std::size_t index, int16_t layer = 0) {
        return Host().Current()->layers[tessaro::FrameKey{staff, measure, layer}].entries[index];
    }
    // Marks the entry as starting tuplets and stores one record per first byte given.
    uint32_t AddTuplets(tessaro::EntryRecord& record, const std::vector<unsigned char>& firstBytes) {
        // The entry is flagged even for an empty list, which lets a test cover a flagged entry
        // with no records.
        qe::entryFlags.set(record.data(), qe::entryFlags.get(record.data()) | qe::kTupletStart);
        const uint32_t number = qe::entryNumber.get(record.data());
        // Each record is kDataSize zero bytes with its first byte set, and records are added in
        // list order under the entry's number. The browser reports them with incidents 0, 1, ….
        for (unsigned char b : firstBytes) {
            tessaro::RecordBytes bytes(TCTuplet::kDataSize, 0);
            bytes[0] = b;
            tessaro::AddEntryDetail(Host().Current()->records, kTag, number, bytes);
        }
        return number;
    }
};

// Keeps what each Iterate received: the object, its first record byte, its
// incident, entry number and owner.
struct TupletSeen {
    tc::__TCBase* object;
    unsigned char first;
    int16_t incident;
    int32_t entryNumber;
    uint32_t ownerNumber;  // entry number of the owner entry, 0 without one
};

TEST_F(TupletBrowserTest, EachTupletOfAFlaggedEntryInTheRegionIsHandedOut) {
    Score("measures 2\nstaves 2\n"
          "staff 1 layer 0: q C4 q D4 h E4 | w F4\n"
          "staff 2 layer 0: h C4 h D4 | w E4");
    AddTuplets(Record(1, 1, 0), {0x10});             // outside the region in time
    const uint32_t second = AddTuplets(Record(1, 1, 1), {0x21, 0x22});
    AddTuplets(Record(1, 1, 2), {});                 // flagged without records: passed over
    AddTuplets(Record(2, 2, 0), {0x31});
    const uint32_t unflagged = qe::entryNumber.get(Record(2, 1, 1).data());
    // A record attached to an entry without kTupletStart, used to show that the flag is required
    // before the browser looks for records.
    tessaro::AddEntryDetail(Host().Current()->records, kTag, unflagged, tessaro::RecordBytes(30, 0x44));

    std::vector<TupletSeen> seen;
    RecordingHandler handler;
    handler.answer = [&](tc::__TCBase* element) {
        auto* t = static_cast<TCTuplet*>(element);
        seen.push_back({element, t->dataBlock[0], t->GetIncident(), t->GetEntryNumber(),
                        t->ownerEntry != nullptr ? t->ownerEntry->GetEntryNumber() : 0u});
        return true;
    };
    tc::TCBrowserTuplets browser;
    // The region spans both staves, from position 1024 of measure 1 to the end of measure 2. Staff
    // 1's first quarter, at position 0, therefore falls outside it.
    tc::TCMusicRegion region = Region(1, 2, 1, 1024, 2, kEnd);
    // The return value counts cells (2 staves × 2 measures), not tuplets.
    EXPECT_EQ(browser.ForEachInRegion(&handler, &region), 4) << "every cell visited";
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, 0x21);
    EXPECT_EQ(seen[0].incident, 0);
    EXPECT_EQ(seen[1].first, 0x22);
    EXPECT_EQ(seen[1].incident, 1);
    // The browser reloads one TCTuplet for each record, so a handler must not keep the pointer
    // between calls.
    EXPECT_EQ(seen[0].object, seen[1].object) << "one scratch tuplet, reloaded";
    EXPECT_EQ(seen[0].entryNumber, static_cast<int32_t>(second));
    EXPECT_EQ(seen[0].ownerNumber, second);
    EXPECT_EQ(seen[2].first, 0x31);
    // With a handler that never stops, FindFirst yields nullptr.
    EXPECT_EQ(browser.FindFirst(&handler), nullptr);
    EXPECT_STREQ(browser.ClassName(), "__TCBrowserBase");

    // Stopped at the first tuplet: the walk ends in the first cell.
    seen.clear();
    handler.answer = [&](tc::__TCBase*) {
        seen.push_back({});
        return false;
    };
    // Stopping in the first cell returns 0, so the stopped cell is not counted.
    EXPECT_EQ(browser.ForEachInRegion(&handler, &region), 0);
    EXPECT_EQ(seen.size(), 1u);
}

class NoteEntryBrowserTest : public HostTest {};

TEST_F(NoteEntryBrowserTest, HandsOutTheEntriesInsideTheRegionCellByCell) {
    Score("measures 2\nstaves 2\n"
          "staff 1 layer 0: q C4 q D4 h E4 | w F4\n"
          "staff 1 layer 1: h G4 h A4 | -\n"
          "staff 2 layer 0: h C4 h D4 | w E4");
    std::vector<std::pair<int, int16_t>> seen;  // staff and first displacement
    RecordingHandler handler;
    handler.answer = [&](tc::__TCBase* element) {
        auto* e = static_cast<tc::TCNoteEntry*>(element);
        seen.emplace_back(e->staff, e->GetItemAt(0)->GetDisplacement());
        return true;
    };
    tc::TCBrowserNoteEntries browser;
    // The region ends at position 0 of measure 2, so entries that start exactly there are
    // included.
    tc::TCMusicRegion region = Region(1, 2, 1, 1024, 2, 0);
    EXPECT_EQ(browser.ForEachInRegion(&handler, &region), 4);
    using Seen = std::vector<std::pair<int, int16_t>>;
    // Measure 1 from 1024 on (both layers of staff 1), measure 2 up to position 0.
    EXPECT_EQ(seen, (Seen{{1, 1}, {1, 2}, {1, 5}, {2, 1}, {1, 3}, {2, 2}}));
    EXPECT_EQ(browser.FindFirst(&handler), nullptr);
    EXPECT_STREQ(browser.ClassName(), "__TCBrowserBase");
}

TEST_F(NoteEntryBrowserTest, EditsReachTheDocumentOnlyWithSaveEdits) {
    const char* score = "measures 1\nstaves 1\nstaff 1 layer 0: q C4 E4 q D4 F4 h G4";
    struct Row {
        const char* what;
        bool saveEdits;
        bool deleteNullEntries;
        const char* expected;
    } rows[] = {
        {"without saveEdits", false, true, "q C4 E4 q D4 F4 h G4"},
        {"saved", true, false, "q E4 q r d0 G4"},
        {"saved, null entries removed", true, true, "q E4 q r"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Score(score);
        RecordingHandler handler;
        handler.saveEdits = row.saveEdits;
        int index = 0;
        // Marks the first note of entry 0, every note of entry 1 and makes
        // entry 2 an entry of no duration.
        handler.answer = [&](tc::__TCBase* element) {
            auto* e = static_cast<tc::TCNoteEntry*>(element);
            if (index == 0) e->GetItemAt(0)->markedDeleted = true;
            if (index == 1)
                for (int i = 0; i < e->GetCount(); ++i) e->GetItemAt(i)->markedDeleted = true;
            if (index == 2) qe::duration.set(e->entryRecord, 0);
            ++index;
            return true;
        };
        tc::TCBrowserNoteEntries browser;
        browser.deleteNullEntries = row.deleteNullEntries;
        // One measure on one staff means ForEach visits exactly one cell.
        EXPECT_EQ(browser.ForEach(&handler), 1);
        EXPECT_EQ(Layer(1, 0), row.expected);
    }
}

TEST_F(NoteEntryBrowserTest, AStoppedCellIsStillSavedAndEndsTheWalk) {
    Score("measures 2\nstaves 1\nstaff 1 layer 0: q C4 q D4 h E4 | w F4");
    RecordingHandler handler;
    handler.saveEdits = true;
    handler.answer = [](tc::__TCBase* element) {
        // Displacement 6 counts up from C4 to B4, which the saved layer shows.
        static_cast<tc::TCNoteEntry*>(element)->GetItemAt(0)->SetDisplacement(6);
        return false;
    };
    tc::TCBrowserNoteEntries browser;
    // The walk returns 0 and ends after the first entry, but that entry's edit is still written
    // back.
    EXPECT_EQ(browser.ForEach(&handler), 0);
    EXPECT_EQ(handler.Count("Iterate"), 1);
    EXPECT_EQ(Layer(1, 0), "q B4 q D4 h E4 | w F4");
}

}  // namespace
}  // namespace cells_test
