// Cells of a region, and the note entries of every shown layer of one cell.
#include "framework/music/cell.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "cells_fixture.h"

namespace cells_test {
namespace {

namespace qe = tc::qxentry;
using tc::TCCell;
using tc::TCCells;
using tc::TCNoteEntry;
using tc::TCNoteEntryCell;

using CellTest = HostTest;

// Lists each cell as (measure, staff) in collection order.
std::vector<std::pair<int, int>> Addresses(const TCCells& cells) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < cells.GetCount(); ++i) out.emplace_back(cells.GetItemAt(i)->measure, cells.GetItemAt(i)->staff);
    return out;
}

// ApplyRegion drops the earlier (9,9) cell. Within each measure the cells follow slot order, so
// slots {3,1,2} give staves 3, 1, 2.
TEST_F(CellTest, ApplyRegionGoesMeasureByMeasureWithStaffNumbersOfTheSlots) {
    tessaro::Document& doc = Score("measures 4\nstaves 3");
    doc.slots = {3, 1, 2};  // slot 1 shows staff 3
    TCCells cells;
    cells.Add(new TCCell(9, 9));
    tc::TCMusicRegion region = Region(1, 3, 2, 0, 3, kEnd);
    cells.ApplyRegion(&region);
    using A = std::vector<std::pair<int, int>>;
    EXPECT_EQ(Addresses(cells), (A{{2, 3}, {2, 1}, {2, 2}, {3, 3}, {3, 1}, {3, 2}}));
    EXPECT_STREQ(cells.ClassName(), "TCCells");
    EXPECT_STREQ(cells.GetItemAt(0)->ClassName(), "TCCell");
}

// Region slots 1 to 3 over measures 1 to 2 gives six cells. Staff 2 matches (1,2) and (2,2), and
// measure 2 matches three cells, so the handler sees five elements in all.
TEST_F(CellTest, ForEachAtMeasureAndStaffHandOutMatchingCellsUntilStopped) {
    Score("measures 4\nstaves 3");
    TCCells cells;
    RecordingHandler handler;
    EXPECT_EQ(cells.ForEachAtStaff(1, &handler), 0);

    tc::TCMusicRegion region = Region(1, 3, 1, 0, 2, kEnd);
    cells.ApplyRegion(&region);
    cells.Add(nullptr);  // null items are skipped
    EXPECT_EQ(cells.ForEachAtStaff(2, &handler), 2);
    EXPECT_EQ(cells.ForEachAtMeasure(2, &handler), 3);
    ASSERT_EQ(handler.elements.size(), 5u);
    EXPECT_EQ(static_cast<TCCell*>(handler.elements[0])->measure, 1);
    EXPECT_EQ(static_cast<TCCell*>(handler.elements[1])->measure, 2);
    EXPECT_EQ(static_cast<TCCell*>(handler.elements[2])->staff, 1);

    // Stopped by the second call: one call returned true.
    int calls = 0;
    handler.answer = [&](tc::__TCBase*) { return ++calls < 2; };
    // The first call answers true and the second false, so the result is 1 after 2 calls.
    EXPECT_EQ(cells.ForEachAtMeasure(1, &handler), 1);
    EXPECT_EQ(calls, 2);

    // Cells the handler adds are visited too.
    handler.answer = [&](tc::__TCBase* c) {
        if (static_cast<TCCell*>(c)->staff == 3) cells.Add(new TCCell(7, 3));
        return static_cast<TCCell*>(c)->measure != 7;
    };
    // Each visit to a staff 3 cell appends a (7,3) cell. (1,3) and (2,3) answer true; the first
    // appended (7,3) is then visited and answers false, giving 2.
    EXPECT_EQ(cells.ForEachAtStaff(3, &handler), 2);
}

