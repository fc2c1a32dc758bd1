// Note entry layers: loading, linking, region queries, insertion, saving,
// redirected copies and tuplets.
#include "framework/music/note_entry_layer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "entries_fixture.h"
#include "framework/document/document_records.h"

namespace entries_test {
namespace {

namespace qe = tc::qxentry;
using tc::TCMusicRegion;
using tc::TCNoteEntry;
using tc::TCNoteEntryLayer;

// Builds scores from text through the HostTest fixture, loads TCNoteEntryLayer objects on them and
// checks how a layer works with the host's frames. A load makes one frame per measure from
// startMeasure to endMeasure and links entries across frame borders. Region queries pick entries
// by slot and position in layer order. Inserted entries are written back and learn their numbers
// on Save. Clones redirect records to another staff, layer and measure, and tuplet definitions are
// copied under the target entries' numbers. Results are read back as layer text through
// Layer(staff, layer), as raw records in doc.layers and as host call counts. kEnd is the end
// position of regions that reach the end of their last measure.
constexpr int32_t kEnd = tc::qregion::kToMeasureEnd;

// Arguments run first slot, last slot, start measure and position, end measure and position. For
// example, Region(1, 1, 1, 1024, 2, 2047) covers slot 1 from measure 1 at 1024 to measure 2 at
// 2047. The tessaro::Region is turned into a QREGION record, and the TCMusicRegion is made from
// that record.
TCMusicRegion Region(int16_t firstSlot, int16_t lastSlot, int16_t firstMeasure, int32_t startPos, int16_t lastMeasure,
                     int32_t endPos) {
    tessaro::Region r;
    r.start = {0, firstSlot, firstMeasure, startPos};
    r.end = {0, lastSlot, lastMeasure, endPos};
    tc::QREGION record = r.ToRecord();
    return TCMusicRegion(&record);
}

using LayerTest = HostTest;

// -99 stands for an entry with no notes, such as a rest or a blank entry just inserted; any other
// entry gives its first note's displacement.
std::vector<int16_t> FirstDisplacements(TCNoteEntryLayer& layer) {
    std::vector<int16_t> d;
    for (int i = 0; i < layer.GetCount(); ++i) {
        TCNoteEntry* e = layer.GetItemAt(i);
        d.push_back(e->GetCount() > 0 ? e->GetItemAt(0)->GetDisplacement() : int16_t{-99});
    }
    return d;
}

TEST_F(LayerTest, EndMinusOneReachesTheLastMeasureOfAScoreFromText) {
    // The measures browser counts measure records: the text form must make them, with the key.
    Score("measures 3\nstaves 1\nkey -2\nstaff 1 layer 0 from 2: q Bb4 | h Eb4");
    // An end measure of -1 is turned into the score's last measure, 3, already at construction, so
    // the frames span measures 2 and 3.
    TCNoteEntryLayer layer(0, 1, 2, -1);
    EXPECT_EQ(layer.endMeasure, 3);
    ASSERT_TRUE(layer.Load());
    EXPECT_EQ(layer.frameCount, 2);
    ASSERT_EQ(layer.GetCount(), 2);
    EXPECT_EQ(layer.GetItemAt(1)->measure, 3);
    // Each of the three measures is loaded from the host, which shows that the text form made
    // every measure record.
    for (int16_t m = 1; m <= 3; ++m) {
        tc::TCMeasure measure(tc::FRAMEWORK_VERSION);
        ASSERT_TRUE(measure.Load(static_cast<uint16_t>(m))) << m;
        EXPECT_EQ(measure.GetKeyValue(), 0x00FE) << "two flats, major";
    }
}

TEST_F(LayerTest, LoadsOneFramePerMeasureAndLinksAcrossThem) {
    Score("measures 6\nstaves 2\nstaff 2 layer 1 from 5: q C4 q D4 | h E4");
    TCNoteEntryLayer layer(1, 2, 5, 6);
    // Staff 2, layer 1 from measure 5: q C4 q D4 in measure 5 and h E4 in measure 6 make three
    // entries over two frames.
    ASSERT_TRUE(layer.Load());
    EXPECT_EQ(layer.frameCount, 2);
    ASSERT_EQ(layer.GetCount(), 3);
    TCNoteEntry* last5 = layer.GetItemAt(1);
    TCNoteEntry* first6 = layer.GetItemAt(2);
    EXPECT_EQ(last5->measure, 5);
    EXPECT_EQ(first6->measure, 6);
    EXPECT_EQ(first6->staff, 2);
    EXPECT_EQ(last5->next, first6);
    EXPECT_EQ(first6->previous, last5);
    EXPECT_EQ(layer.GetItemAt(0)->previous, nullptr);
    EXPECT_EQ(first6->next, nullptr);
    // Measure 5 holds two quarters of 1024 each, 2048 in all; measure 7 lies outside the layer and
    // gives 0.
    EXPECT_EQ(layer.CalcFrameDuration(5), 2048);
    EXPECT_EQ(layer.CalcFrameDuration(7), 0);
    EXPECT_EQ(std::string(layer.ClassName()), "TCNoteEntryLayer");

    ASSERT_TRUE(layer.Load()) << "a second load starts over";
    EXPECT_EQ(layer.GetCount(), 3);
    // The second Load released the first one's frames: two live afterwards, not four.
    EXPECT_EQ(tessaro::LiveFrameCount(), 2);
}

TEST_F(LayerTest, EntriesTakenOutOfALayerAreTheCallersAfterItGoes) {
    // A layer makes its entries side by side; one taken out stays valid,
    // through a reload and the layer's end, until the caller deletes it,
    // and one of another layer put in is deleted with the layer's own.
    Score("measures 2\nstaves 2\nstaff 1 layer 0: q C4 q D4 | h E4\nstaff 2 layer 0: w F4 | w G4");
    auto layer = std::make_unique<TCNoteEntryLayer>(0, 1, 1, 2);
    TCNoteEntryLayer other(0, 2, 1, 2);
    ASSERT_TRUE(layer->Load());
    ASSERT_TRUE(other.Load());

    // DeleteItemAt only takes the entry out of the collection; the caller deletes it.
    TCNoteEntry* deletedAtOnce = layer->GetItemAt(0);
    ASSERT_TRUE(layer->DeleteItemAt(0));
    delete deletedAtOnce;
    TCNoteEntry* keptThroughReload = layer->GetItemAt(0);
    ASSERT_TRUE(layer->DeleteItemAt(0));
    // The half note of other's measure 2 moves into layer, which then holds its one remaining
    // entry plus this one.
    TCNoteEntry* moved = other.GetItemAt(1);
    ASSERT_TRUE(other.DeleteItemAt(1));
    layer->Add(moved);
    ASSERT_EQ(layer->GetCount(), 2);

    // The reload builds three fresh entries, C4, D4 and E4, at displacements 0, 1 and 2.
    ASSERT_TRUE(layer->Load());
    EXPECT_EQ(layer->GetCount(), 3) << "a reload makes every entry afresh";
    EXPECT_EQ(FirstDisplacements(*layer), (std::vector<int16_t>{0, 1, 2}));
    // The half note of measure 2 is taken out before the layer is destroyed, so only the caller
    // owns it.
    TCNoteEntry* keptPastTheLayer = layer->GetItemAt(2);
    ASSERT_TRUE(layer->DeleteItemAt(2));
    layer.reset();

    // Their frames went with the layers: only the entries' own fields are read.
    EXPECT_EQ(keptThroughReload->measure, 1);
    EXPECT_EQ(keptPastTheLayer->measure, 2);
    EXPECT_EQ(keptPastTheLayer->staff, 1);
    delete keptThroughReload;
    delete keptPastTheLayer;
    // other lost only its measure 2 entry; its measure 1 whole note is untouched.
    EXPECT_EQ(other.GetCount(), 1);
    EXPECT_EQ(other.GetItemAt(0)->measure, 1);
}

TEST_F(LayerTest, RefusalsAndHiddenLayers) {
    Score("measures 3\nstaves 1\nstaff 1 layer 2: q C4 | q D4");
    // A start measure after the end measure makes Load fail without any frame.
    TCNoteEntryLayer backwards(2, 1, 5, 4);
    EXPECT_FALSE(backwards.Load());
    EXPECT_EQ(backwards.frameCount, 0);

    // Measures 2 to 4 of a three-measure score: Load fails at measure 4 and leaves no entries.
    TCNoteEntryLayer pastEnd(2, 1, 2, 4);
    EXPECT_FALSE(pastEnd.Load()) << "measure 4 does not exist";
    EXPECT_EQ(pastEnd.GetCount(), 0);
    EXPECT_EQ(tessaro::LiveFrameCount(), 0) << "frames loaded before the failure are released";

    // With layer 2 hidden in the host, a visible-only load keeps two frame slots but leaves them
    // null and makes no entries. Clearing visibleOnly loads both measures' entries.
    Host().shownLayers[2] = false;
    TCNoteEntryLayer hidden(2, 1, 1, 2);
    ASSERT_TRUE(hidden.Load());
    EXPECT_EQ(hidden.frameCount, 2);
    EXPECT_EQ(hidden.frames[0], nullptr);
    EXPECT_EQ(hidden.GetCount(), 0);
    hidden.visibleOnly = false;
    ASSERT_TRUE(hidden.Load());
    EXPECT_EQ(hidden.GetCount(), 2);
}

TEST_F(LayerTest, RegionQueriesCountEntriesInsideInLayerOrder) {
    Score("measures 3\nstaves 2\nstaff 1 layer 0: q C4 q D4 q E4 q F4 | h G4 h A4 | w B4");
    TCNoteEntryLayer layer(0, 1, 1, 3);
    ASSERT_TRUE(layer.Load());
    struct Case { TCMusicRegion region; std::vector<int> indices; };
    // Entries 0 to 3 sit in measure 1 at 0, 1024, 2048 and 3072. Entries 4 and 5 sit in measure 2
    // at 0 and 2048, and entry 6 in measure 3 at 0. So measure 1 at 1025 through measure 2 at 2048
    // holds entries 2, 3, 4 and 5. Measure 2 from 3000 on holds none.
    const Case cases[] = {
        {Region(1, 1, 1, 0, 3, kEnd), {0, 1, 2, 3, 4, 5, 6}},
        {Region(1, 1, 1, 1024, 2, 2047), {1, 2, 3, 4}},       // both ends inclusive
        {Region(1, 1, 1, 1025, 2, 2048), {2, 3, 4, 5}},
        {Region(2, 2, 1, 0, 3, kEnd), {}},                    // another staff
        {Region(1, 2, 3, 0, 3, kEnd), {6}},
        {Region(1, 1, 2, 3000, 2, kEnd), {}},                 // between entries
    };
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        TCMusicRegion region = cases[c].region;
        // A layer that has not made its entries finds the same places in its frames.
        TCNoteEntryLayer unmade(0, 1, 1, 3);
        ASSERT_TRUE(unmade.Load());
        const std::vector<TCNoteEntryLayer::_EntryPlace> places = unmade._GetRegionPlaces(&region);
        ASSERT_FALSE(unmade._HasMadeEntries());
        ASSERT_EQ(places.size(), cases[c].indices.size()) << c;
        for (std::size_t k = 0; k < places.size(); ++k) {
            // GetItemAt makes unmade's entries only now, after the places were taken, from the
            // same frames the places point into.
            const TCNoteEntry* entry = unmade.GetItemAt(cases[c].indices[k]);
            EXPECT_EQ(places[k].record, entry->entryRecord) << c;
            EXPECT_EQ(places[k].frame, entry->frame) << c;
            EXPECT_EQ(places[k].index, entry->_CalcTGFIndex()) << c;
            EXPECT_EQ(places[k].measure, entry->measure) << c;
            EXPECT_EQ(places[k].staff, entry->staff) << c;
            EXPECT_EQ(places[k].duration, entry->GetDuration()) << c;
        }
        ASSERT_EQ(layer.CalcRegionCount(&region), static_cast<int>(cases[c].indices.size())) << c;
        for (std::size_t k = 0; k < cases[c].indices.size(); ++k) {
            EXPECT_EQ(layer.GetRegionItemAt(static_cast<int>(k), &region), layer.GetItemAt(cases[c].indices[k])) << c;
            EXPECT_TRUE(region.IsEntryPosWithin(layer.GetRegionItemAt(static_cast<int>(k), &region)));
        }
        // One past the last index and -1 both give nullptr.
        EXPECT_EQ(layer.GetRegionItemAt(static_cast<int>(cases[c].indices.size()), &region), nullptr);
        EXPECT_EQ(layer.GetRegionItemAt(-1, &region), nullptr);
    }
}

TEST_F(LayerTest, RegionAnswersFollowChangesOfTheLayer) {
    Score("measures 1\nstaves 1\nstaff 1 layer 0: q C4 q D4 q E4");
    TCNoteEntryLayer layer(0, 1, 1, 1);
    ASSERT_TRUE(layer.Load());
    TCMusicRegion region = Region(1, 1, 1, 0, 1, kEnd);
    ASSERT_EQ(layer.CalcRegionCount(&region), 3);
    // A blank entry after the first stands at position 0 until saved, so the region from 0 counts
    // 4 and the new entry comes second.
    TCNoteEntry* added = layer.InsertEntriesAfter(layer.GetItemAt(0), 1);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(layer.CalcRegionCount(&region), 4) << "the new entry at position 0 is inside";
    EXPECT_EQ(layer.GetRegionItemAt(1, &region), added);
    // From position 1 on, only D4 at 1024 and E4 at 2048 are inside; the blank entry at 0 is not.
    TCMusicRegion later = Region(1, 1, 1, 1, 1, kEnd);
    EXPECT_EQ(layer.CalcRegionCount(&later), 2) << "another region is asked afresh";
    // The first region, set to these narrower bounds, must now answer 2 rather than its earlier 4.
    const tc::QREGION narrower = later.GetQuodraRegion();
    region.SetQuodraRegion(&narrower);
    EXPECT_EQ(layer.CalcRegionCount(&region), 2) << "the same region set to other bounds is asked afresh";
}

TEST_F(LayerTest, RegionAnswersFollowSavesAndCollectionEdits) {
    // The region from position 1 on is asked before (and during) each change;
    // the answers afterwards name the entries inside as the layer now holds them.
    struct Case {
        const char* what;
        void (*change)(TCNoteEntryLayer&, TCMusicRegion&);
        std::vector<int16_t> inside;  // displacement of each entry inside, in order
    };
    const Case cases[] = {
        {"an entry inserted at 0, then saved: the host places it at 1024",
         [](TCNoteEntryLayer& layer, TCMusicRegion& region) {
             TCNoteEntry* added = layer.InsertEntriesAfter(layer.GetItemAt(0), 1);
             // 512 is half the 1024 quarter. The pitch is copied from the first entry's C4 and
             // moved to displacement 4, which marks the new entry among those inside.
             qe::duration.set(added->entryRecord, 512);
             added->SetNoteFlag(true);
             added->AddPitch(layer.GetItemAt(0)->GetItemAt(0));
             added->GetItemAt(0)->SetDisplacement(4);
             EXPECT_EQ(layer.CalcRegionCount(&region), 2) << "a blank record stands at 0 until the host places it";
             // After the save the new entry follows C4 at 1024, and D4 and E4 move 512 later, so
             // all three lie from position 1 on.
             EXPECT_TRUE(layer.Save());
         },
         {4, 1, 2}},
        {"the first entry taken out and added at the end",
         [](TCNoteEntryLayer& layer, TCMusicRegion&) {
             // C4 goes to the end of the collection but keeps position 0, so only D4 and E4 are
             // inside.
             TCNoteEntry* first = layer.GetItemAt(0);
             EXPECT_TRUE(layer.DeleteItemAt(0));
             layer.Add(first);
         },
         {1, 2}},
    };
    for (const Case& c : cases) {
        // Each case calls SetUp itself to start on a fresh host. The layer lives in the inner
        // block, so it is gone before TearDown.
        SetUp();
        Score("measures 1\nstaves 1\nstaff 1 layer 0: q C4 q D4 q E4");
        {
            TCNoteEntryLayer layer(0, 1, 1, 1);
            ASSERT_TRUE(layer.Load());
            TCMusicRegion fromOne = Region(1, 1, 1, 1, 1, kEnd);
            ASSERT_EQ(layer.CalcRegionCount(&fromOne), 2) << c.what;
            c.change(layer, fromOne);
            std::vector<int16_t> inside;
            std::vector<unsigned char*> records, cloned;
            for (int i = 0; i < layer.CalcRegionCount(&fromOne); ++i) {
                inside.push_back(layer.GetRegionItemAt(i, &fromOne)->GetItemAt(0)->GetDisplacement());
                records.push_back(layer.GetRegionItemAt(i, &fromOne)->entryRecord);
            }
            EXPECT_EQ(inside, c.inside) << c.what;
            // Region clones must point at the very records GetRegionItemAt returned, in the same
            // order.
            std::unique_ptr<tc::TCNoteEntries> clones(layer.CreateRegionEntries(&fromOne));
            for (int i = 0; i < clones->GetCount(); ++i) cloned.push_back(clones->GetItemAt(i)->entryRecord);
            EXPECT_EQ(cloned, records) << c.what;
        }
        TearDown();
    }
}

TEST_F(LayerTest, WalkingARegionConvertsItsSlotsOnce) {
    Score("measures 8\nstaves 1\nstaff 1 layer 0: q C4 q D4 q E4 q F4 | q C4 q D4 q E4 q F4 | w G4");
    TCNoteEntryLayer layer(0, 1, 1, 8);
    ASSERT_TRUE(layer.Load());
    TCMusicRegion region = Region(1, 1, 1, 0, 8, kEnd);
    ASSERT_EQ(layer.GetCount(), 9) << "the entries are made, their staff converted, before the walk";
    // The call log is cleared after the entries are made, so only the slot conversions done by the
    // walk below are counted.
    Host().calls.clear();
    const int n = layer.CalcRegionCount(&region);
    ASSERT_EQ(n, 9);
    // The walk asks for every index up to n, one past the last, each time with the same region
    // object.
    for (int i = 0; i <= n; ++i) layer.GetRegionItemAt(i, &region);
    EXPECT_EQ(Host().CallCount("TX_SlotToInst"), 2) << "the first and the last slot, once for the whole walk";
}

TEST_F(LayerTest, ForEachInRegionStopsAtTheFirstRefusal) {
    Score("measures 1\nstaves 1\nstaff 1 layer 0: q C4 q D4 q E4 q F4");
    TCNoteEntryLayer layer(0, 1, 1, 1);
    ASSERT_TRUE(layer.Load());
    struct StopAtThird : tc::TCIteratorHandler {
        int calls = 0;
        // Returns true on calls 1 and 2 and false on call 3. ForEachInRegion therefore answers 2,
        // the accepted calls, and the handler sees 3 calls.
        bool Iterate(tc::__TCBase*) override { return ++calls < 3; }
    } handler;
    TCMusicRegion region = Region(1, 1, 1, 0, 1, kEnd);
    EXPECT_EQ(layer.ForEachInRegion(&handler, &region), 2);
    EXPECT_EQ(handler.calls, 3);
}

TEST_F(LayerTest, InsertingEntriesRebindsEveryEntryOfTheMovedFrame) {
    Score("measures 2\nstaves 1\nstaff 1 layer 0: q C4 q D4 q E4 | q F4");
    TCNoteEntryLayer layer(0, 1, 1, 2);
    ASSERT_TRUE(layer.Load());
    TCNoteEntry* first = layer.GetItemAt(0);
    TCNoteEntry* second = layer.GetItemAt(1);
    TCNoteEntry* third = layer.GetItemAt(2);
    TCNoteEntry* nextMeasure = layer.GetItemAt(3);
    // Inserting zero entries is refused with nullptr.
    EXPECT_EQ(layer.InsertEntriesAfter(first, 0), nullptr);

    // Two blank entries go after first. The pointer returned is the first of them, and the second
    // is read back as item 2.
    TCNoteEntry* added = layer.InsertEntriesAfter(first, 2);
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(layer.GetCount(), 6);
    const std::vector<TCNoteEntry*> order = {first, added, layer.GetItemAt(2), second, third, nextMeasure};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(layer.GetItemAt(i), order[i]) << i;
    EXPECT_EQ(first->_CalcTGFIndex(), 0) << "the entry before the insertion follows the moved array";
    // second and third move from frame indices 1 and 2 to 3 and 4, while the collection keeps the
    // same objects.
    EXPECT_EQ(second->_CalcTGFIndex(), 3);
    EXPECT_EQ(third->_CalcTGFIndex(), 4);
    // Links run through the whole new order, across the insertion and on into measure 2.
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        EXPECT_EQ(order[i]->next, order[i + 1]) << i;
        EXPECT_EQ(order[i + 1]->previous, order[i]) << i;
    }
    // Reading through every entry's notes touches only live memory.
    EXPECT_EQ(FirstDisplacements(layer), (std::vector<int16_t>{0, -99, -99, 1, 2, 3}));

