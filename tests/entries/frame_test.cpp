// Entry frames in the substitute host, and the cleaning every frame gets
// before the host receives it back.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>

namespace {
// Ends the process with code 3 on an unhandled fault, so a death-test child stops at once.
LONG WINAPI EndOnFault(EXCEPTION_POINTERS*) { ExitProcess(3); }
}  // namespace
#endif

#include <cstdint>
#include <cstring>
#include <vector>

#include "entries_fixture.h"
#include "framework/music/note_entry.h"
#include "host/frame_calls.h"
#include "tessaro/model/frame_memory.h"

namespace entries_test {
namespace {

namespace qe = tc::qxentry;
namespace qn = tc::qxnote;
namespace qf = tc::qxtgf;
// The framework version passed to every host frame call below.
constexpr uint32_t V = tc::FRAMEWORK_VERSION;

using FrameTest = HostTest;

TEST_F(FrameTest, LoadHandsOutTheLayerWithItsFieldsAndLowAddresses) {
    tessaro::Document& doc = Score("measures 2\nstaves 2\nstaff 2 layer 1 from 2: q C4 E4 h r q G4");
    tessaro::TupletElement tuplet{};
    tc::tgftuplet::tupletNumber.set(tuplet.data(), 7);
    // One tuplet element numbered 7 is added to staff 2, measure 2, layer 1 before loading, so the
    // frame must carry it out.
    doc.layers[tessaro::FrameKey(2, 2, 1)].tuplets.push_back(tuplet);

    LoadedFrame f(2, 2, 1);
    ASSERT_NE(f.frame, nullptr);
    // The frame must sit below 4 GiB.
    EXPECT_LT(reinterpret_cast<std::uintptr_t>(f.frame), 0x100000000ull);
    EXPECT_EQ(qf::slot.get(f.frame), 2);
    EXPECT_EQ(qf::measure.get(f.frame), 2);
    EXPECT_EQ(qf::layer.get(f.frame), 1);
    EXPECT_EQ(qf::staffList.get(f.frame), 0);
    // The three entries are the C4 E4 chord, the half rest and G4.
    ASSERT_EQ(f.Count(), 3);
    EXPECT_EQ(std::memcmp(f.Record(0), doc.layers[tessaro::FrameKey(2, 2, 1)].entries[0].data(), qe::kSize), 0);
    // The third entry's position is the quarter plus the half, 1024 + 2048.
    EXPECT_EQ(qe::elapsed.get(f.Record(2)), 1024 + 2048);
    EXPECT_EQ(qf::tupletCount.get(f.frame), 1);
    EXPECT_EQ(tc::tgftuplet::tupletNumber.get(qf::tuplets.get(f.frame)), 7);
    // The frame lasts 1024 + 2048 + 1024 = 4096.
    EXPECT_EQ(tc::TX_GetTGFDuration(f.frame, V), 1024 + 2048 + 1024);

    // A layer with no entries still loads, as an empty frame; with f, two frames are now live.
    LoadedFrame empty(1, 1, 0);
    ASSERT_NE(empty.frame, nullptr);
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(tessaro::LiveFrameCount(), 2);
}

TEST_F(FrameTest, LoadRefusesWhatTheDocumentLacks) {
    Score("measures 2\nstaves 1");
    struct Case { int16_t slot, measure, layer; };
    // Refused in turn: slot 2 with one staff, slot 0, measure 3 of 2, measure 0, layer 4 and layer
    // -1.
    for (Case c : {Case{2, 1, 0}, Case{0, 1, 0}, Case{1, 3, 0}, Case{1, 0, 0}, Case{1, 1, 4}, Case{1, 1, -1}}) {
        LoadedFrame f(c.slot, c.measure, c.layer);
        EXPECT_EQ(f.frame, nullptr) << c.slot << " " << c.measure << " " << c.layer;
    }
}

TEST_F(FrameTest, SaveNumbersNewRecordsInTheDocumentOnly) {
    tessaro::Document& doc = Score("measures 1\nstaves 1\nstaff 1 layer 0: q C4 q D4");
    const uint32_t next = doc.nextEntryNumber;
    LoadedFrame f(1, 1, 0);
    // A blank record goes in at index 1, and it is given a half-note duration before saving.
    ASSERT_EQ(tc::TX_InsertQXENTRY(f.frame, 1, 1, V), 1);
    qe::duration.set(f.Record(1), 2048);
    ASSERT_EQ(tc::TX_SaveTGF(f.frame, V), 1);
    // Only the stored copy gets an entry number; the frame keeps 0 until it is loaded again.
    EXPECT_EQ(qe::entryNumber.get(f.Record(1)), 0u) << "the frame learns numbers only by reloading";
    const auto& stored = doc.layers[tessaro::FrameKey(1, 1, 0)].entries;
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(qe::entryNumber.get(stored[1].data()), next);
    EXPECT_EQ(qe::elapsed.get(stored[2].data()), 1024 + 2048) << "positions follow the durations";
    // Exactly one number was used up for the one new record.
    EXPECT_EQ(doc.nextEntryNumber, next + 1);

    // Once the host refuses saves for staff 1, saving fails with 0.
    Host().refusedSaveStaves.insert(1);
    EXPECT_EQ(tc::TX_SaveTGF(f.frame, V), 0);
}

TEST_F(FrameTest, InsertAndDeleteMoveTheArrayAndKeepTheRecords) {
    Score("measures 1\nstaves 1\nstaff 1 layer 0: q C4 q D4 q E4");
    LoadedFrame f(1, 1, 0);
    std::vector<uint32_t> numbers;
    for (int i = 0; i < 3; ++i) numbers.push_back(qe::entryNumber.get(f.Record(i)));

    unsigned char* before = f.Record(0);
    // Inserting two records at index 1 gives the array a new address.
    ASSERT_EQ(tc::TX_InsertQXENTRY(f.frame, 1, 2, V), 1);
    EXPECT_NE(f.Record(0), before);
    ASSERT_EQ(f.Count(), 5);
    // The new records are blank, with entry number 0, and the old ones move up by two.
    const uint32_t expected[] = {numbers[0], 0, 0, numbers[1], numbers[2]};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(qe::entryNumber.get(f.Record(i)), expected[i]) << i;

    // With 5 records, index 6 is past the end; a count of 0 is refused too, and deleting from
    // index 4 with count 2 would run past index 4.
    EXPECT_EQ(tc::TX_InsertQXENTRY(f.frame, 6, 1, V), 0) << "past the end";
    EXPECT_EQ(tc::TX_InsertQXENTRY(f.frame, 0, 0, V), 0) << "no records";
    EXPECT_EQ(tc::TX_DeleteQXENTRY(f.frame, 4, 2, V), 0) << "beyond the last record";

    before = f.Record(0);
    // Removing the two blanks puts back the first numbers in their first order, again at a new
    // address.
    ASSERT_EQ(tc::TX_DeleteQXENTRY(f.frame, 1, 2, V), 1);
    EXPECT_NE(f.Record(0), before);
    ASSERT_EQ(f.Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(qe::entryNumber.get(f.Record(i)), numbers[i]);
    ASSERT_EQ(tc::TX_DeleteQXENTRY(f.frame, 0, 3, V), 1);
    EXPECT_EQ(f.Count(), 0);
}

// The entry numbers that the frame's tuplet elements name, in list order.
std::vector<uint32_t> TupletOwners(const LoadedFrame& f) {
    // An index outside the records maps to 0xFFFFFFFF, so an element that names no record shows up
    // as none.
    std::vector<uint32_t> owners;
    const auto* list = static_cast<const unsigned char*>(qf::tuplets.get(f.frame));
    for (int i = 0; i < qf::tupletCount.get(f.frame); ++i) {
        const int16_t index = tc::tgftuplet::entryIndex.get(list + i * tc::tgftuplet::kSize);
        owners.push_back(index >= 0 && index < f.Count() ? qe::entryNumber.get(f.Record(index)) : 0xFFFFFFFFu);
    }
    return owners;
}

TEST_F(FrameTest, TupletElementsStayWithTheirEntriesAcrossInsertDeleteReduceAndSave) {
    tessaro::Document& doc = Score("measures 1\nstaves 1\nstaff 1 layer 0: e C4 e D4 e E4 e F4");
    auto& content = doc.layers[tessaro::FrameKey(1, 1, 0)];
    std::vector<uint32_t> n;
    for (const auto& e : content.entries) n.push_back(qe::entryNumber.get(e.data()));
    // Four elements name indices 1, 2, 3 and 9; with four records, 9 names none.
    for (int16_t index : {1, 2, 3, 9}) {
        tessaro::TupletElement t{};
        tc::tgftuplet::entryIndex.set(t.data(), index);
        // Each definition's first byte is 0x30 plus its index, so F4's element, at index 3, holds
        // 0x33.
        tc::tgftuplet::definition.in(t.data())[0] = static_cast<unsigned char>(0x30 + index);
        content.tuplets.push_back(t);
    }
    const uint32_t none = 0xFFFFFFFFu;  // the element naming no record stays as it is

    LoadedFrame f(1, 1, 0);
    // Two blanks at index 1 move D4, E4 and F4 up to indices 3 to 5, and their elements follow.
    ASSERT_EQ(tc::TX_InsertQXENTRY(f.frame, 1, 2, V), 1);
    EXPECT_EQ(TupletOwners(f), (std::vector<uint32_t>{n[1], n[2], n[3], none}));
    // Indices 3 and 4 now hold D4 and E4; their elements are dropped with them.
    ASSERT_EQ(tc::TX_DeleteQXENTRY(f.frame, 3, 2, V), 1);  // D4 and E4
    EXPECT_EQ(TupletOwners(f), (std::vector<uint32_t>{n[3], none}));
    // Removing the two blanks leaves C4 and F4, and F4's element moves down to index 1.
    ASSERT_NE(tc::TX_ReduceEntries(f.frame, V), 0u);  // the two blank records go
    ASSERT_EQ(f.Count(), 2);
    EXPECT_EQ(TupletOwners(f), (std::vector<uint32_t>{n[3], none}));
    ASSERT_EQ(tc::TX_SaveTGF(f.frame, V), 1);

    // Saved and loaded again, F4 still finds its definition.
    LoadedFrame again(1, 1, 0);
    ASSERT_EQ(again.Count(), 2);
    EXPECT_EQ(TupletOwners(again), (std::vector<uint32_t>{n[3], none}));
    unsigned char definition[30] = {};
    // Entry 1 of the reloaded frame is F4, and its first tuplet definition still starts with 0x33.
    ASSERT_TRUE(tc::TCNoteEntry(again.frame, 1, nullptr)._GetTupletDef(0, definition));
    EXPECT_EQ(definition[0], 0x33);
}

TEST_F(FrameTest, StalePointersIntoMovedOrFreedMemoryFault) {
    // Threadsafe death tests run each child as a fresh run of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#if defined(_WIN32)
    // The child ends on the fault itself, rather than waiting in a debugger.
    SetUnhandledExceptionFilter(EndOnFault);
#endif
    Score("measures 1\nstaves 1\nstaff 1 layer 0: q C4");
    // A pointer taken before an insert points at the old array, which the insert moves away, so
    // reading it must fault.
    EXPECT_DEATH(
        {
            LoadedFrame f(1, 1, 0);
            volatile unsigned char* stale = f.Record(0);
            tc::TX_InsertQXENTRY(f.frame, 0, 1, V);
            (void)stale[4];
        },
        "");
    // Reading a record after its frame is freed must fault.
    EXPECT_DEATH(
        {
            auto* frame = tc::TX_LoadTGF(0, 1, 1, 0, 1, V);
            volatile unsigned char* record = static_cast<unsigned char*>(qf::entries.get(frame));
            tc::TX_FreeTGF(frame, V);
            (void)record[0];
        },
        "");
}

TEST_F(FrameTest, ProtectionOfFreedFramesSwitchesOnlyWithNoFrameLive) {
    tessaro::Document& doc = Score("measures 1\nstaves 1\nstaff 1 layer 0: q C4 q D4");
    {
        LoadedFrame live(1, 1, 0);
        // While a frame is live, protection cannot be switched off and stays on.
        EXPECT_FALSE(tessaro::SetFreedMemoryProtection(false));
        EXPECT_TRUE(tessaro::FreedMemoryProtection());
    }
    // With no frame live, switching succeeds.
    ASSERT_TRUE(tessaro::SetFreedMemoryProtection(false));
    // Unprotected frames are as good as protected ones: records move, the
    // array is reused, the layer is saved.
    for (int round = 0; round < 3; ++round) {
        LoadedFrame f(1, 1, 0);
        ASSERT_EQ(f.Count(), 2 + round);
        EXPECT_LT(reinterpret_cast<std::uintptr_t>(f.frame), 0x100000000ull);
        ASSERT_NE(tc::TX_InsertQXENTRY(f.frame, 1, 1, V), 0);
        qe::duration.set(f.Record(1), 1024);
        qe::entryFlags.set(f.Record(1), 0);
        ASSERT_EQ(tc::TX_SaveTGF(f.frame, V), 1);
    }
    EXPECT_EQ(doc.layers[tessaro::FrameKey(1, 1, 0)].entries.size(), 5u);
    // Protected again, a frame has its page to itself (the array starts on the next one).
    ASSERT_TRUE(tessaro::SetFreedMemoryProtection(true));
    LoadedFrame f(1, 1, 0);
    const std::uintptr_t page = tessaro::LowGranule();
    // The frame starts on a granule boundary, and its entries start exactly one granule later.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f.frame) % page, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f.Record(0)) - reinterpret_cast<std::uintptr_t>(f.frame), page);
}

TEST_F(FrameTest, FreeingCountsLiveFramesAndFaultsOnUnknownOnes) {
    Score("measures 1\nstaves 1");
    auto* frame = tc::TX_LoadTGF(0, 1, 1, 0, 1, V);
    EXPECT_EQ(tessaro::LiveFrameCount(), 1);
    tc::TX_FreeTGF(frame, V);
    EXPECT_EQ(tessaro::LiveFrameCount(), 0);
    // A second free of the same frame is counted as a fault.
    tc::TX_FreeTGF(frame, V);
    EXPECT_EQ(tessaro::FrameFaultCount(), 1) << "a second free is noticed";
    tessaro::ResetFrames();
}

TEST_F(FrameTest, ReduceDropsBlankRecords) {
    Score("measures 1\nstaves 1\nstaff 1 layer 0: q C4 q D4");
    LoadedFrame f(1, 1, 0);
    // Two blank records are inserted among the two notes, and reducing takes the count back to 2.
    tc::TX_InsertQXENTRY(f.frame, 1, 2, V);
    EXPECT_EQ(tc::TX_ReduceEntries(f.frame, V), 1u);
    EXPECT_EQ(f.Count(), 2);
}

// ---------------------------------------------------------------- cleaning

struct NoteSpec {
    int16_t id;
    uint32_t flags;
};

// Writes each spec's ID and flags to the note slots in order, then sets the note count on its own,
// so the count can differ from the number of specs.
void WriteNotes(unsigned char* record, const std::vector<NoteSpec>& notes, int16_t count) {
    for (std::size_t i = 0; i < notes.size(); ++i) {
        qn::noteID.set(qe::Note(record, static_cast<int>(i)), notes[i].id);
        qn::noteFlags.set(qe::Note(record, static_cast<int>(i)), notes[i].flags);
    }
    qe::noteCount.set(record, count);
}

TEST_F(FrameTest, CleaningRenumbersIdsAndWritesTheirBits) {
    Score("measures 1\nstaves 1\nstaff 1 layer 0: q C4 E4 G4 q C4 q C4 E4");
    LoadedFrame f(1, 1, 0);
    // Entry 0 has IDs 3, 3 and 0, one duplicate and one zero; its first two notes carry flag bits
    // that must survive.
    WriteNotes(f.Record(0), {{3, 0x80000000}, {3, 0x401F0000}, {0, 0}}, 3);
    WriteNotes(f.Record(1), {{33, 0}}, 1);
    WriteNotes(f.Record(2), {{1, 0}, {2, 0}}, 2);
    // Slots 2 onward of entry 2 lie past its count of 2 and are filled with junk that cleaning
    // must clear.
    std::memset(qe::Note(f.Record(2), 2), 0xAB, 10 * qn::kSize);

    tc::CleanTGF(f.frame);
    struct Expect { int entry, note; int16_t id; uint32_t flags; };
    // Entry 0 becomes IDs 4, 3 and 5, each ID also written into bits 16 and up of its flags; entry
    // 1 keeps ID 33, but its bits read 1.
    for (Expect e : {Expect{0, 0, 4, 0x80040000}, Expect{0, 1, 3, 0x40030000}, Expect{0, 2, 5, 0x00050000},
                     Expect{1, 0, 33, 0x00010000}, Expect{2, 0, 1, 0x00010000}, Expect{2, 1, 2, 0x00020000}}) {
        const unsigned char* note = qe::Note(f.Record(e.entry), e.note);
        EXPECT_EQ(qn::noteID.get(note), e.id) << e.entry << "/" << e.note;
        EXPECT_EQ(qn::noteFlags.get(note), e.flags) << e.entry << "/" << e.note;
    }
    const std::vector<unsigned char> zeros(10 * qn::kSize, 0);
    EXPECT_EQ(std::memcmp(qe::Note(f.Record(2), 2), zeros.data(), zeros.size()), 0);
    // Entry 0's nine slots past its three notes are zero as well.
    EXPECT_EQ(std::memcmp(qe::Note(f.Record(0), 3), zeros.data(), 9 * qn::kSize), 0);
}

TEST_F(FrameTest, EveryCallThatHandsTheFrameBackCleansItFirst) {
    struct Case {
        const char* call;
        int64_t (*hand)(tc::QXTGF2005a*);
    };
    const Case cases[] = {
        {"TX_SaveTGF", [](tc::QXTGF2005a* f) -> int64_t { return tc::TX_SaveTGF(f, V); }},
        {"TX_InsertQXENTRY", [](tc::QXTGF2005a* f) -> int64_t { return tc::TX_InsertQXENTRY(f, 2, 1, V); }},
        {"TX_DeleteQXENTRY", [](tc::QXTGF2005a* f) -> int64_t { return tc::TX_DeleteQXENTRY(f, 1, 1, V); }},
        {"TX_ReduceEntries", [](tc::QXTGF2005a* f) -> int64_t { return static_cast<int64_t>(tc::TX_ReduceEntries(f, V)); }},
    };
    for (const Case& c : cases) {
        // SetUp and TearDown run by hand, so each call starts from a fresh host and score.
        SetUp();
        Score("measures 1\nstaves 1\nstaff 1 layer 0: q C4 E4 G4 q r");
        {
            LoadedFrame f(1, 1, 0);
            // Entry 0 gets the same IDs as in the test before: 3, 3 and 0.
            WriteNotes(f.Record(0), {{3, 0}, {3, 0}, {0, 0}}, 3);
            ASSERT_NE(c.hand(f.frame), 0) << c.call;
            // The first record stays first whatever the host moved.
            std::vector<int16_t> ids;
            for (int l = 0; l < 3; ++l) ids.push_back(qn::noteID.get(qe::Note(f.Record(0), l)));
            // Each call must hand back the cleaned IDs, 4, 3 and 5, whether it saves, inserts
            // after entry 0, deletes after it or reduces.
            EXPECT_EQ(ids, (std::vector<int16_t>{4, 3, 5})) << c.call;
            EXPECT_EQ(qn::noteFlags.get(qe::Note(f.Record(0), 0)), 0x00040000u) << c.call;
        }
        TearDown();
    }
}

TEST_F(FrameTest, CleaningGivesARestOneNoteRecordUnlessSwitchedOff) {
    Score("measures 1\nstaves 1\nstaff 1 layer 0: q r");
    LoadedFrame f(1, 1, 0);
    // The rest gets entry flags 0x00080800 and junk in all 12 note slots.
    qe::entryFlags.set(f.Record(0), 0x00080800);
    std::memset(qe::Note(f.Record(0), 0), 0x5A, 12 * qn::kSize);

    // With the switch off, cleaning leaves the rest with no notes, keeps its entry flags and
    // clears every note slot's flags.
    tc::_CanAddNoteRecordToRests = false;
    tc::CleanTGF(f.frame);
    EXPECT_EQ(qe::noteCount.get(f.Record(0)), 0);
    EXPECT_EQ(qe::entryFlags.get(f.Record(0)), 0x00080800u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(qn::noteFlags.get(qe::Note(f.Record(0), i)), 0u);

    tc::_CanAddNoteRecordToRests = true;
    // With the switch on, the rest gains one note record with flags 0x80000000 and ID 0, and entry
    // flag 0x01000000 is added.
    ASSERT_EQ(tc::TX_SaveTGF(f.frame, V), 1);
    EXPECT_EQ(qe::noteCount.get(f.Record(0)), 1);
    EXPECT_EQ(qe::entryFlags.get(f.Record(0)), 0x01080800u);
    EXPECT_EQ(qn::noteFlags.get(qe::Note(f.Record(0), 0)), 0x80000000u);
    EXPECT_EQ(qn::noteID.get(qe::Note(f.Record(0), 0)), 0);
    const auto& stored = Host().Current()->layers[{1, 1, 0}].entries[0];
    EXPECT_EQ(qe::noteCount.get(stored.data()), 1) << "the host receives the cleaned record";

    // Saving again turns that note's ID 0 into 1 and writes it into the flags, 0x80010000.
    ASSERT_EQ(tc::TX_SaveTGF(f.frame, V), 1);
    EXPECT_EQ(qn::noteID.get(qe::Note(f.Record(0), 0)), 1);
    EXPECT_EQ(qn::noteFlags.get(qe::Note(f.Record(0), 0)), 0x80010000u);
}

TEST_F(FrameTest, CleaningKeepsFullEntriesAndBoundsBadNoteCounts) {
    Score("measures 1\nstaves 1\nstaff 1 layer 0: q C4 D4 E4 F4 G4 A4 B4 C5 D5 E5 F5 G5 q C4 q C4");
    LoadedFrame f(1, 1, 0);
    // The first entry fills all 12 note slots, and its last note must survive cleaning.
    EXPECT_EQ(qe::noteCount.get(f.Record(0)), 12);
    const int16_t lastDisplacement = qn::displacement.get(qe::Note(f.Record(0), 11));
    // Two records whose counts lie outside the twelve slots.
    qe::noteCount.set(f.Record(1), 40);
    qe::noteCount.set(f.Record(2), -3);
    // Record 2 is copied before cleaning so that clamping record 1 can be checked not to spill
    // into it.
    const std::vector<unsigned char> next(f.Record(2), f.Record(2) + qe::kSize);
    tc::CleanTGF(f.frame);
    EXPECT_EQ(qn::displacement.get(qe::Note(f.Record(0), 11)), lastDisplacement);
    EXPECT_EQ(qe::noteCount.get(f.Record(1)), 12) << "clamped to the slots the record has";
    EXPECT_EQ(qe::noteCount.get(f.Record(2)), 1) << "a negative count is a rest";
    EXPECT_EQ(qe::entryNumber.get(f.Record(2)), qe::entryNumber.get(next.data())) << "the next record is untouched";
}

TEST_F(FrameTest, AnEmptyFrameReachesTheHostUnchanged) {
    tessaro::Document& doc = Score("measures 1\nstaves 1");
    LoadedFrame f(1, 1, 0);
    // An empty frame's header is copied so the save can be checked to change no byte.
    unsigned char before[tessaro::frame::kSize];
    std::memcpy(before, f.frame, sizeof before);
    ASSERT_EQ(tc::TX_SaveTGF(f.frame, V), 1);
    EXPECT_EQ(std::memcmp(before, f.frame, sizeof before), 0);
    EXPECT_TRUE(doc.layers[tessaro::FrameKey(1, 1, 0)].entries.empty());
}

// ---------------------------------------------------------------- score text

TEST_F(FrameTest, ScoreTextReadsAndWritesLayers) {
    // Layer 1 gives one voice three measures; key 1 comes before staff 2's layer.
    tessaro::Document& doc = Score(
        "measures 3 # three 4/4 measures\nstaves 2\n"
        "staff 1 layer 0: q E4 C4 q. F#4 e Bb3 | - | h r d100 C#5 |\n"
        "key 1\nstaff 2 layer 0: q F#4 G4 q F4");
    // Reading the layer back gives the chord as C4 E4, not E4 C4.
    EXPECT_EQ(Layer(1, 0), "q C4 E4 q. F#4 e Bb3 | - | h r d100 C#5");
    EXPECT_EQ(tessaro::LayerText(doc, 2, 0, 1, 1, 1), "q F#4 G4 q F4");
    const unsigned char* fsharp = doc.layers[tessaro::FrameKey(2, 1, 0)].entries[0].data();
    // In key 1, F#4 is written with displacement -1 and no alteration, while F4 needs a lowering.
    EXPECT_EQ(qn::displacement.get(qe::Note(fsharp, 0)), -1) << "F#4 is a step below the tonic G4";
    EXPECT_EQ(qn::raiseLower.get(qe::Note(fsharp, 0)), 0) << "the key signature sharpens F";
    const unsigned char* fnatural = doc.layers[tessaro::FrameKey(2, 1, 0)].entries[1].data();
    EXPECT_EQ(qn::raiseLower.get(qe::Note(fnatural, 0)), -1);

    std::string error;
    // Refused: a pitch with no duration, an unknown pitch letter, a duration with no pitch, staff
    // 3 of 2, four measures in a score of three, staves with no count and an unknown word.
    for (const char* bad : {"staff 1 layer 0: C4", "staff 1 layer 0: q H4", "staff 1 layer 0: q", "staff 3 layer 0: q r",
                            "staff 1 layer 0: q r | q r | q r | q r", "staves", "frobnicate"})
        EXPECT_FALSE(tessaro::ApplyScoreText(doc, bad, error)) << bad;
}

}  // namespace
}  // namespace entries_test
