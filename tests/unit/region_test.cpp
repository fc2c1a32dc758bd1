// TCMusicRegion against the live substitute host.
#include "framework/music/region.h"

#include <gtest/gtest.h>

#include <cstring>

#include "framework/music/cell.h"
#include "host/host_service.h"
#include "tessaro/model/host_state.h"

namespace {

using tc::TCMusicRegion;
using tessaro::Host;

// Used as an end position, this value means the region runs to the end of its last measure rather
// than to a given position within it.
constexpr int32_t kEnd = tc::qregion::kToMeasureEnd;

// Builds the host's region record through the model's own Region type, so each test states a
// region by its first and last slot, measure and position.
tc::QREGION Record(int16_t firstSlot, int16_t lastSlot, int16_t firstMeasure, int32_t startPos, int16_t lastMeasure,
                   int32_t endPos) {
    tessaro::Region region;
    region.start = {0, firstSlot, firstMeasure, startPos};
    region.end = {0, lastSlot, lastMeasure, endPos};
    return region.ToRecord();
}

TCMusicRegion Region(int16_t firstSlot, int16_t lastSlot, int16_t firstMeasure, int32_t startPos, int16_t lastMeasure,
                     int32_t endPos) {
    tc::QREGION record = Record(firstSlot, lastSlot, firstMeasure, startPos, lastMeasure, endPos);
    return TCMusicRegion(&record);
}

// Regions are compared as raw record bytes, so every field of the record must agree.
bool SameBytes(const tc::QREGION& a, const tc::QREGION& b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }

class RegionTest : public ::testing::Test {
protected:
    void SetUp() override { Host().Reset(); }

