// Queries and bulk edits of one entry's notes, and detached pitch copies.
#include "framework/music/note_pitch.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cells_fixture.h"
#include "framework/music/cell.h"

namespace cells_test {
namespace {

namespace qe = tc::qxentry;
namespace qn = tc::qxnote;
using tc::TCNote;
using tc::TCNoteEntry;

// Keeps the loaded cell in `cell`, so every TCNoteEntry and TCNote pointer taken through Entry()
// is valid only until the next Load, reset or TearDown.
class EntryQueryTest : public HostTest {
protected:
    // Measure 1 of staff 1, layer 0, loaded as a cell; `flags` are ORed into
    // the entries' flag words first (one value per entry, from the first).
    tc::TCNoteEntryCell& Load(const std::string& entries, const std::vector<uint32_t>& flags = {}) {
        // Score builds a fresh two-measure, one-staff document from the text, and all given
        // entries land in staff 1, layer 0.
        tessaro::Document& doc = Score("measures 2\nstaves 1\nstaff 1 layer 0: " + entries);
        // FrameKey is {staff, measure, layer}, so this is the raw entry list the cell will read.
        auto& records = doc.layers[tessaro::FrameKey{1, 1, 0}].entries;
        // Bounded by both sizes: surplus flag values are ignored, and entries past the end of
        // `flags` keep their own words.
        for (std::size_t i = 0; i < flags.size() && i < records.size(); ++i)
            qe::entryFlags.set(records[i].data(), qe::entryFlags.get(records[i].data()) | flags[i]);
        // The cell is built after the flags are patched, so Load reads the patched words.
        // Assigning a new cell destroys the previous one and leaves its pointers dangling.
        cell = std::make_unique<tc::TCNoteEntryCell>(1, 1);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_TRUE(cell->Load());
        return *cell;
    }
    // Index into the cell's entries in layer order; the pointer belongs to the current cell.
    TCNoteEntry* Entry(int i) { return cell->GetItemAt(i); }
    // The cell is dropped before HostTest::TearDown, so it is gone before the host it was loaded
    // from is torn down.
    void TearDown() override {
        cell.reset();
        HostTest::TearDown();
    }
    std::unique_ptr<tc::TCNoteEntryCell> cell;
};

// Displacements count steps from C4 as 0, so G3 is -3, G4 is 4 and E3 is -5. The range is highest
// minus lowest, for example 4 - (-3) = 7.
TEST_F(EntryQueryTest, DisplacementExtremesAndRange) {
    struct Row {
        const char* entry;
        int16_t highest;
        int16_t range;
    } rows[] = {
        {"q C4", 0, 0},      // one note: no range
        {"q G3 G4", 4, 7},   // -3 and 4
        {"q E3 G3", -3, 2},  // -5 and -3: the highest is negative
        {"q r", 0, 0},       // no notes
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        Load(row.entry);
        EXPECT_EQ(Entry(0)->CalcHighestDisplacement(), row.highest);
        EXPECT_EQ(Entry(0)->CalcDisplacementRange(), row.range);
        // Each row needs a fresh cell and host, because Load starts a new document.
        cell.reset();
        Host().Reset();
    }
}

// The expected order from top to bottom is E4, then C#4 (+1), C4 (0), Cb4 (-1). The three C's
// share displacement 0 and are ordered by raiseLower.
TEST_F(EntryQueryTest, HighestAndLowestNotesBreakDisplacementTiesByAlteration) {
    Load("q C4 C#4 Cb4 E4");
    TCNoteEntry* e = Entry(0);
    ASSERT_EQ(e->GetCount(), 4);
    TCNote* c = e->GetItemAt(0);
    TCNote* cSharp = e->GetItemAt(1);
    TCNote* cFlat = e->GetItemAt(2);
    TCNote* top = e->GetItemAt(3);
    ASSERT_EQ(cSharp->GetRaiseLower(), 1);
    ASSERT_EQ(cFlat->GetRaiseLower(), -1);

    // With nullptr this gives the overall highest note; with a note, it gives the next one below
    // that note in the same order.
    EXPECT_EQ(e->FindHighestNote(nullptr), top);
    EXPECT_EQ(e->FindHighestNote(top), cSharp);  // equal displacements: the greater raiseLower
    EXPECT_EQ(e->FindHighestNote(cSharp), c);
    // Cb4 ends the chain: it is the lowest of the tied displacements and has the smallest
    // raiseLower.
    EXPECT_EQ(e->FindHighestNote(cFlat), nullptr);  // nothing below the lowest
    EXPECT_EQ(e->FindLowestNote(), cFlat);

    // Reloading replaces the cell, so `e` and the note pointers above must not be used after this
    // line.
    Load("q r");
    EXPECT_EQ(Entry(0)->FindHighestNote(nullptr), nullptr);
    EXPECT_EQ(Entry(0)->FindLowestNote(), nullptr);
}

// TieAll and SetAccidentals set or clear the tied and accidental-shown bits on every note of a
// note entry.
TEST_F(EntryQueryTest, TiesAndAccidentalsChangeEveryNoteOfANoteEntryOnly) {
    Load("q C4 E4 G4 q r");
    TCNoteEntry* chord = Entry(0);
    TCNoteEntry* rest = Entry(1);
    EXPECT_FALSE(chord->IsTied());

    chord->TieAll(true);
    chord->SetAccidentals(true);
    for (int i = 0; i < chord->GetCount(); ++i) {
        EXPECT_NE(chord->GetItemAt(i)->GetNoteFlags() & qn::kTied, 0u);
        EXPECT_NE(chord->GetItemAt(i)->GetNoteFlags() & qn::kAccidentalShown, 0u);
    }
    EXPECT_TRUE(chord->IsTied());

    // Only the first note's tied bit is cleared here; IsTied stays true while any note keeps it.
    chord->GetItemAt(0)->SetNoteFlags(chord->GetItemAt(0)->GetNoteFlags() & ~qn::kTied);
    EXPECT_TRUE(chord->IsTied()) << "one tied note is enough";
    chord->TieAll(false);
    chord->SetAccidentals(false);
    EXPECT_FALSE(chord->IsTied());
    for (int i = 0; i < chord->GetCount(); ++i)
        EXPECT_EQ(chord->GetItemAt(i)->GetNoteFlags() & (qn::kTied | qn::kAccidentalShown), 0u);

    // A rest is left alone, also when it carries a note record.
    const unsigned char* record = rest->entryRecord;
    // This gives the rest a note record, so an unchanged record shows that TieAll and
    // SetAccidentals skip rests themselves, and not merely because the entry has no notes.
    rest->MakeMovableRest();
    std::vector<unsigned char> before(record, record + qe::kSize);
    rest->TieAll(true);
    rest->SetAccidentals(true);
    EXPECT_EQ(std::vector<unsigned char>(record, record + qe::kSize), before);
    EXPECT_FALSE(rest->IsTied());
}

// Each row patches the flag words per entry and then queries one entry by index. kSet marks an
// entry whose stem direction is fixed, and kUp gives that direction.
TEST_F(EntryQueryTest, FlippableAndStemDirectionFromTheNeighbours) {
    constexpr uint32_t kSet = qe::kStemDirectionSet;
    constexpr uint32_t kUp = qe::kStemUp;
    struct Row {
        const char* what;
        const char* entries;
        std::vector<uint32_t> flags;
        int index;
        bool flippable;
        bool stemUp;
    } rows[] = {
        {"first entry of the chain", "q C4 q D4", {0, 0}, 0, true, false},
        {"first entry, own stem up", "q C4 q D4", {kUp, 0}, 0, true, true},
        {"a rest", "q r q D4", {kSet, 0}, 0, false, false},
        {"next in the same measure", "q C4 q D4 q E4", {kSet | kUp, 0, 0}, 1, false, true},
        {"stem from the nearest set entry", "q C4 q D4 q E4", {kSet | kUp, kSet, 0}, 2, false, false},
        {"no set entry before: own bit", "q C4 q D4 q E4", {0, kUp, kUp}, 1, false, true},
        {"own direction bit wins", "q C4 q D4 q E4", {kSet | kUp, kSet, 0}, 1, true, false},
        {"last, same duration as previous", "q C4 q D4", {0, 0}, 1, false, false},
        {"last, same duration but set", "q C4 q D4", {0, kSet | kUp}, 1, true, true},
        {"last, previous of 1024", "q C4 e D4", {0, 0}, 1, true, false},
        {"last, previous of 1023", "d1023 C4 e D4", {kSet | kUp, 0}, 1, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Load ORs each row's flag list into the entries from the first one on.
        Load(row.entries, row.flags);
        EXPECT_EQ(Entry(row.index)->CalcFlippable(), row.flippable);
        EXPECT_EQ(Entry(row.index)->CalcStemUp(), row.stemUp);
        // The cell is reset before the host, for the same reason as in TearDown.
        cell.reset();
        Host().Reset();
    }
}

// Both entries start with kAddedRestNote, and the test checks that MakeMovableRest clears it in
// both cases.
TEST_F(EntryQueryTest, MovableRestOnAnEmptyRestAndOnAChord) {
    Load("q r q C4 E4", {qe::kAddedRestNote, qe::kAddedRestNote});
    TCNoteEntry* rest = Entry(0);
    ASSERT_EQ(rest->GetCount(), 0);
    // On an entry with no notes, one note record is appended and the entry record's noteCount
    // rises from 0 to 1.
    rest->MakeMovableRest();
    ASSERT_EQ(rest->GetCount(), 1);
    EXPECT_EQ(qe::noteCount.get(rest->entryRecord), 1);
    TCNote* note = rest->GetItemAt(0);
    // The new note is written with ID 31, displacement 1500, no alteration and only the created
    // flag.
    EXPECT_EQ(note->GetNoteID(), 31);
    EXPECT_EQ(note->GetDisplacement(), 1500);
    EXPECT_EQ(note->GetRaiseLower(), 0);
    EXPECT_EQ(note->GetNoteFlags(), qn::kCreated);
    EXPECT_EQ(rest->GetEntryFlags() & qe::kAddedRestNote, 0u);
    EXPECT_TRUE(rest->IsRest()) << "the note flag is not touched";

    TCNoteEntry* chord = Entry(1);
    TCNote* first = chord->GetItemAt(0);
    TCNote* second = chord->GetItemAt(1);
    const int16_t secondDisplacement = second->GetDisplacement();
    // On a chord, the first existing note is rewritten in place. No note is added, the count stays
    // 2, and the second note keeps its displacement.
    chord->MakeMovableRest();
    EXPECT_EQ(chord->GetItemAt(0), first) << "no rebuild: earlier pointers stay valid";
    EXPECT_EQ(first->GetNoteID(), 31);
    EXPECT_EQ(first->GetDisplacement(), 1500);
    EXPECT_EQ(second->GetDisplacement(), secondDisplacement);
    EXPECT_EQ(chord->GetCount(), 2);
    EXPECT_TRUE(chord->IsNote());
    EXPECT_EQ(chord->GetEntryFlags() & qe::kAddedRestNote, 0u);
}

TEST_F(EntryQueryTest, NotePitchesAreDetachedCopies) {
    Load("q C4 E4 G4 q r");
    TCNoteEntry* chord = Entry(0);
    // The tied bit is set on the middle note, so the flag comparison covers a value that is not
    // the default.
    chord->GetItemAt(1)->SetNoteFlags(chord->GetItemAt(1)->GetNoteFlags() | qn::kTied);

    // CreateNotePitches hands over ownership, so the result is held by unique_ptr.
    std::unique_ptr<tc::TCNotePitches> pitches(chord->CreateNotePitches());
    ASSERT_EQ(pitches->GetCount(), 3);
    EXPECT_STREQ(pitches->ClassName(), "TCNotePitches");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        tc::TCNotePitch* p = pitches->GetItemAt(i);
        TCNote* n = chord->GetItemAt(i);
        EXPECT_STREQ(p->ClassName(), "TCNotePitch");
        // The copies keep no link back: noteIndex is 0, noteEntry is null, the note record is
        // separate and the entry number is 0. Only the pitch data and flags match.
        EXPECT_EQ(p->noteIndex, 0);
        EXPECT_EQ(p->noteEntry, nullptr);
        EXPECT_FALSE(p->markedDeleted);
        EXPECT_EQ(p->GetDisplacement(), n->GetDisplacement());
        EXPECT_EQ(p->GetRaiseLower(), n->GetRaiseLower());
        EXPECT_EQ(p->GetNoteID(), n->GetNoteID());
        EXPECT_EQ(p->GetNoteFlags(), n->GetNoteFlags());
        EXPECT_NE(p->noteRecord, n->noteRecord);
        EXPECT_EQ(p->_GetEntryNumber(), 0u);
    }
    // Later changes of the entry don't reach the copies; the copies still
    // serve as pitches to find and add.
    const int16_t e4 = pitches->GetItemAt(1)->GetDisplacement();
    // Deleting E4 from the chord leaves the copy's displacement as it was.
    chord->DeleteNote(chord->GetItemAt(1));
    EXPECT_EQ(pitches->GetItemAt(1)->GetDisplacement(), e4);
    // FindPitch matches by pitch, so it fails once E4 is gone and succeeds again after AddPitch
    // restores it.
    EXPECT_EQ(chord->FindPitch(pitches->GetItemAt(1)), nullptr);
    EXPECT_TRUE(chord->AddPitch(pitches->GetItemAt(1)));
    EXPECT_NE(chord->FindPitch(pitches->GetItemAt(1)), nullptr);

    // A rest has no notes, so the result is an empty TCNotePitches and not null.
    std::unique_ptr<tc::TCNotePitches> none(Entry(1)->CreateNotePitches());
    EXPECT_EQ(none->GetCount(), 0);
}

}  // namespace
}  // namespace cells_test
