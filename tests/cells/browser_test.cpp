// Record browsers (over the measure records) and the region walk of the
// region browsers.
#include "framework/document/measure_browser.h"
#include "framework/music/region_browser.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "cells_fixture.h"
#include "framework/music/cell.h"
#include "tessaro/services/document_records.h"

namespace cells_test {
namespace {

using tc::TCBrowserMeasures;
using tc::TCMeasure;
using Calls = std::vector<std::string>;

// Each call to Document rebuilds the score through Score, so earlier records are replaced.
class MeasureBrowserTest : public HostTest {
protected:
    // A document with `measures` measure records (items 1 on).
    tessaro::Document& Document(int measures) {
        tessaro::Document& doc =
            Score(measures > 0 ? "measures " + std::to_string(measures) + "\nstaves 1" : std::string("staves 1"));
        // Measure records are created separately from the score text; without this call the
        // browser would find none.
        tessaro::records::EnsureMeasureRecords(doc);
        return doc;
    }
    // Valid only for elements that a measure browser hands out.
    static int Item(tc::__TCBase* element) { return static_cast<TCMeasure*>(element)->GetItemNo(); }
};

TEST_F(MeasureBrowserTest, ForEachWalksEveryRecordBetweenTheNotifications) {
    Document(3);
    TCBrowserMeasures browser;
    RecordingHandler handler;
    std::vector<int> items;
    handler.answer = [&](tc::__TCBase* m) {
        items.push_back(Item(m));
        return true;
    };
    // The result counts the Iterate calls answered true; here all three answer true.
    EXPECT_EQ(browser.ForEach(&handler), 3);
    EXPECT_EQ(items, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(handler.calls, (Calls{"PreBrowse", "PreLoop", "Iterate", "Iterate", "Iterate", "PostLoop", "PostBrowse"}));
    EXPECT_STREQ(browser.ClassName(), "TCBrowserMeasures");
    // The created object is owned by the caller and carries the framework version.
    std::unique_ptr<tc::__TCNoInciOther> object(browser.CreateAnObject());
    EXPECT_STREQ(object->ClassName(), "TCMeasure");
    EXPECT_EQ(object->version, tc::FRAMEWORK_VERSION);
}

// The rows show the notification rules. A refused PreBrowse ends the walk at once. With no records
// PreLoop is skipped but PostBrowse still runs. A refused PreLoop skips PostLoop. A stopped walk
// still runs both Post calls and counts only the true answers (1 of 2).
TEST_F(MeasureBrowserTest, NotificationsDecideWhatHappens) {
    struct Row {
        const char* what;
        int measures;
        bool preBrowse;
        bool preLoop;
        int stopAt;  // Iterate answers false for this item
        int result;
        Calls calls;
    } rows[] = {
        {"PreBrowse refuses", 3, false, true, 0, 0, {"PreBrowse"}},
        {"no record at all", 0, true, true, 0, 0, {"PreBrowse", "PostBrowse"}},
        {"PreLoop refuses", 3, true, false, 0, 0, {"PreBrowse", "PreLoop", "PostBrowse"}},
        {"stopped at the second", 3, true, true, 2, 1,
         {"PreBrowse", "PreLoop", "Iterate", "Iterate", "PostLoop", "PostBrowse"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tessaro::Document& doc = Document(row.measures);
        TCBrowserMeasures browser;
        RecordingHandler handler;
        handler.preBrowse = row.preBrowse;
        handler.preLoop = row.preLoop;
        // Answers false only for the stopAt item; stopAt 0 matches no item, because items start at
        // 1.
        handler.answer = [&](tc::__TCBase* m) { return Item(m) != row.stopAt; };
        EXPECT_EQ(browser.ForEach(&handler), row.result);
        EXPECT_EQ(handler.calls, row.calls);
        if (!row.preBrowse) {
            EXPECT_TRUE(doc.records.calls.empty()) << "no record is loaded";
        }
    }
}

// On a match, FindFirst runs PostLoop but not PostBrowse and hands back a loaded object that the
// caller owns. With no match it runs PostBrowse but not PostLoop.
TEST_F(MeasureBrowserTest, FindFirstHandsTheMatchToTheCaller) {
    Document(3);
    TCBrowserMeasures browser;
    RecordingHandler handler;
    handler.match = [](tc::__TCBase* m) { return Item(m) == 2; };
    std::unique_ptr<tc::__TCBase> found(browser.FindFirst(&handler));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(Item(found.get()), 2);
    EXPECT_EQ(static_cast<TCMeasure*>(found.get())->loadedSize, TCMeasure::kDataSize) << "the object stays loaded";
    EXPECT_EQ(handler.calls, (Calls{"PreBrowse", "PreLoop", "IsMatch", "IsMatch", "PostLoop"}));

    // An unset match answers false, so all three records are tested.
    RecordingHandler none;
    EXPECT_EQ(browser.FindFirst(&none), nullptr);
    EXPECT_EQ(none.calls, (Calls{"PreBrowse", "PreLoop", "IsMatch", "IsMatch", "IsMatch", "PostBrowse"}));

    RecordingHandler refusing;
    refusing.preBrowse = false;
    EXPECT_EQ(browser.FindFirst(&refusing), nullptr);
    EXPECT_EQ(refusing.calls, (Calls{"PreBrowse"}));
}

TEST_F(MeasureBrowserTest, LoadAnElementToEndFromAndGetCount) {
    tessaro::Document& doc = Document(4);
    TCBrowserMeasures browser;
    std::unique_ptr<tc::__TCNoInciOther> third(browser.LoadAnElement(3));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->GetItemNo(), 3);
    // Item 9 lies beyond the four records, so nothing is loaded.
    EXPECT_EQ(browser.LoadAnElement(9), nullptr);

    RecordingHandler handler;
    std::vector<int> items;
    handler.answer = [&](tc::__TCBase* m) {
        items.push_back(Item(m));
        return true;
    };
    // ToEndFrom visits item 2 through the last record and sends none of the four browse
    // notifications.
    EXPECT_EQ(browser.ToEndFrom(2, &handler), 3);
    EXPECT_EQ(items, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(handler.Count("PreBrowse") + handler.Count("PreLoop") + handler.Count("PostLoop") +
                  handler.Count("PostBrowse"),
              0);
    EXPECT_EQ(browser.ToEndFrom(9, &handler), 0);

    // Without a record for item 0 the count starts at the first record; a
    // host that has one counts it too.
    EXPECT_EQ(browser.GetCount(), 4);
    // A record for item 0 raises the count from 4 to 5.
    doc.records.Put(TCMeasure::kTag, tessaro::MakeRecordId(0), tessaro::RecordBytes(TCMeasure::kDataSize, 0));
    EXPECT_EQ(browser.GetCount(), 5);
    // Rebuilds the score with no measures, so there is nothing to count.
    Document(0);
    EXPECT_EQ(browser.GetCount(), 0);
}

// A region browser that records the cells it is asked to visit.
class CellRecorder : public tc::__TCBrowserRegionBase {
public:
    // Not used by these tests; the region walk goes through RegionIterateCellHandler.
    tc::__TCBase* FindFirst(tc::TCIteratorHandler*) override { return nullptr; }
    bool RegionIterateCellHandler(tc::TCCell* cell, tc::TCIteratorHandler*, tc::TCMusicRegion*) override {
        cells.emplace_back(cell->measure, cell->staff);
        // Stops once the stopAt-th cell is recorded; stopAt 0 never stops, because the count is
        // already at least 1 here.
        return static_cast<int>(cells.size()) != stopAt;
    }
    std::vector<std::pair<int, int>> cells;
    int stopAt = 0;
};

using RegionWalkTest = HostTest;
using Cells = std::vector<std::pair<int, int>>;

// The walk runs from the staff shown in the first slot to the staff shown in the last slot, by
// staff number. With slots {1,3,2}, slots 1 to 3 give staves 1 to 2. With {2,1,3}, slots 1 to 2
// give start staff 2 above end staff 1, and nothing is visited. The result counts cells answered
// true.
TEST_F(RegionWalkTest, ForEachInRegionIsMeasureMajorOverTheStaffNumberRange) {
    tessaro::Document& doc = Score("measures 4\nstaves 3");
    struct Row {
        const char* what;
        std::vector<int16_t> slots;
        int16_t firstSlot, lastSlot, firstMeasure, lastMeasure;
        int stopAt;
        int result;
        Cells cells;
    } rows[] = {
        {"two measures, two staves", {1, 2, 3}, 1, 2, 2, 3, 0, 4, {{2, 1}, {2, 2}, {3, 1}, {3, 2}}},
        // Slots 1 to 3 show staves 1, 3, 2: the walk takes staves 1 to 2.
        {"staff numbers, not slots", {1, 3, 2}, 1, 3, 1, 1, 0, 2, {{1, 1}, {1, 2}}},
        {"stopped in the second cell", {1, 2, 3}, 1, 3, 1, 2, 2, 1, {{1, 1}, {1, 2}}},
        {"start staff above end staff", {2, 1, 3}, 1, 2, 1, 4, 0, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Set before the region is built, so the region's slots resolve through this row's layout.
        doc.slots = row.slots;
        CellRecorder browser;
        browser.stopAt = row.stopAt;
        RecordingHandler handler;
        tc::TCMusicRegion region = Region(row.firstSlot, row.lastSlot, row.firstMeasure, 0, row.lastMeasure, kEnd);
        EXPECT_EQ(browser.ForEachInRegion(&handler, &region), row.result);
        EXPECT_EQ(browser.cells, row.cells);
    }

    CellRecorder browser;
    RecordingHandler handler;
    // A default region walks the single cell at measure 0, staff 0, and returns 1.
    tc::TCMusicRegion empty;
    EXPECT_EQ(browser.ForEachInRegion(&handler, &empty), 1);
    EXPECT_EQ(browser.cells, (Cells{{0, 0}})) << "an empty region is the single measure 0";
}

TEST_F(RegionWalkTest, ForEachWalksTheWholeDocument) {
    Score("measures 2\nstaves 2");
    CellRecorder browser;
    RecordingHandler handler;
    // Two measures times two staves, measure-major, gives 4 cells.
    EXPECT_EQ(browser.ForEach(&handler), 4);
    EXPECT_EQ(browser.cells, (Cells{{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
    EXPECT_STREQ(browser.ClassName(), "__TCBrowserBase");

    // After Reset there is no document, so the walk visits nothing and returns 0.
    Host().Reset();  // no document: nothing to walk
    CellRecorder none;
    EXPECT_EQ(none.ForEach(&handler), 0);
    EXPECT_TRUE(none.cells.empty());
}

}  // namespace
}  // namespace cells_test
