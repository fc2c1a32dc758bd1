// A note's letter, alteration and displacement in absolute terms, read from
// the measure's key, the clef and the staff settings in force.
#include <memory>

#include "document_fixture.h"
#include "framework/music/note_entry.h"
#include "framework/music/note_entry_layer.h"

namespace document_test {
namespace {

namespace qe = tc::qxentry;
namespace qn = tc::qxnote;

class PitchTest : public DocumentTest {
protected:
    // One entry on staff 1 of measure `m`: a note of that pitch, or a rest.
    void PutEntry(int16_t m, int16_t displacement, int16_t raiseLower, bool note = true, int16_t clef = 0,
                  int32_t elapsed = 0) {
        tessaro::EntryRecord record{};
        qe::entryNumber.set(record.data(), doc->nextEntryNumber++);
        qe::duration.set(record.data(), 1024);
        qe::elapsed.set(record.data(), elapsed);
        qe::clefIndex.set(record.data(), clef);
        qe::entryFlags.set(record.data(), note ? qe::kNoteEntry : 0);
        qe::noteCount.set(record.data(), 1);
        qn::displacement.set(qe::Note(record.data(), 0), displacement);
        qn::raiseLower.set(qe::Note(record.data(), 0), raiseLower);
        qn::noteID.set(qe::Note(record.data(), 0), 1);
        doc->layers[{1, m, 0}].entries.push_back(record);
    }
    // The first note of the first entry of staff 1, measure `m`.
    tc::TCNote* Note(int16_t m) {
        layer = std::make_unique<tc::TCNoteEntryLayer>(int16_t{0}, int16_t{1}, m, m);
        if (!layer->Load() || layer->count == 0) return nullptr;
        tc::TCNoteEntry* entry = layer->GetItemAt(0);
        return entry->count > 0 ? entry->GetItemAt(0) : nullptr;
    }
    struct Expect {
        uint16_t key;
        int16_t displacement, raiseLower;
        char letter;
        int16_t alteration;
    };
    void Check(const Expect& c) {
        rec::SetMeasureKey(*doc, 1, static_cast<int16_t>(c.key));
        doc->layers.clear();
        PutEntry(1, c.displacement, c.raiseLower);
        tc::TCNote* note = Note(1);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->CalcPitchChar(), c.letter) << std::hex << c.key << std::dec << " d" << c.displacement;
        EXPECT_EQ(note->CalcPitchRaiseLower(), c.alteration) << std::hex << c.key << std::dec << " d" << c.displacement;
    }
    std::unique_ptr<tc::TCNoteEntryLayer> layer;
};

TEST_F(PitchTest, LettersAndAlterationsInKeys) {
    const Expect cases[] = {
        // C major: letters wrap both ways, alterations pass through.
        {0x0000, 0, 0, 'C', 0},
        {0x0000, -1, 0, 'B', 0},
        {0x0000, 7, 1, 'C', 1},
        {0x0000, -8, -1, 'B', -1},
        {0x0000, 3, 0, 'F', 0},
        // G major: F is sharp, G is not.
        {0x0001, 6, 0, 'F', 1},
        {0x0001, 6, -1, 'F', 0},
        {0x0001, 0, 0, 'G', 0},
        // F major: B flat.
        {0x00FF, 3, 0, 'B', -1},
        {0x00FF, 3, 1, 'B', 0},
        {0x00FF, 0, 0, 'F', 0},
        // D minor: tonic D, B flat.
        {0x01FF, 0, 0, 'D', 0},
        {0x01FF, 5, 0, 'B', -1},
        // A minor, E flat major.
        {0x0100, 2, 0, 'C', 0},
        {0x00FD, 1, 0, 'F', 0},
        {0x00FD, 4, 0, 'B', -1},
        {0x00FD, 0, 0, 'E', -1},
        // Seven sharps: every letter up one; ten sharps: F, C, G twice.
        {0x0007, 0, 0, 'C', 1},
        {0x0007, 6, 0, 'B', 1},
        {0x000A, 0, 0, 'A', 1},
        {0x000A, 1, 0, 'B', 1},
        {0x000A, 6, 0, 'G', 2},
        {0x000A, 4, 0, 'E', 1},
        {0x000A, 5, 0, 'F', 2},
        // Seven flats.
        {0x00F9, 0, 0, 'C', -1},
        // Keys that are not linear: no alteration at all.
        {0x0200, 0, 2, 'G', 0},
        {0x4000, 3, -1, 'C', 0},
    };
    for (const Expect& c : cases) Check(c);
}

TEST_F(PitchTest, RestsAndMissingMeasures) {
    rec::SetMeasureKey(*doc, 1, 1);
    rec::SetClefDef(*doc, 0, 0);
    rec::SetClefDef(*doc, 2, -7);
    rec::SetStaffRecord(*doc, 1, rec::TranspositionWord(2, 0), "");
    PutEntry(1, 4, 1, /*note=*/false, /*clef=*/2);
    tc::TCNote* rest = Note(1);
    ASSERT_NE(rest, nullptr);
    const std::size_t loads = store().CallsOf("TX_LoadQData").size();
    EXPECT_EQ(rest->CalcPitchChar(), 0);
    EXPECT_EQ(rest->CalcPitchRaiseLower(), 0);
    EXPECT_EQ(store().CallsOf("TX_LoadQData").size(), loads);  // nothing loaded for a rest
    EXPECT_EQ(rest->CalcActualDisplacement(), 4 - 7 + 2);

    // Measure 2 has no record: no key, so no letter and no alteration.
    PutEntry(2, 0, 1);
    tc::TCNote* orphan = Note(2);
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->CalcPitchChar(), 0);
    EXPECT_EQ(orphan->CalcPitchRaiseLower(), 0);
}

TEST_F(PitchTest, ActualDisplacementAddsClefAndStaffSettingsInForce) {
    rec::SetMeasureKey(*doc, 1, 0);
    rec::SetMeasureKey(*doc, 3, 0);
    rec::SetClefDef(*doc, 0, 0);
    rec::SetClefDef(*doc, 1, -12);
    rec::SetStaffRecord(*doc, 1, rec::TranspositionWord(-1, -2), "");
    // From measure 3, beat 2, the staff transposes by a fifth.
    rec::SetStaffSpecChange(*doc, 1, 3, 1024, rec::TranspositionWord(4, 0));

    const struct {
        int16_t m;
        int16_t clef;
        int32_t elapsed;
        int16_t expected;
    } cases[] = {
        {1, 0, 0, 3 + 0 - 1},
        {1, 1, 0, 3 - 12 - 1},
        {1, 9, 0, 3 + 0 - 1},   // a clef that does not load adds nothing
        {3, 0, 0, 3 + 0 - 1},   // before the change
        {3, 0, 1024, 3 + 0 + 4},
        {3, 1, 2048, 3 - 12 + 4},
        {5, 0, 0, 3 + 0 + 4},   // the change holds on
    };
    for (const auto& c : cases) {
        doc->layers.clear();
        PutEntry(c.m, 3, 0, true, c.clef, c.elapsed);
        tc::TCNote* note = Note(c.m);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->CalcActualDisplacement(), c.expected) << c.m << " " << c.clef << " " << c.elapsed;
    }

    // A staff without any settings adds nothing.
    doc->layers.clear();
    PutEntry(1, 3, 0, true, 1);
    store().Erase(rec::kStaff, tessaro::MakeRecordId(1));
    tc::TCNote* note = Note(1);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->CalcActualDisplacement(), 3 - 12);
}

}  // namespace
}  // namespace document_test