    // A second layer on the same staff and measures, used only to offer an entry the first layer
    // does not hold.
    TCNoteEntryLayer other(0, 1, 1, 2);
    ASSERT_TRUE(other.Load());
    EXPECT_EQ(layer.InsertEntriesAfter(other.GetItemAt(0), 1), nullptr) << "an entry of another layer";
}

TEST_F(LayerTest, SaveRebindsNewEntriesToReloadedFramesWithTheirNumbers) {
    tessaro::Document& doc = Score("measures 2\nstaves 1\nstaff 1 layer 0: q C4 q D4 | h E4");
    TCNoteEntryLayer layer(0, 1, 1, 2);
    ASSERT_TRUE(layer.Load());
    // The measure 2 frame gets no new records, so Save must keep this same frame object.
    tc::QXTGF2005a* measure2 = layer.frames[1];
    TCNoteEntry* added = layer.InsertEntriesAfter(layer.GetItemAt(0), 1);
    // Duration 512 is half the 1024 quarter, so the saved text shows the new entry as e C4 between
    // C4 and D4; its pitch comes from the first entry.
    qe::duration.set(added->entryRecord, 512);
    added->SetNoteFlag(true);
    tc::TCNoteEntry* source = layer.GetItemAt(0);
    ASSERT_TRUE(added->AddPitch(source->GetItemAt(0)));
    std::vector<TCNoteEntry*> before;
    // The collection's objects are recorded first, so the save can be shown to rebind them rather
    // than replace them.
    for (int i = 0; i < layer.GetCount(); ++i) before.push_back(layer.GetItemAt(i));

    ASSERT_TRUE(layer.Save());
    EXPECT_EQ(layer.frames[1], measure2) << "a frame without new records is kept";
    for (int i = 0; i < layer.GetCount(); ++i) EXPECT_EQ(layer.GetItemAt(i), before[static_cast<std::size_t>(i)]);
    EXPECT_NE(added->GetEntryNumber(), 0u);
    EXPECT_EQ(added->frame, layer.frames[0]);
    EXPECT_EQ(added->GetItemAt(0)->GetDisplacement(), 0);
    EXPECT_EQ(Layer(1, 0), "q C4 e C4 q D4 | h E4");
    // The number the entry learnt is the one in the document's record at index 1, where the host
    // put the new entry.
    EXPECT_EQ(qe::entryNumber.get(doc.layers[tessaro::FrameKey(1, 1, 0)].entries[1].data()), added->GetEntryNumber());
}

