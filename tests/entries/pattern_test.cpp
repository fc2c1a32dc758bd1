// The pitch operations on entry pairs, and CopyPattern's layer bookkeeping.
#include "plugin/pattern.h"

#include <gtest/gtest.h>

#include <cstring>

#include "entries_fixture.h"

namespace entries_test {
namespace {

namespace qe = tc::qxentry;
using tc::TCMusicRegion;
using tc::TCNoteEntryLayer;

constexpr int32_t kEnd = tc::qregion::kToMeasureEnd;

// Builds a region over the given slots and measures by filling a tessaro::Region and passing its
// record to TCMusicRegion; left out, the positions run from 0 to kEnd.
TCMusicRegion Region(int16_t firstSlot, int16_t lastSlot, int16_t firstMeasure, int16_t lastMeasure,
                     int32_t startPos = 0, int32_t endPos = kEnd) {
    tessaro::Region r;
    r.start = {0, firstSlot, firstMeasure, startPos};
    r.end = {0, lastSlot, lastMeasure, endPos};
    tc::QREGION record = r.ToRecord();
    return TCMusicRegion(&record);
}

using PatternTest = HostTest;

// Each case gives the source and destination chords, the mode, the destination layer expected
// afterwards and whether its first entry should carry kPitchesChanged; e.g. merging "q C4 E4" onto
// "q C4 E4" changes nothing, so the flag stays clear.
TEST_F(PatternTest, EntryOperationsByCase) {
    struct Case {
        const char* source;
        const char* destination;
        tc::PITCH_OPERATIONMODE mode;
        const char* result;
        bool marked;
    };
    // Short aliases keep the table narrow; the last case casts 7, outside these three modes, and
    // expects the destination unchanged and unmarked.
    const tc::PITCH_OPERATIONMODE D = tc::PITCHMODE_DIFFERENCES, M = tc::PITCHMODE_MERGE, U = tc::PITCHMODE_UNISONS;
    const Case cases[] = {
        {"q C4 E4", "q E4 G4", D, "q C4 G4", true},
        {"q C4 E4", "q E4 G4", M, "q C4 E4 G4", true},
        {"q C4 E4", "q E4 G4", U, "q E4", true},
        {"q C4 E4", "q C4 E4", D, "q r", true},       // identical chords: nothing left
        {"q C4 E4", "q C4 E4", M, "q C4 E4", false},
        {"q C4", "q D4 F4", U, "q r", true},          // nothing in common
        {"q C4 E4", "q C4 E4 G4", U, "q C4 E4", true},
        {"q r", "q C4", D, "q C4", false},
        {"q r", "q C4", M, "q C4", false},
        {"q r", "q C4", U, "q r", false},
        {"q C4 E4", "q r", D, "q C4 E4", false},      // a rest takes the source's notes
        {"q C4 E4", "q r", M, "q C4 E4", false},
        {"q C4 E4", "q r", U, "q r", false},
        {"q C4 C#4", "q C4", D, "q C#4", true},       // the last note goes, then a new one comes
        {"q C4 E4", "q E4 G4", static_cast<tc::PITCH_OPERATIONMODE>(7), "q E4 G4", false},
    };
    // Layers operated on as loaded, and after the destination's (or the
    // source's) entries and notes were asked for: the same outcome.
    for (int made : {0, 1, 2}) {
        // SetUp and TearDown run for every case, so the host's score and call counts start fresh
        // and the check of exactly one save per case holds.
        for (const Case& c : cases) {
            SetUp();
            Score(std::string("measures 1\nstaves 2\nstaff 1 layer 0: ") + c.source +
                  "\nstaff 2 layer 0: " + c.destination);
            // Source is staff slot 1 and destination slot 2, both measure 1 only.
            TCMusicRegion source = Region(1, 1, 1, 1), destination = Region(2, 2, 1, 1);
            {
                // The layers live in this inner scope, so the host record below is read only after
                // they are destroyed.
                TCNoteEntryLayer from(0, 1, 1, 1), to(0, 2, 1, 1);
                ASSERT_TRUE(from.Load());
                ASSERT_TRUE(to.Load());
                // For made 1 the destination's first entry is asked for its count, for made 2 the
                // source's; the ASSERT_GE only forces the call, since a count is never negative.
                if (made != 0) {
                    ASSERT_GE((made == 1 ? to : from).GetItemAt(0)->GetCount(), 0);
                }
                // Every test here compares the pair with CompareLayers before calling
                // OperateOnEntries on it.
                ASSERT_TRUE(tc::CompareLayers(&from, &to, &source, &destination));
                ASSERT_TRUE(tc::OperateOnEntries(&from, &to, &source, &destination, c.mode));
                if (made == 1) {
                    // After the operation, the count asked for earlier must agree with the entry's
                    // note count, e.g. 3 after merging C4 E4 onto E4 G4.
                    EXPECT_EQ(to.GetItemAt(0)->GetCount(), to.GetItemAt(0)->GetNoteCount());
                }
            }
            // The raw record of the first entry of staff 2, measure 1, layer 0, as the host holds
            // it.
            const auto& record = Host().Current()->layers[{2, 1, 0}].entries[0];
            EXPECT_EQ(Layer(2, 0), c.result)
                << c.source << " / " << c.destination << " mode " << c.mode << " made " << made;
            EXPECT_EQ(Host().CallCount("TX_SaveTGF"), 1) << "every mode saves the destination, mode " << c.mode;
            // The bit is set only when pitches actually changed: a rest destination takes the
            // source's notes without it, and a unison of two rests leaves it clear too.
            EXPECT_EQ((qe::entryFlags2.get(record.data()) & qe::kPitchesChanged) != 0, c.marked)
                << c.source << " / " << c.destination << " mode " << c.mode;
            EXPECT_EQ(Layer(1, 0), c.source) << "the source is never changed";
            TearDown();
        }
    }
}

// Source measures 1–2 pair with destination measures 2–3: q C4 q D4 h E4 with q E4 q F4 h G4, and
// h F4 h G4 with h A4 h B4.
TEST_F(PatternTest, OperatingAcrossMeasuresReachesEveryPairOnce) {
    // The destination layer starts a measure before its region, and the two
    // regions lie in different measures: each frame is saved once, with all
    // of its pairs done, made entries or not.
    for (bool made : {false, true}) {
        SetUp();
        Score("measures 3\nstaves 2\n"
              "staff 1 layer 0: q C4 q D4 h E4 | h F4 h G4 | w A4\n"
              "staff 2 layer 0: w B4 | q E4 q F4 h G4 | h A4 h B4");
        TCMusicRegion source = Region(1, 1, 1, 2), destination = Region(2, 2, 2, 3);
        {
            TCNoteEntryLayer from(0, 1, 1, 2), to(0, 2, 1, 3);
            ASSERT_TRUE(from.Load() && to.Load());
            if (made) {
                // The destination layer spans measures 1–3 and holds 1 + 3 + 2 = 6 entries;
                // counting them also builds them before the operation.
                ASSERT_EQ(to.GetCount(), 6);
            }
            ASSERT_TRUE(tc::CompareLayers(&from, &to, &source, &destination));
            ASSERT_TRUE(tc::OperateOnEntries(&from, &to, &source, &destination, tc::PITCHMODE_MERGE));
        }
        EXPECT_EQ(Layer(2, 0), "w B4 | q C4 E4 q D4 F4 h E4 G4 | h F4 A4 h G4 B4") << "made " << made;
        // Three saves, one per measure the destination layer was loaded over, including measure 1,
        // which lies outside the region and stays "w B4".
        EXPECT_EQ(Host().CallCount("TX_SaveTGF"), 3) << "made " << made;
        TearDown();
    }
}

TEST_F(PatternTest, LayersMatchOnTheirDurationSequenceOnly) {
    // Staves 1 and 2 share q, q, h in measure 1, though rests, notes and chords differ; staff 3
    // has q, h, q.
    Score("measures 2\nstaves 3\n"
          "staff 1 layer 0: q C4 q r h E4 | w C4\n"
          "staff 2 layer 0: q r q D4 h F4 G4 | h C4 h C4\n"
          "staff 3 layer 0: q C4 h D4 q E4");
    TCNoteEntryLayer one(0, 1, 1, 2), two(0, 2, 1, 2), three(0, 3, 1, 2);
    ASSERT_TRUE(one.Load() && two.Load() && three.Load());
    TCMusicRegion first = Region(1, 1, 1, 1), second = Region(2, 2, 1, 1), third = Region(3, 3, 1, 1);
    EXPECT_TRUE(tc::CompareLayers(&one, &two, &first, &second)) << "notes against rests match";
    EXPECT_FALSE(tc::CompareLayers(&one, &three, &first, &third));
    TCMusicRegion both = Region(1, 1, 1, 2), bothTwo = Region(2, 2, 1, 2);
    // Over both measures staff 1 has 3 + 1 entries and staff 2 has 3 + 2, so the sequences differ
    // in length.
    EXPECT_FALSE(tc::CompareLayers(&one, &two, &both, &bothTwo)) << "different counts";
    // The regions start inside measure 2 at positions 100 and 2500, and the test takes both as
    // holding no entry.
    TCMusicRegion none = Region(1, 1, 2, 2, 100), noneTwo = Region(2, 2, 2, 2, 2500);
    EXPECT_TRUE(tc::CompareLayers(&one, &two, &none, &noneTwo)) << "two empty regions match";
}

// Each case gives CopyPattern's result, the message it must leave and how many destination frames
// it saves; a slot shared with the source is skipped without a save, and a source with no entries
// succeeds with nothing saved.
TEST_F(PatternTest, CopyPatternCountsMatchedAndUnmatchedLayers) {
    struct Case {
        const char* name;
        const char* score;
        TCMusicRegion source, destination;
        bool result;
        const char* message;
        int saves;
    };
    const Case cases[] = {
        {"no match", "measures 1\nstaves 2\nstaff 1 layer 0: q C4 q C4 h C4\nstaff 2 layer 0: q D4 h D4 q D4",
         Region(1, 1, 1, 1), Region(2, 2, 1, 1), false,
         "No destination layers were found that matched the source layer(s) rhytmically.", 0},
        {"one of two matches", "measures 1\nstaves 3\nstaff 1 layer 0: h C4 h C4\nstaff 2 layer 0: w D4\nstaff 3 layer 0: h E4 h F4",
         Region(1, 1, 1, 1), Region(2, 3, 1, 1), true, "", 1},
        {"only overlapping slot", "measures 1\nstaves 1\nstaff 1 layer 0: h C4 h C4", Region(1, 1, 1, 1),
         Region(1, 1, 1, 1), true, "", 0},
        {"empty source", "measures 1\nstaves 2\nstaff 2 layer 0: w D4", Region(1, 1, 1, 1), Region(2, 2, 1, 1), true, "",
         0},
        {"empty destination layer", "measures 1\nstaves 2\nstaff 1 layer 0: w C4", Region(1, 1, 1, 1),
         Region(2, 2, 1, 1), false, "No destination layers were found that matched the source layer(s) rhytmically.", 0},
        {"the overlapping slot skipped, the next one still done",
         "measures 1\nstaves 2\nstaff 1 layer 0: h C4 h C4\nstaff 2 layer 0: h D4 h D4", Region(1, 1, 1, 1),
         Region(1, 2, 1, 1), true, "", 1},
    };
    for (const Case& c : cases) {
        SetUp();
        Score(c.score);
        TCMusicRegion source = c.source, destination = c.destination;
        // The buffer is zeroed so an expected empty message proves CopyPattern wrote nothing into
        // it.
        char message[128];
        std::memset(message, 0, sizeof message);
        EXPECT_EQ(tc::CopyPattern(&source, &destination, message, tc::PITCHMODE_MERGE), c.result) << c.name;
        EXPECT_STREQ(message, c.message) << c.name;
        EXPECT_EQ(Host().CallCount("TX_SaveTGF"), c.saves) << c.name;
        TearDown();
    }
}

TEST_F(PatternTest, ARefusedSaveFailsTheCommandAfterSavingTheOthers) {
    Score("measures 1\nstaves 3\nstaff 1 layer 0: h C4 h E4\nstaff 2 layer 0: h D4 h D4\nstaff 3 layer 0: h G4 h G4");
    // Saving staff 2 is refused, so CopyPattern fails with a message, staff 2 keeps its notes and
    // staff 3 is still merged.
    Host().refusedSaveStaves.insert(2);
    TCMusicRegion source = Region(1, 1, 1, 1), destination = Region(2, 3, 1, 1);
    char message[128] = {};
    EXPECT_FALSE(tc::CopyPattern(&source, &destination, message, tc::PITCHMODE_MERGE));
    EXPECT_STREQ(message, "The destination could not be saved.");
    EXPECT_EQ(Layer(2, 0), "h D4 h D4");
    EXPECT_EQ(Layer(3, 0), "h C4 G4 h E4 G4") << "the later staff is still saved";
}

TEST_F(PatternTest, TheHostIsAskedForTheLayerCountBeforeEveryLayer) {
    Score("measures 1\nstaves 2\nstaff 1 layer 0: w C4\nstaff 2 layer 0: w D4");
    TCMusicRegion source = Region(1, 1, 1, 1), destination = Region(2, 2, 1, 1);
    char message[128] = {};
    ASSERT_TRUE(tc::CopyPattern(&source, &destination, message, tc::PITCHMODE_UNISONS));
    // Copying one source layer onto one destination layer asks the host for the layer count this
    // many times.
    EXPECT_EQ(Host().CallCount("TX_GetMaxLayers"), 5);
    // Unisons of w C4 and w D4 share no pitch, so the destination becomes a rest.
    EXPECT_EQ(Layer(2, 0), "w r");
}

}  // namespace
}  // namespace entries_test