TEST_F(CellTest, LoadTakesShownLayersInOrderAndLinksWithinEachLayer) {
    Score("measures 2\nstaves 2\n"
          "staff 2 layer 0: - | q C4 q D4\n"
          "staff 2 layer 1: - | h E4\n"
          "staff 2 layer 2: - | h F4\n"
          "staff 2 layer 3: - | q G4 q A4");
    // Layer 2 is hidden, so its frame stays null and F4 is never loaded.
    Host().shownLayers[2] = false;
    TCNoteEntryCell cell(2, 2);
    EXPECT_STREQ(cell.ClassName(), "TCNoteEntryCell");
    ASSERT_TRUE(cell.Load());
    EXPECT_EQ(cell.frames[2], nullptr);
    ASSERT_EQ(cell.GetCount(), 5);
    std::vector<int16_t> first;
    for (int i = 0; i < cell.GetCount(); ++i) {
        TCNoteEntry* e = cell.GetItemAt(i);
        first.push_back(e->GetItemAt(0)->GetDisplacement());
        EXPECT_EQ(e->measure, 2);
        EXPECT_EQ(e->staff, 2);
    }
    // Layers 0, 1 and 3 give 2 + 1 + 2 entries. The displacements skip 3 because F4, in layer 2,
    // is not loaded.
    EXPECT_EQ(first, (std::vector<int16_t>{0, 1, 2, 4, 5}));
    // Linked within a layer, not across layers.
    EXPECT_EQ(cell.GetItemAt(0)->next, cell.GetItemAt(1));
    EXPECT_EQ(cell.GetItemAt(1)->previous, cell.GetItemAt(0));
    EXPECT_EQ(cell.GetItemAt(1)->next, nullptr);
    EXPECT_EQ(cell.GetItemAt(2)->previous, nullptr);
    EXPECT_EQ(cell.GetItemAt(2)->next, nullptr);
    EXPECT_EQ(cell.GetItemAt(3)->previous, nullptr);
    EXPECT_EQ(cell.GetItemAt(4)->previous, cell.GetItemAt(3));
    EXPECT_EQ(tessaro::LiveFrameCount(), 3);

    // Loading again replaces the frames instead of adding to them.
    ASSERT_TRUE(cell.Load());
    EXPECT_EQ(cell.GetCount(), 5);
    // Still three live frames after the reload, so the old frames were released.
    EXPECT_EQ(tessaro::LiveFrameCount(), 3);
}

TEST_F(CellTest, AFailedLoadHoldsNothing) {
    Score("measures 2\nstaves 1\nstaff 1 layer 0: q C4 | q D4");
    TCNoteEntryCell cell(1, 1);
    ASSERT_TRUE(cell.Load());
    ASSERT_EQ(cell.GetCount(), 1);
    cell.measure = 9;  // the host has no such measure
    // The failed load releases the frames loaded before, not only the new attempt.
    EXPECT_FALSE(cell.Load());
    EXPECT_EQ(cell.GetCount(), 0);
    for (auto* frame : cell.frames) EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(tessaro::LiveFrameCount(), 0);
}

TEST_F(CellTest, SaveWritesEveryFrameAndReportsARefusal) {
    Score("measures 1\nstaves 1\nstaff 1 layer 0: q C4\nstaff 1 layer 1: q E4");
    {
        TCNoteEntryCell cell(1, 1);
        ASSERT_TRUE(cell.Load());
        // C4 moved by 1 becomes D4, and E4 in layer 1 set to 3 becomes F4.
        cell.GetItemAt(0)->GetItemAt(0)->SetDisplacement(1);
        cell.GetItemAt(1)->GetItemAt(0)->SetDisplacement(3);
        EXPECT_TRUE(cell.Save());
    }
    EXPECT_EQ(Layer(1, 0), "q D4");
    EXPECT_EQ(Layer(1, 1), "q F4");
    {
        TCNoteEntryCell cell(1, 1);
        ASSERT_TRUE(cell.Load());
        cell.GetItemAt(0)->GetItemAt(0)->SetDisplacement(4);
        Host().refusedSaveStaves.insert(1);
        const int before = Host().CallCount("TX_SaveTGF");
        EXPECT_FALSE(cell.Save());
        // Save keeps trying after the refusal instead of stopping at the first failed frame.
        EXPECT_EQ(Host().CallCount("TX_SaveTGF") - before, 4) << "every frame is tried (four shown layers)";
    }
    {
        // Destruction never saves.
        TCNoteEntryCell cell(1, 1);
        ASSERT_TRUE(cell.Load());
        cell.GetItemAt(0)->GetItemAt(0)->SetDisplacement(6);
    }
    // The third cell changed C4 to 6 but never saved, so the layer still reads D4 from the first
    // save.
    EXPECT_EQ(Layer(1, 0), "q D4");
}