TEST_F(LayerTest, AfterSavingEveryEntryShowsTheNotesOfItsRecord) {
    // Cleaning gives each rest a note record on its way to the host; every
    // entry shows it afterwards, wherever it stands in the collection.
    struct Case {
        const char* what;
        void (*arrange)(TCNoteEntryLayer&);
    };
    const Case cases[] = {
        {"in the order loaded", [](TCNoteEntryLayer&) {}},
        {"the last rest moved to the front",
         [](TCNoteEntryLayer& layer) {
             // Index 3 is the rest of measure 2; moved to the front, an entry of measure 2 comes
             // before those of measure 1 in the collection.
             TCNoteEntry* last = layer.GetItemAt(3);
             ASSERT_TRUE(layer.DeleteItemAt(3));
             layer.InsertItemAt(last, 0);
         }},
        {"the first rest moved to the end",
         [](TCNoteEntryLayer& layer) {
             TCNoteEntry* first = layer.GetItemAt(0);
             ASSERT_TRUE(layer.DeleteItemAt(0));
             layer.Add(first);
         }},
    };
    for (const Case& c : cases) {
        SetUp();
        Score("measures 2\nstaves 1\nstaff 1 layer 0: q r q C4 | q C4 q r");
        {
            TCNoteEntryLayer layer(0, 1, 1, 2);
            ASSERT_TRUE(layer.Load());
            // Before the save, the rest at index 0 has no notes at all.
            ASSERT_EQ(layer.GetItemAt(0)->GetCount(), 0);
            c.arrange(layer);
            ASSERT_TRUE(layer.Save()) << c.what;
            int rests = 0;
            for (int i = 0; i < layer.GetCount(); ++i) {
                TCNoteEntry* e = layer.GetItemAt(i);
                EXPECT_EQ(e->GetNoteCount(), 1) << c.what << ", entry " << i;
                EXPECT_EQ(e->GetCount(), 1) << c.what << ", entry " << i;
                rests += e->IsRest() ? 1 : 0;
            }
            EXPECT_EQ(rests, 2) << c.what;
        }
        TearDown();
    }
}