    // Staves 1..count in slots 1..count; measures of the given lengths.
    tessaro::Document& Score(int staves, std::initializer_list<int32_t> measures, const char* path = "score") {
        // Each new document becomes the host's current one, which the tests that open two
        // documents rely on.
        tessaro::Document& doc = Host().NewDocument(path);
        for (int i = 0; i < staves; ++i) doc.AddStaff("Staff " + std::to_string(i + 1));
        for (int32_t duration : measures) doc.AddMeasures(1, duration);
        return doc;
    }
};

TEST_F(RegionTest, IsPartialWhenEitherEndLiesInsideAMeasure) {
    Score(1, {4096, 4096});
    struct Case { int32_t startPos, endPos; bool partial; };
    // Only a start at 0 with an end of kEnd covers whole measures; ending at 4095 in a 4096
    // measure is still partial, since only kEnd marks a measure's end.
    for (Case c : {Case{0, kEnd, false}, Case{512, kEnd, true}, Case{0, 4095, true}, Case{0, 0, true}}) {
        TCMusicRegion region = Region(1, 1, 1, c.startPos, 2, c.endPos);
        EXPECT_EQ(region.IsPartial(), c.partial) << c.startPos << ".." << c.endPos;
    }
}

TEST_F(RegionTest, PositionsInsideIncludeBothEnds) {
    Score(2, {4096, 4096, 4096, 4096, 4096, 4096});
    TCMusicRegion fromMid = Region(1, 1, 3, 512, 5, kEnd);
    TCMusicRegion toPos = Region(1, 1, 1, 0, 2, 400);
    struct Case { const TCMusicRegion* region; int16_t staff, measure; int32_t pos; bool inside; };
    // fromMid runs from position 512 of measure 3 to the end of measure 5, so 511 is outside and
    // 100000 in measure 5 is inside; toPos ends at 400 inclusive; staff 2 lies outside both, which
    // cover slot 1 only.
    const Case cases[] = {
        {&fromMid, 1, 3, 511, false}, {&fromMid, 1, 3, 512, true},  {&fromMid, 1, 4, 0, true},
        {&fromMid, 1, 5, 0, true},    {&fromMid, 1, 5, 100000, true}, {&fromMid, 1, 2, 4000, false},
        {&fromMid, 1, 6, 0, false},   {&fromMid, 2, 4, 0, false},   {&toPos, 1, 2, 400, true},
        {&toPos, 1, 2, 401, false},   {&toPos, 1, 1, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.region->_IsPosWithin(c.staff, c.measure, c.pos), c.inside)
            << "staff " << c.staff << " measure " << c.measure << " pos " << c.pos;
        // TCCell takes the measure first and the staff second, and IsCellPosWithin must give the
        // same answer as _IsPosWithin in every case.
        const tc::TCCell cell(c.measure, c.staff);
        EXPECT_EQ(c.region->IsCellPosWithin(&cell, c.pos), c.inside)
            << "cell of staff " << c.staff << " measure " << c.measure << " pos " << c.pos;
    }
}

TEST_F(RegionTest, CalcDurationAddsTheFirstStaffsMeasureLengths) {
    Score(2, {4096, 3072, 4096, 2048});
    struct Case { TCMusicRegion region; int32_t duration; };
    // Partial measures count both ends: 100..199 is 100, 1024 to the end of a 4096 measure is
    // 3072, and 0..1023 is 1024; whole measures take the host's length for the first staff.
    const Case cases[] = {
        {TCMusicRegion(nullptr), 0},                       // empty region
        {Region(1, 2, 2, 0, 2, kEnd), 3072},                // one whole measure: the host's length
        {Region(1, 1, 1, 100, 1, 199), 100},                // inside one measure, both ends counted
        {Region(2, 2, 1, 1024, 3, kEnd), 3072 + 3072 + 4096},
        {Region(1, 1, 2, 0, 4, 1023), 3072 + 4096 + 1024},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.region.CalcDuration(), c.duration)
            << "measures " << c.region.GetStartMeasure() << ".." << c.region.GetEndMeasure();
    // Every host call made while computing the durations carries the framework version.
    for (const tessaro::ServiceCall& call : Host().calls) EXPECT_EQ(call.version, tc::FRAMEWORK_VERSION) << call.name;
}

TEST_F(RegionTest, OverlapNeedsACommonStaffAtACommonInstantTouchingIncluded) {
    tessaro::Document& doc = Score(3, {4096, 4096, 4096, 4096, 4096});
    // The score now has four slots, and slots 1 and 4 both show staff 1, so regions on different
    // slots can still share a staff.
    doc.slots.push_back(1);  // slot 4 shows staff 1 again
    struct Case { const char* what; TCMusicRegion a, b; bool overlap; };
    // A region ending at position 400 of measure 4 overlaps one starting there, both ends
    // counting, but not one starting at 401; each case is checked both ways round.
    const Case cases[] = {
        {"same measures, different staves", Region(1, 1, 2, 0, 3, kEnd), Region(2, 3, 2, 0, 3, kEnd), false},
        {"same measures, a common staff", Region(1, 1, 2, 0, 3, kEnd), Region(1, 2, 2, 0, 3, kEnd), true},
        {"ends where the other starts", Region(1, 1, 1, 0, 4, 400), Region(1, 1, 4, 400, 5, kEnd), true},
        {"ends just before the other starts", Region(1, 1, 1, 0, 4, 400), Region(1, 1, 4, 401, 5, kEnd), false},
        {"measures apart", Region(1, 3, 1, 0, 2, kEnd), Region(1, 3, 3, 0, 4, kEnd), false},
        {"one staff in two slots", Region(1, 1, 2, 0, 2, kEnd), Region(4, 4, 2, 0, 2, kEnd), true},
        {"reversed slots cover no staff", Region(2, 1, 2, 0, 2, kEnd), Region(1, 3, 2, 0, 2, kEnd), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.IsOverlapping(&c.b), c.overlap) << c.what;
        EXPECT_EQ(c.b.IsOverlapping(&c.a), c.overlap) << c.what << " (other way round)";
    }
}

TEST_F(RegionTest, IsStaffIncludedIsANumericRangeOfTheEndSlotsStaves) {
    tessaro::Document& doc = Score(7, {4096});
    doc.slots = {7, 3, 1, 2, 5, 4, 6};
    // Slot 1 shows staff 7 and slot 2 staff 3, a descending pair whose range is empty, so no staff
    // from 0 to 8 is included.
    TCMusicRegion reversed = Region(1, 2, 1, 0, 1, kEnd);  // staff 7 first, staff 3 last
    for (int16_t staff = 0; staff <= 8; ++staff) EXPECT_FALSE(reversed.IsStaffIncluded(staff)) << staff;

    // The range is taken by number between the staves in the end slots: staff 3 lies in it though
    // no slot from 3 to 6 shows it, and staff 5 does not though slot 5 shows it.
    TCMusicRegion middle = Region(3, 6, 1, 0, 1, kEnd);  // staves 1, 2, 5, 4: the range 1..4
    struct Case { int16_t staff; bool included; };
    for (Case c : {Case{1, true}, Case{3, true}, Case{4, true}, Case{5, false}, Case{0, false}})
        EXPECT_EQ(middle.IsStaffIncluded(c.staff), c.included) << c.staff;
}

TEST_F(RegionTest, SetInDocumentOnlyInTheDocumentTheRegionCameFrom) {
    tessaro::Document& first = Score(2, {4096, 4096}, "first");
    first.Select(2, 2, 1, 1);
    // The region takes the document that is current when it is built, here the first.
    TCMusicRegion region = Region(1, 1, 2, 0, 2, kEnd);
    ASSERT_TRUE(region.IsCurrentDocument());

    tessaro::Document& second = Score(2, {4096, 4096}, "second");
    second.Select(1, 2, 1, 2);
    const tc::QREGION secondSelection = second.selection.ToRecord();
    EXPECT_FALSE(region.IsCurrentDocument());
    // Refused without calling TX_SetCurQRegion, and the second document's selection keeps its
    // bytes.
    EXPECT_FALSE(region.SetInDocument());
    EXPECT_EQ(Host().CallCount("TX_SetCurQRegion"), 0);
    EXPECT_TRUE(SameBytes(second.selection.ToRecord(), secondSelection));

    // Making the first document current again lets the same region set its selection there.
    Host().currentDocument = first.number;
    EXPECT_TRUE(region.SetInDocument());
    EXPECT_TRUE(SameBytes(first.selection.ToRecord(), region.GetQuodraRegion()));
}

TEST_F(RegionTest, ARegionNeverSetBelongsToNoDocument) {
    TCMusicRegion unset(nullptr);
    EXPECT_FALSE(unset.IsCurrentDocument());  // no document open: the host answers 0
    EXPECT_FALSE(unset.SetInDocument());
    Score(1, {4096});
    // Opening a document later does not adopt the never-set region into it.
    EXPECT_FALSE(unset.IsCurrentDocument());
    EXPECT_FALSE(unset.SetInDocument());
    EXPECT_EQ(Host().CallCount("TX_SetCurQRegion"), 0);
}

TEST_F(RegionTest, SelectionAndWholeDocumentComeFromTheHostOrNothingChanges) {
    TCMusicRegion region = Region(1, 1, 1, 0, 1, kEnd);
    const tc::QREGION before = region.GetQuodraRegion();
    // With no document both calls fail and the region keeps its earlier bytes.
    EXPECT_FALSE(region.SetCurrentSelection());  // no document: the host refuses
    EXPECT_FALSE(region.SetFullDocument());
    EXPECT_TRUE(SameBytes(region.GetQuodraRegion(), before));

    tessaro::Document& doc = Score(3, {4096, 4096, 4096});
    doc.Select(2, 3, 2, 3);
    // SetCurrentSelection copies the document's selection and records its number; SetFullDocument
    // then replaces it with the whole-document region.
    ASSERT_TRUE(region.SetCurrentSelection());
    EXPECT_TRUE(SameBytes(region.GetQuodraRegion(), doc.selection.ToRecord()));
    EXPECT_EQ(region.GetDocument(), doc.number);
    ASSERT_TRUE(region.SetFullDocument());
    EXPECT_TRUE(SameBytes(region.GetQuodraRegion(), doc.WholeRegion().ToRecord()));
}

}  // namespace
