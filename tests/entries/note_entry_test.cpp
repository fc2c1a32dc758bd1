// Notes and note entries on frames handed out by the substitute host.
#include "framework/music/note_entry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "entries_fixture.h"
#include "plugin/pattern.h"

namespace entries_test {
namespace {

namespace qe = tc::qxentry;
namespace qn = tc::qxnote;
using tc::TCNote;
using tc::TCNoteEntry;

// Checks TCNoteEntry and TCNote on one frame of a one-staff, one-measure score. Load builds the
// score from text and loads staff 1, measure 1, layer 0 through LoadedFrame, and Entry(index)
// wraps the entry at that index with no neighbours. Notes are views on slots of their entry's
// record, so tests compare note objects, raw bytes of frame->Record(i) and note counts. Many tests
// run the same edit on one entry whose note objects were made first and on one whose notes were
// not, and require identical records. TearDown drops the frame before the host fixture tears down,
// and case loops call SetUp and TearDown per case.
class NoteEntryTest : public HostTest {
protected:
    // Staff 1, measure 1, layer 0 of a one-measure score, with `entries` in it.
    void Load(const std::string& entries) {
        Score("measures 1\nstaves 1\nstaff 1 layer 0: " + entries);
        frame = std::make_unique<LoadedFrame>(1, 1, 0);
        ASSERT_NE(frame->frame, nullptr);
    }
    std::unique_ptr<TCNoteEntry> Entry(int index) {
        // Each call wraps a new TCNoteEntry around the same frame record, so two objects for one
        // index see each other's record edits.
        return std::make_unique<TCNoteEntry>(frame->frame, index, nullptr);
    }
    void TearDown() override {
        // The frame is released while the host that loaded it still stands.
        frame.reset();
        HostTest::TearDown();
    }

    static std::vector<int16_t> Ids(const TCNoteEntry& e) {
        std::vector<int16_t> ids;
        for (int i = 0; i < e.GetCount(); ++i) ids.push_back(e.GetItemAt(i)->GetNoteID());
        return ids;
    }
    static std::vector<int16_t> Displacements(const TCNoteEntry& e) {
        std::vector<int16_t> d;
        for (int i = 0; i < e.GetCount(); ++i) d.push_back(e.GetItemAt(i)->GetDisplacement());
        return d;
    }