TEST_F(LayerTest, ARefusedSaveFailsButTheOtherFramesAreSaved) {
    tessaro::Document& doc = Score("measures 2\nstaves 1\nstaff 1 layer 0: q C4 | q D4");
    TCNoteEntryLayer layer(0, 1, 1, 2);
    ASSERT_TRUE(layer.Load());
    // Displacements 4 and 5 turn C4 and D4 into G4 and A4.
    layer.GetItemAt(0)->GetItemAt(0)->SetDisplacement(4);
    layer.GetItemAt(1)->GetItemAt(0)->SetDisplacement(5);
    // The host refuses saves of staff 1, where both frames lie.
    Host().refusedSaveStaves.insert(1);
    EXPECT_FALSE(layer.Save());
    // Save does not stop at the first refusal: the host sees a save call for each of the two
    // frames.
    EXPECT_EQ(Host().CallCount("TX_SaveTGF"), 2);
    Host().refusedSaveStaves.clear();
    (void)doc;
    // The edits survived the refused save and are written now.
    EXPECT_TRUE(layer.Save());
    EXPECT_EQ(Layer(1, 0), "q G4 | q A4");
}

TEST_F(LayerTest, ASavedFrameThatCannotBeReloadedFailsTheSaveAndStays) {
    // The document switched after loading: the frame is saved into its own
    // document, but the reload that would teach the new entry its number
    // comes from the other one.
    struct Case { const char* what; const char* other; };
    const Case cases[] = {
        {"the other document lacks the staff", "measures 1\nstaves 0"},
        {"the other document holds another number of entries", "measures 1\nstaves 1\nstaff 1 layer 0: w C4"},
    };
    for (const Case& c : cases) {
        SetUp();
        Score("measures 1\nstaves 1\nstaff 1 layer 0: q C4 q D4");
        {
            TCNoteEntryLayer layer(0, 1, 1, 1);
            ASSERT_TRUE(layer.Load());
            tc::QXTGF2005a* frame = layer.frames[0];
            // A blank entry after D4; its duration of 2048 makes the stored text end in h r.
            TCNoteEntry* added = layer.InsertEntriesAfter(layer.GetItemAt(1), 1);
            qe::duration.set(added->entryRecord, 2048);
            // Switches the host to a second document after the layer was loaded from the first.
            Score(c.other, "other");
            EXPECT_FALSE(layer.Save()) << c.what;
            EXPECT_EQ(layer.frames[0], frame) << c.what;
            EXPECT_EQ(added->frame, frame) << c.what;
            EXPECT_EQ(added->GetEntryNumber(), 0u) << c.what << ": the number was not learnt";
            // The kept frame still holds three entries, the blank one included.
            ASSERT_EQ(tc::qxtgf::entryCount.get(frame), 3) << c.what;
        }
        // Switching the host back to the layer's own document shows the frame stored there.
        Host().currentDocument = 1;
        EXPECT_EQ(Layer(1, 0), "q C4 q D4 h r") << c.what << ": the save itself took place";
        TearDown();
    }
}