// At the start measure only entries at or after the start position count; at the end measure the
// end position itself is inside (1024 yes, 2048 no). A measure between the two is not tested by
// time.
TEST_F(CellTest, RegionItemsAreTestedInTimeAtTheRegionsEnds) {
    Score("measures 3\nstaves 1\n"
          "staff 1 layer 0: s C4 s D4 e E4 h F4 | q C4 q D4 h E4 | q C4 q D4 h E4");
    struct Row {
        int16_t measure;
        int32_t startPos;
        int32_t endPos;
        std::vector<bool> inside;
    } rows[] = {
        {1, 512, kEnd, {false, false, true, true}},   // positions 0, 256, 512, 1024
        {3, 0, 1024, {true, true, false}},            // positions 0, 1024, 2048
        {2, 512, 1024, {true, true, true}},           // a middle measure: no time test
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.measure);
        TCNoteEntryCell cell(row.measure, 1);
        ASSERT_TRUE(cell.Load());
        tc::TCMusicRegion region = Region(1, 1, 1, row.startPos, 3, row.endPos);
        for (std::size_t i = 0; i < row.inside.size(); ++i)
            EXPECT_EQ(cell.GetRegionItemAt(static_cast<int>(i), &region) != nullptr, row.inside[i]) << i;
        // Indexes past the last entry, and negative indexes, give null.
        EXPECT_EQ(cell.GetRegionItemAt(static_cast<int>(row.inside.size()), &region), nullptr);
        EXPECT_EQ(cell.GetRegionItemAt(-1, &region), nullptr);
    }
}

// At 700, 512 is 188 away and 1024 is 324 away, so index 1 wins. In the second layer C4 at 600 and
// D4 at 800 are both 100 away, and the earlier C4, index 1 after the rest, is chosen. A whole note
// at 0 is found from 19999 but not from 20000. An empty layer gives null.
TEST_F(CellTest, FindClosestPosPrefersTheEarlierEntryOnATie) {
    struct Row {
        const char* layer;
        int32_t position;
        int expected;  // collection index, -1 for none
    } rows[] = {
        {"e C4 e D4 q E4", 700, 1},          // 0, 512, 1024
        {"d600 r d200 C4 d200 D4", 700, 1},  // 600 and 800 tie
        {"w C4", 19999, 0},
        {"w C4", 20000, -1},                 // 20000 away is never close enough
        {"-", 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.layer);
        Score(std::string("measures 1\nstaves 1\nstaff 1 layer 0: ") + row.layer);
        TCNoteEntryCell cell(1, 1);
        ASSERT_TRUE(cell.Load());
        EXPECT_EQ(cell.FindClosestPos(row.position), row.expected < 0 ? nullptr : cell.GetItemAt(row.expected));
    }
}