    // Null until Load; shared by all Entry calls of one test or case.
    std::unique_ptr<LoadedFrame> frame;
};

TEST_F(NoteEntryTest, NotesViewTheRecordSlots) {
    Load("q C4 E4 G4 q r");
    auto chord = Entry(0);
    EXPECT_EQ(chord->staff, 1);
    EXPECT_EQ(chord->measure, 1);
    EXPECT_EQ(chord->_CalcTGFIndex(), 0);
    EXPECT_EQ(Entry(1)->_CalcTGFIndex(), 1);
    ASSERT_EQ(chord->GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(chord->GetItemAt(i)->noteIndex, i);
        // Note i views slot i of the entry record, so a displacement written through it lands in
        // the record at once.
        EXPECT_EQ(chord->GetItemAt(i)->noteRecord, qe::Note(frame->Record(0), i));
        EXPECT_EQ(chord->GetItemAt(i)->noteEntry, chord.get());
    }
    chord->GetItemAt(1)->SetDisplacement(5);
    EXPECT_EQ(qn::displacement.get(qe::Note(frame->Record(0), 1)), 5);
    EXPECT_EQ(std::string(chord->ClassName()), "TCNoteEntry");
    EXPECT_EQ(std::string(chord->GetItemAt(0)->ClassName()), "TCNote");
}

TEST_F(NoteEntryTest, PitchIdentityIsDisplacementAndRaiseLower) {
    Load("q C4 C#4 Db4 q C4 q r");
    auto chord = Entry(0);
    auto single = Entry(1);
    TCNote* c = single->GetItemAt(0);
    // The single C4 gets another ID and the tied flag, yet FindPitch still matches the chord's C4.
    c->SetNoteID(9);
    c->SetNoteFlags(qn::kTied);
    EXPECT_EQ(chord->FindPitch(c), chord->GetItemAt(0)) << "IDs and flags play no part";
    // C#4 is displacement 0 raised and Db4 displacement 1 lowered; ordering goes by displacement,
    // then by raise or lower, so C4 < C#4 < Db4.
    EXPECT_TRUE(chord->GetItemAt(0)->IsLowerPitchThan(chord->GetItemAt(1)));
    EXPECT_TRUE(chord->GetItemAt(1)->IsLowerPitchThan(chord->GetItemAt(2)));
    EXPECT_FALSE(chord->GetItemAt(0)->IsLowerPitchThan(c));
    single->GetItemAt(0)->SetRaiseLower(-1);
    EXPECT_EQ(chord->FindPitch(single->GetItemAt(0)), nullptr) << "same displacement, other alteration";

    // A rest that carries a note record (as cleaning leaves it) has a note
    // object, but refuses pitch searches and additions.
    ASSERT_EQ(tc::TX_SaveTGF(frame->frame, tc::FRAMEWORK_VERSION), 1);
    auto rest = Entry(2);
    EXPECT_EQ(rest->GetCount(), 1);
    EXPECT_EQ(rest->FindPitch(rest->GetItemAt(0)), nullptr);
    EXPECT_FALSE(rest->AddPitch(chord->GetItemAt(0)));
    EXPECT_EQ(rest->AddNewNote(), nullptr);
    // The record's note count stays 1 after the refused additions.
    EXPECT_EQ(qe::noteCount.get(frame->Record(2)), 1);
}

TEST_F(NoteEntryTest, AFullEntryTakesFurtherElementsLikeAnyCollection) {
    // Twelve notes fill the room the entry keeps for them; a thirteenth
    // element added through the collection moves them all to the heap, in order.
    Load("q C4 D4 E4 F4 G4 A4 B4 C5 D5 E5 F5 G5");
    auto e = Entry(0);
    ASSERT_EQ(e->GetCount(), 12);
    // Capacity 12 is the room kept inside the entry; AddNewNote refuses because the record has no
    // thirteenth slot.
    EXPECT_EQ(e->GetCapacity(), 12);
    EXPECT_EQ(e->AddNewNote(), nullptr);
    const std::vector<int16_t> before = Displacements(*e);
    // The extra note at index 12 is the caller's: the test takes it out and deletes it, and the
    // twelve read as before.
    auto* extra = new TCNote(e.get(), 12, nullptr);
    e->Add(extra);
    EXPECT_EQ(e->GetCapacity(), 20);
    EXPECT_EQ(e->GetItemAt(12), extra);
    ASSERT_TRUE(e->DeleteItemAt(12));
    delete extra;
    EXPECT_EQ(Displacements(*e), before);
    // Rebuilt from the record: twelve again.
    e->_UpdateNoteCollection();
    EXPECT_EQ(Displacements(*e), before);
}

TEST_F(NoteEntryTest, NewNotesTakeTheSmallestFreeId) {
    Load("q C4 D4 E4 q C4 D4 q C4 e C4 D4 E4 e C4 D4 E4");
    struct Case { int entry; std::vector<int16_t> ids; int16_t next; };
    // IDs out of the usual range (negative, 63, beyond) take no small ID.
    for (const Case& c : {Case{0, {1, 2, 4}, 3}, Case{1, {2, 3}, 1}, Case{2, {}, 1}, Case{3, {-3, 64, 1}, 2},
                          Case{4, {2, 63, 1}, 3}}) {
        auto e = Entry(c.entry);
        for (std::size_t i = 0; i < c.ids.size(); ++i) e->GetItemAt(static_cast<int>(i))->SetNoteID(c.ids[i]);
        // The single-note entry 2 is made a rest and then flagged a note again, so AddNewNote
        // starts from no notes on a note entry.
        if (c.ids.empty()) {
            e->MakeRest();
            e->SetNoteFlag(true);
        }
        // IDs 1, 2 and 4 leave 3 as the smallest free; 2, 3 give 1; 2, 63 and 1 give 3.
        EXPECT_EQ(e->_FindUniqueNoteID(), c.next) << c.entry;
        TCNote* added = e->AddNewNote();
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->GetNoteID(), c.next);
        EXPECT_EQ(added->GetNoteFlags(), qn::kCreated);
        // The record's note count grows by one, e.g. from 3 to 4 for entry 0.
        EXPECT_EQ(qe::noteCount.get(frame->Record(c.entry)), static_cast<int16_t>(c.ids.size() + 1));
    }
}

TEST_F(NoteEntryTest, NotesMadeLateShowWhatWasDoneToTheRecord) {
    // The same pitch edits on an entry whose notes were asked for first and
    // on one whose notes were not: records and notes come out the same.
    Load("q C4 E4 q C4 E4 q G4 B4");
    auto source = Entry(2);
    auto made = Entry(0);
    auto late = Entry(1);
    // Asking made for its count makes its note objects before the edits; late's are not asked for
    // until the checks below.
    ASSERT_EQ(made->GetCount(), 2);
    for (TCNoteEntry* e : {made.get(), late.get()}) {
        EXPECT_EQ(e->FindPitch(source->GetItemAt(0)), nullptr);
        EXPECT_TRUE(e->AddPitch(source->GetItemAt(0)));
        EXPECT_EQ(e->AddPitches(source.get()), 2);
        // 2 + 1 + 2: AddPitches adds both source notes, G4 again included, so both entries reach
        // 5.
        EXPECT_EQ(e->count, 5);
    }
    EXPECT_EQ(late->FindPitch(source->GetItemAt(1)), late->GetItemAt(4));
    EXPECT_EQ(Ids(*late), Ids(*made));
    EXPECT_EQ(Displacements(*late), Displacements(*made));
    EXPECT_EQ(qe::noteCount.get(frame->Record(1)), 5);
    // All kMaxNotes slots are compared, those past the note count too.
    EXPECT_EQ(std::memcmp(qe::Note(frame->Record(0), 0), qe::Note(frame->Record(1), 0), qe::kMaxNotes * qn::kSize), 0);
}

TEST_F(NoteEntryTest, MissingPitchesAreAddedAlikeWhetherTheNotesAreMadeOrNot) {
    // Each case: one destination entry whose notes were asked for, one the
    // same whose notes were not, and the source. Both come out the same.
    struct Case {
        const char* destination;
        const char* source;
        bool missing;
        std::vector<int16_t> ids;  // of the destination's notes afterwards
    };
    const Case cases[] = {
        {"q E4 G4", "q C4 E4 G4", true, {1, 2, 3}},
        {"q C4 E4", "q E4 C4", false, {1, 2}},
        {"q C4", "q D4 D4", true, {1, 2}},  // a pitch added is there for the next
        {"q C4", "q C#4", true, {1, 2}},    // another alteration is another pitch
        {"q C4 D4 E4 F4 G4 A4 B4 C5 D5 E5 F5", "q G5 A5", true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        SetUp();
        // The text holds the destination twice, then the source, so entries 0 and 1 start
        // identical.
        Load(std::string(c.destination) + " " + c.destination + " " + c.source);
        auto made = Entry(0);
        auto late = Entry(1);
        auto source = Entry(2);
        // Asking for the count makes made's note objects before the call.
        ASSERT_GT(made->GetCount(), 0);
        // False when every source pitch is present already, as with q E4 C4 on q C4 E4. In the
        // last case only G5 fits the twelfth slot.
        EXPECT_EQ(made->_AddMissingPitches(source.get()), c.missing) << c.destination << " + " << c.source;
        EXPECT_EQ(late->_AddMissingPitches(source.get()), c.missing) << c.destination << " + " << c.source;
        EXPECT_EQ(late->count, static_cast<int32_t>(c.ids.size())) << c.destination << " + " << c.source;
        EXPECT_EQ(Ids(*late), c.ids) << c.destination << " + " << c.source;
        EXPECT_EQ(Ids(*made), c.ids) << c.destination << " + " << c.source;
        EXPECT_EQ(Displacements(*late), Displacements(*made)) << c.destination << " + " << c.source;
        EXPECT_EQ(qe::noteCount.get(frame->Record(1)), qe::noteCount.get(frame->Record(0)));
        EXPECT_EQ(std::memcmp(qe::Note(frame->Record(0), 0), qe::Note(frame->Record(1), 0), qe::kMaxNotes * qn::kSize),
                  0)
            << c.destination << " + " << c.source;
        TearDown();
    }
}

TEST_F(NoteEntryTest, EachModeLeavesTheRecordAlikeWhetherTheNotesAreMadeOrNot) {
    // Each case: one source entry and two copies of a destination entry,
    // the one's notes asked for first (the operation goes note object by
    // note object), the other's not (it works on the record). The records
    // come out byte for byte the same, slots past the note count, note IDs
    // and flags, entry flags and the change mark included.
    using Operation = bool (*)(TCNoteEntry*, TCNoteEntry*);
    const Operation D = tc::PitchDifferences, U = tc::PitchUnisons, M = tc::PitchMerge;
    const char* const kFull = "q C4 D4 E4 F4 G4 A4 B4 C5 D5 E5 F5 G5";
    struct Case {
        const char* destination;
        const char* source;
        Operation operation;
        bool answer;
        std::vector<int16_t> after;  // the destination's displacements; none for a rest
    };
    const Case cases[] = {
        {"q C4 E4 G4", "q E4 A4", D, true, {0, 4, 5}},  // the added note takes the freed ID 2
        {"q C4 D4 E4", "q C4 E4", D, true, {1}},
        {"q C4 E4", "q G4 C4 A4", D, true, {2, 4, 5}},  // A4 takes the ID C4 gave back
        {"q C4 E4", "q C4 E4", D, true, {}},            // the last note goes: a rest
        {"q C4", "q C4 C4", D, true, {0}},              // a rest, then a note again
        {"q C4 C4 E4", "q C4", D, true, {0, 2}},        // the first of two alike goes
        {"q C4 E4", "q C#4 Eb4", D, true, {0, 2, 0, 2}},  // another alteration is another pitch
        {kFull, "q A5 C4", D, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},  // no room for A5
        {kFull, "q C4 A5", D, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"q r", "q C4 E4", D, true, {0, 2}},
        {"q C4", "q r", D, false, {0}},
        {"q C4 D4 E4", "q D4", U, true, {1}},
        {"q C4 C4 E4", "q C4", U, true, {0, 0}},
        {"q C4 E4", "q C#4 E4", U, true, {2}},
        {"q C4 E4", "q F4", U, true, {}},
        {"q C4 E4", "q E4 C4", U, false, {0, 2}},
        {kFull, "q C4 E4 G4 B4 D5 F5", U, true, {0, 2, 4, 6, 8, 10}},
        {"q C4 E4", "q r", U, true, {}},
        {"q r", "q C4", U, false, {}},
        {"q E4 G4", "q C4 E4 G4", M, true, {2, 4, 0}},
        {"q C4 E4", "q C4", M, false, {0, 2}},
    };
    // The record without what tells the two copies apart: number and place.
    const auto contents = [](const unsigned char* record) {
        std::array<unsigned char, qe::kSize> bytes;
        std::memcpy(bytes.data(), record, qe::kSize);
        qe::entryNumber.set(bytes.data(), 0);
        qe::elapsed.set(bytes.data(), 0);
        return bytes;
    };
    for (const Case& c : cases) {
        SetUp();
        Load(std::string(c.destination) + " " + c.destination + " " + c.source);
        const std::string name = std::string(c.destination) + " / " + c.source;
        for (int r = 0; r < 2; ++r) {
            unsigned char* record = frame->Record(r);
            // Both destination copies get the same extra entry flags, plus tied and
            // shown-accidental flags on notes 1, 3 and so on. The comparison therefore covers what
            // each path does with flags.
            qe::entryFlags.set(record, qe::entryFlags.get(record) | qe::kNoteDetails | qe::kArticulations |
                                           qe::kSpecialAlts | qe::kStemUp);
            for (int i = 1; i < qe::noteCount.get(record); i += 2)
                qn::noteFlags.set(qe::Note(record, i), qn::kTied | qn::kAccidentalShown);
        }
        qn::noteFlags.set(qe::Note(frame->Record(2), 0), qn::kTied);
        auto made = Entry(0);
        auto late = Entry(1);
        // made's notes are made now and late's stay unmade. Each destination gets its own source
        // object, so the two paths share no note objects.
        made->GetCount();
        auto madeSource = Entry(2);
        auto lateSource = Entry(2);
        // These checks make sure made goes note object by note object and late works on the
        // record, as the case needs.
        ASSERT_FALSE(made->_CanEditRecordFrom(madeSource.get())) << name;
        ASSERT_TRUE(late->_CanEditRecordFrom(lateSource.get())) << name;
        // Each operation takes the source first and the destination second.
        EXPECT_EQ(c.operation(madeSource.get(), made.get()), c.answer) << name;
        EXPECT_EQ(c.operation(lateSource.get(), late.get()), c.answer) << name;
        EXPECT_EQ(contents(frame->Record(1)), contents(frame->Record(0))) << name;
        // Afterwards, late's collection count must equal the note count in its record.
        EXPECT_EQ(late->count, late->GetNoteCount()) << name;
        EXPECT_EQ(late->IsRest(), c.after.empty()) << name;
        EXPECT_EQ(Displacements(*late), c.after) << name;
        TearDown();
    }
}

TEST_F(NoteEntryTest, ATwelveNoteEntryTakesNoMore) {
    Load("q C4 D4 E4 F4 G4 A4 B4 C5 D5 E5 F5 G5 q A5 B5");
    auto full = Entry(0);
    auto other = Entry(1);
    EXPECT_EQ(full->AddNewNote(), nullptr);
    EXPECT_FALSE(full->AddPitch(other->GetItemAt(0)));
    EXPECT_EQ(full->GetNoteCount(), 12);
    EXPECT_EQ(full->GetCount(), 12);

    auto ten = Entry(0);
    ten->DeleteNote(ten->GetItemAt(0));
    ten->DeleteNote(ten->GetItemAt(0));
    ten->DeleteNote(ten->GetItemAt(0));
    // Three deletions leave 9 notes. The first AddPitches adds both of other's notes, reaching 11;
    // the second fits only one more, reaching 12.
    EXPECT_EQ(ten->AddPitches(other.get()), 2);
    EXPECT_EQ(ten->AddPitches(other.get()), 1) << "stops when the entry is full";
    EXPECT_EQ(ten->GetNoteCount(), 12);
}

TEST_F(NoteEntryTest, DeletingANoteCompactsTheRecord) {
    Load("q C4 E4 G4 q C4 q E4");
    auto e = Entry(0);
    e->GetItemAt(2)->SetNoteFlags(qn::kTied | qn::kCreated);
    e->SetEntryFlags(e->GetEntryFlags() | qe::kNoteDetails | qe::kArticulations);
    auto other = Entry(1);
    EXPECT_FALSE(e->DeleteNote(other->GetItemAt(0))) << "a note of another entry";
    EXPECT_EQ(e->GetCount(), 3);

    // Deleting E4 moves G4's slot down: displacement 4, ID 3 and the tied and created flags now
    // sit at index 1.
    ASSERT_TRUE(e->DeleteNote(e->GetItemAt(1)));
    EXPECT_EQ(Displacements(*e), (std::vector<int16_t>{0, 4}));
    EXPECT_EQ(Ids(*e), (std::vector<int16_t>{1, 3}));
    EXPECT_EQ(e->GetItemAt(1)->GetNoteFlags(), qn::kTied | qn::kCreated);
    EXPECT_EQ(e->GetItemAt(1)->noteIndex, 1);
    EXPECT_EQ(e->GetNoteCount(), 2);
    EXPECT_TRUE(e->IsNote());
    // The note detail and articulation flags stay while notes remain.
    EXPECT_EQ(e->GetEntryFlags() & (qe::kNoteDetails | qe::kArticulations), qe::kNoteDetails | qe::kArticulations);
}

TEST_F(NoteEntryTest, DeletingTheLastNoteMakesARest) {
    Load("q C4");
    auto e = Entry(0);
    e->SetEntryFlags(e->GetEntryFlags() | qe::kNoteDetails | qe::kSpecialAlts | qe::kArticulations |
                     qe::kTupletStart);
    ASSERT_TRUE(e->DeleteNote(e->GetItemAt(0)));
    EXPECT_EQ(e->GetNoteCount(), 0);
    EXPECT_EQ(e->GetCount(), 0);
    // With no notes left, every set flag but the tuplet start is cleared, the note flag and note
    // details included.
    EXPECT_EQ(e->GetEntryFlags(), qe::kTupletStart);
}

TEST_F(NoteEntryTest, CopiesReplaceTheNotes) {
    Load("q C4 E4 q G4 A4 B4 q r");
    auto source = Entry(0);
    source->GetItemAt(1)->SetNoteID(7);
    source->GetItemAt(1)->SetNoteFlags(qn::kTied | qn::kAccidentalShown);

    auto rest = Entry(2);
    // CopyNotes copies displacements, IDs and note flags but leaves the entry's note flag alone.
    rest->CopyNotes(source.get());
    EXPECT_TRUE(rest->IsRest()) << "the note flag is the caller's";
    EXPECT_EQ(Displacements(*rest), (std::vector<int16_t>{0, 2}));
    EXPECT_EQ(Ids(*rest), (std::vector<int16_t>{1, 7}));
    EXPECT_EQ(rest->GetItemAt(1)->GetNoteFlags(), qn::kTied | qn::kAccidentalShown);

    auto chord = Entry(1);
    // CopyNote replaces the chord's three notes with one: the copied E4's displacement 2 and
    // flags, but ID 1 rather than its 7.
    chord->CopyNote(source->GetItemAt(1));
    EXPECT_EQ(Displacements(*chord), (std::vector<int16_t>{2}));
    EXPECT_EQ(Ids(*chord), (std::vector<int16_t>{1}));
    EXPECT_EQ(chord->GetItemAt(0)->GetNoteFlags(), qn::kTied | qn::kAccidentalShown);
}

TEST_F(NoteEntryTest, ShallowClonesShareTheRecord) {
    Load("q C4 E4");
    auto e = Entry(0);
    std::unique_ptr<TCNoteEntry> clone(e->CreateShallowClone());
    EXPECT_EQ(clone->entryRecord, e->entryRecord);
    EXPECT_EQ(clone->staff, 1);
    EXPECT_EQ(clone->previous, nullptr);
    // The clone keeps e's staff and frame index but no neighbour links.
    EXPECT_EQ(clone->_CalcTGFIndex(), 0);
    // Edits through the clone write the shared record, so e sees displacement 3.
    clone->GetItemAt(0)->SetDisplacement(3);
    EXPECT_EQ(e->GetItemAt(0)->GetDisplacement(), 3);
}

TEST_F(NoteEntryTest, BadNoteCountsStayInsideTheRecord) {
    Load("q C4 q D4");
    qe::noteCount.set(frame->Record(0), 300);
    qe::noteCount.set(frame->Record(1), -2);
    auto big = Entry(0);
    auto negative = Entry(1);
    // A count of 300 is clamped to the 12 slots and written back; -2 reads as 0.
    EXPECT_EQ(big->GetCount(), 12);
    EXPECT_EQ(big->GetNoteCount(), 12);
    EXPECT_EQ(qe::noteCount.get(frame->Record(0)), 12) << "the record is brought back to its slots";
    EXPECT_EQ(negative->GetCount(), 0);
    // The clamped entry is full, so no note can be added.
    EXPECT_EQ(big->AddNewNote(), nullptr);
}

TEST_F(NoteEntryTest, TupletDefinitionsAreFoundByEntryAndNumber) {
    Score("measures 1\nstaves 1\nstaff 1 layer 0: e C4 e D4 e E4");
    tessaro::Document& doc = *Host().Current();
    // Two definitions for entry index 1, numbers 0 and 1, marked 0x40 and 0x41.
    for (int16_t number : {0, 1}) {
        tessaro::TupletElement t{};
        tc::tgftuplet::entryIndex.set(t.data(), 1);
        tc::tgftuplet::tupletNumber.set(t.data(), number);
        tc::tgftuplet::definition.in(t.data())[0] = static_cast<unsigned char>(0x40 + number);
        doc.layers[{1, 1, 0}].tuplets.push_back(t);
    }
    // The frame is loaded only after the tuplets were added to the document.
    frame = std::make_unique<LoadedFrame>(1, 1, 0);
    unsigned char definition[30] = {};
    // Entry 0 has no definition; entry 1 finds number 1 but not number 2.
    EXPECT_FALSE(Entry(0)->_GetTupletDef(0, definition));
    EXPECT_TRUE(Entry(1)->_GetTupletDef(1, definition));
    EXPECT_EQ(definition[0], 0x41);
    EXPECT_FALSE(Entry(1)->_GetTupletDef(2, definition));
}

}  // namespace
}  // namespace entries_test