TEST_F(LayerTest, ARefusedSaveKeepsTheEditsOfNewRecordsForTheNextSave) {
    // A copy holds only new records, as many as the staff it goes to: a
    // reload after the refusal would put the staff's old entries in its place.
    Score("measures 1\nstaves 2\nstaff 1 layer 0: q C4 q D4\nstaff 2 layer 0: h E4 h F4");
    TCNoteEntryLayer from(0, 1, 1, 1);
    // from is not loaded before the copy is made.
    std::unique_ptr<TCNoteEntryLayer> copy(from.CreateCloneEntries(0, 2, 1));
    ASSERT_EQ(copy->GetCount(), 2);
    tc::QXTGF2005a* frame = copy->frames[0];
    // D4 at displacement 1 becomes G4 at 4.
    copy->GetItemAt(1)->GetItemAt(0)->SetDisplacement(4);
    Host().refusedSaveStaves.insert(2);
    EXPECT_FALSE(copy->Save());
    // After the refusal the copy keeps its frame, edit and durations, while the staff's stored
    // entries stay as they were.
    EXPECT_EQ(copy->frames[0], frame);
    EXPECT_EQ(FirstDisplacements(*copy), (std::vector<int16_t>{0, 4}));
    EXPECT_EQ(copy->GetItemAt(0)->GetDuration(), 1024);
    EXPECT_EQ(Layer(2, 0), "h E4 h F4");

    Host().refusedSaveStaves.clear();
    // The kept edits go out with the second save.
    EXPECT_TRUE(copy->Save());
    EXPECT_EQ(Layer(2, 0), "q C4 q G4");
}