TEST_F(CellTest, DeleteAllNullEntriesLeavesTheOthersBoundToTheirRecords) {
    tessaro::Document& doc = Score("measures 1\nstaves 1\n"
                                   "staff 1 layer 0: s C4 s D4 s E4 e F4\n"
                                   "staff 1 layer 1: q A4 q B4");
    // Writes a zero duration straight into the stored entry bytes, before the cell loads them.
    auto zero = [&](int16_t layer, std::size_t index) {
        qe::duration.set(doc.layers[tessaro::FrameKey{1, 1, layer}].entries[index].data(), 0);
    };
    zero(0, 1);
    zero(0, 2);
    zero(1, 0);
    TCNoteEntryCell cell(1, 1);
    ASSERT_TRUE(cell.Load());
    ASSERT_EQ(cell.GetCount(), 6);
    cell.DeleteAllNullEntries();
    // D4 and E4 in layer 0 and A4 in layer 1 go, leaving C4, F4 and B4.
    ASSERT_EQ(cell.GetCount(), 3);
    struct Expect {
        int16_t duration;
        int16_t displacement;
        int index;
    } expected[] = {{256, 0, 0}, {512, 3, 1}, {1024, 6, 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        TCNoteEntry* e = cell.GetItemAt(i);
        EXPECT_EQ(e->GetDuration(), expected[i].duration);
        EXPECT_EQ(e->GetItemAt(0)->GetDisplacement(), expected[i].displacement);
        // Each kept entry's index is recomputed within its own layer, so B4 becomes index 0 of
        // layer 1.
        EXPECT_EQ(e->_CalcTGFIndex(), expected[i].index);
    }
    EXPECT_EQ(cell.GetItemAt(0)->next, cell.GetItemAt(1));
    EXPECT_EQ(cell.GetItemAt(2)->previous, nullptr);
    // The frame's own entry count drops to 2 as well, so Save writes only the kept entries.
    EXPECT_EQ(tc::qxtgf::entryCount.get(cell.frames[0]), 2);
    ASSERT_TRUE(cell.Save());
    EXPECT_EQ(Layer(1, 0), "s C4 e F4");
    EXPECT_EQ(Layer(1, 1), "q B4");
}

TEST_F(CellTest, ANullEntryWhoseDeletionIsRefusedStaysAndTheNextOneGoes) {
    tessaro::Document& doc = Score("measures 1\nstaves 1\nstaff 1 layer 0: s C4 s D4 s E4 e F4");
    for (std::size_t index : {1, 2}) qe::duration.set(doc.layers[tessaro::FrameKey{1, 1, 0}].entries[index].data(), 0);
    TCNoteEntryCell cell(1, 1);
    ASSERT_TRUE(cell.Load());
    // Refuses the first record deletion only.
    Host().refusedRecordDeletions = 1;
    cell.DeleteAllNullEntries();
    std::vector<int16_t> displacements;
    for (int i = 0; i < cell.GetCount(); ++i) {
        TCNoteEntry* e = cell.GetItemAt(i);
        EXPECT_EQ(e->_CalcTGFIndex(), i);
        displacements.push_back(e->GetItemAt(0)->GetDisplacement());
    }
    // Indexes are renumbered 0 to 2 even though D4 stayed.
    EXPECT_EQ(displacements, (std::vector<int16_t>{0, 1, 3})) << "D4 kept, E4 deleted";
    EXPECT_EQ(tc::qxtgf::entryCount.get(cell.frames[0]), 3);
}

// Layers 0, 19, 20 and 24 have content and all 25 are shown, but only layers 0 to 19 are loaded:
// 20 load calls, 20 frames and two entries each from layers 0 and 19.
TEST_F(CellTest, AHostWithMoreLayersThanTheTableIsCutToTwentyLayers) {
    tessaro::Document& doc = Score("measures 1\nstaves 1\nstaff 1 layer 0: q C4 q D4");
    const tessaro::LayerContent content = doc.layers[tessaro::FrameKey{1, 1, 0}];
    doc.layers[tessaro::FrameKey{1, 1, 19}] = content;
    doc.layers[tessaro::FrameKey{1, 1, 20}] = content;
    doc.layers[tessaro::FrameKey{1, 1, 24}] = content;
    Host().shownLayers.assign(25, true);
    {
        TCNoteEntryCell cell(1, 1);
        ASSERT_TRUE(cell.Load());
        EXPECT_EQ(cell.GetCount(), 4) << "layers 0 and 19; 20 and above lie beyond the table";
        EXPECT_EQ(Host().CallCount("TX_LoadTGF"), 20);
        EXPECT_EQ(tessaro::LiveFrameCount(), 20);
        EXPECT_TRUE(cell.Save());
        EXPECT_EQ(Host().CallCount("TX_SaveTGF"), 20);
    }
    // Destroying the cell releases all 20 frames.
    EXPECT_EQ(tessaro::LiveFrameCount(), 0);
}

}  // namespace
}  // namespace cells_test