TEST_F(LayerTest, RedirectedClonesCopyRecordsWithoutAttachedDetails) {
    tessaro::Document& doc = Score("measures 4\nstaves 2\nstaff 1 layer 0: q C4 E4 q r | h G4\nstaff 2 layer 1 from 3: w B4");
    auto& first = doc.layers[tessaro::FrameKey(1, 1, 0)].entries[0];
    // The low 24 entry-flag bits and a second flag word are set on the source's first record, so
    // the expected values show exactly which bits a clone keeps.
    qe::entryFlags.set(first.data(), qe::entryFlags.get(first.data()) | 0x00FFFFFF);
    qe::entryFlags2.set(first.data(), 0x0024);

    TCNoteEntryLayer layer(0, 1, 1, 2);
    // Staff 2, layer 1 from measure 3: the two-measure span of the source is kept, so the clone
    // ends at measure 4. The source layer is not loaded.
    std::unique_ptr<TCNoteEntryLayer> clone(layer.CreateCloneEntries(1, 2, 3));
    ASSERT_EQ(clone->GetCount(), 3);
    EXPECT_EQ(clone->staff, 2);
    EXPECT_EQ(clone->layer, 1);
    EXPECT_EQ(clone->startMeasure, 3);
    EXPECT_EQ(clone->endMeasure, 4);
    TCNoteEntry* copied = clone->GetItemAt(0);
    EXPECT_EQ(copied->measure, 3);
    EXPECT_EQ(copied->staff, 2);
    EXPECT_EQ(copied->GetEntryFlags(), (qe::kNoteEntry | 0x00FFFFFF) & 0xFF85AB3F);
    EXPECT_EQ(copied->GetEntryFlags2(), 0x0004);
    EXPECT_EQ(copied->GetEntryNumber(), 0u) << "new records keep their own (blank) numbers";
    ASSERT_TRUE(clone->Save());
    // Measures 1 and 2 of staff 2, layer 1 stay empty; the clone fills measures 3 and 4.
    EXPECT_EQ(Layer(2, 1), "- | - | q C4 E4 q r | h G4");
    EXPECT_EQ(Layer(1, 0), "q C4 E4 q r | h G4 | - | -") << "the source stays";
    // After the save, the clone's records carry numbers given by the host.
    EXPECT_NE(clone->GetItemAt(0)->GetEntryNumber(), 0u);
}

TEST_F(LayerTest, RegionEntriesAreLinkedClonesOfTheEntriesInside) {
    Score("measures 2\nstaves 1\nstaff 1 layer 0: q C4 q D4 | q E4 q F4");
    TCNoteEntryLayer layer(0, 1, 1, 2);
    ASSERT_TRUE(layer.Load());
    // From measure 1 at 1024 to measure 2 at 0: D4 and E4, entries 1 and 2 of the layer.
    TCMusicRegion region = Region(1, 1, 1, 1024, 2, 0);
    std::unique_ptr<tc::TCNoteEntries> entries(layer.CreateRegionEntries(&region));
    ASSERT_EQ(entries->GetCount(), 2);
    EXPECT_EQ(entries->GetItemAt(0)->entryRecord, layer.GetItemAt(1)->entryRecord);
    EXPECT_EQ(entries->GetItemAt(1)->entryRecord, layer.GetItemAt(2)->entryRecord);
    // The clones are linked only among themselves: the first has no previous, though its source
    // entry follows C4.
    EXPECT_EQ(entries->GetItemAt(0)->previous, nullptr);
    EXPECT_EQ(entries->GetItemAt(0)->next, entries->GetItemAt(1));
    EXPECT_EQ(entries->GetItemAt(1)->next, nullptr);
}

TEST_F(LayerTest, TupletsAreCopiedUnderTheTargetEntryNumbers) {
    tessaro::Document& doc = Score("measures 2\nstaves 2\nstaff 1 layer 0: e C4 e D4 e E4\nstaff 2 layer 0: e C4 e D4 e E4");
    auto& source = doc.layers[tessaro::FrameKey(1, 1, 0)];
    // Both source entries announce a tuplet; only the first has a definition.
    for (int i : {0, 1})
        qe::entryFlags.set(source.entries[i].data(), qe::entryFlags.get(source.entries[i].data()) | qe::kTupletStart);
    // Zero-initialised, the definition has entry index 0 and tuplet number 0, so it belongs to the
    // first source entry.
    tessaro::TupletElement t{};
    tc::tgftuplet::tupletNumber.set(t.data(), 0);
    tc::tgftuplet::definition.in(t.data())[0] = 3;
    source.tuplets.push_back(t);
    // The target's second entry already carries a tuplet start of its own.
    qe::entryFlags.set(doc.layers[tessaro::FrameKey(2, 1, 0)].entries[1].data(), qe::kNoteEntry | qe::kTupletStart);

    TCNoteEntryLayer from(0, 1, 1, 1), to(0, 2, 1, 1), shorter(0, 2, 1, 2);
    ASSERT_TRUE(from.Load());
    ASSERT_TRUE(to.Load());
    ASSERT_TRUE(shorter.Load());
    // One more entry gives shorter four entries against the source's three, so CloneTuplets
    // refuses it.
    shorter.InsertEntriesAfter(shorter.GetItemAt(2), 1);
    EXPECT_FALSE(shorter.CloneTuplets(&from));
    ASSERT_TRUE(to.CloneTuplets(&from));
    EXPECT_TRUE(to.GetItemAt(0)->GetEntryFlags() & qe::kTupletStart);
    EXPECT_FALSE(to.GetItemAt(1)->GetEntryFlags() & qe::kTupletStart) << "no definition: the flag is cleared";

    // The copied definition is loaded back from the host under the target's first entry number;
    // its first byte must be the 3 written above.
    unsigned char id[8] = {};
    tc::recordid::entryNumber.set(id, static_cast<int32_t>(to.GetItemAt(0)->GetEntryNumber()));
    unsigned char stored[30] = {};
    int32_t size = sizeof stored;
    ASSERT_NE(tc::TX_LoadQData(0x45035450, id, stored, &size, tc::FRAMEWORK_VERSION), 0);
    EXPECT_EQ(stored[0], 3);
}

TEST_F(LayerTest, TupletsOfUnsavedEntriesWaitForTheirNumbers) {
    tessaro::Document& doc = Score("measures 1\nstaves 2\nstaff 1 layer 0: e C4 e D4 e E4");
    auto& source = doc.layers[tessaro::FrameKey(1, 1, 0)];
    // Entries 0 and 1 each get a tuplet start and a definition whose first byte, 0x30 or 0x31,
    // tells them apart.
    for (int16_t i : {0, 1}) {
        qe::entryFlags.set(source.entries[i].data(), qe::entryFlags.get(source.entries[i].data()) | qe::kTupletStart);
        tessaro::TupletElement t{};
        tc::tgftuplet::entryIndex.set(t.data(), i);
        tc::tgftuplet::definition.in(t.data())[0] = static_cast<unsigned char>(0x30 + i);
        source.tuplets.push_back(t);
    }
    // Loads the definition stored under an entry number and returns its first byte, or 0 when the
    // host has none.
    auto stored = [](uint32_t entryNumber) {
        unsigned char id[8] = {};
        tc::recordid::entryNumber.set(id, static_cast<int32_t>(entryNumber));
        unsigned char definition[30] = {};
        int32_t size = sizeof definition;
        return tc::TX_LoadQData(0x45035450, id, definition, &size, tc::FRAMEWORK_VERSION) != 0 ? definition[0] : 0;
    };

    TCNoteEntryLayer from(0, 1, 1, 1);
    ASSERT_TRUE(from.Load());
    std::unique_ptr<TCNoteEntryLayer> copy(from.CreateCloneEntries(0, 2, 1));
    ASSERT_EQ(copy->GetCount(), 3);
    // Not yet stored: no number to keep a definition under.
    EXPECT_FALSE(copy->CloneTuplets(&from));
    EXPECT_EQ(stored(0), 0);
    // No flag is set on the copy while its definitions could not be stored.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(copy->GetItemAt(i)->GetEntryFlags() & qe::kTupletStart) << i;

    ASSERT_TRUE(copy->Save());
    // Saving gives the copy's records numbers, and the same call now succeeds.
    ASSERT_TRUE(copy->CloneTuplets(&from));
    for (int i : {0, 1}) {
        EXPECT_TRUE(copy->GetItemAt(i)->GetEntryFlags() & qe::kTupletStart) << i;
        EXPECT_EQ(stored(copy->GetItemAt(i)->GetEntryNumber()), 0x30 + i) << i;
    }
    // The third source entry has no tuplet, so the third copy gets no flag.
    EXPECT_FALSE(copy->GetItemAt(2)->GetEntryFlags() & qe::kTupletStart);
}

}  // namespace
}  // namespace entries_test
