// Key signatures, clef definitions, measures and measure-number regions.
#include <cstring>
#include <memory>

#include "document_fixture.h"
#include "framework/document/collections.h"
#include "framework/music/region.h"

namespace document_test {
namespace {

using tc::TCKeySignature;
using tc::TCMeasure;
using tc::TCMeasureNumberRegion;

// Each row pairs a raw key value with the sharp count, flat count and scale-root index the key
// must compute. Rows with -1 in all three columns expect all three calculators to report failure.
TEST(KeySignature, SharpsFlatsAndTonicOfKeyValues) {
    struct Case {
        uint16_t key;
        int16_t sharps, flats, root;
    };
    // Root indexes count letters from A = 0, so C is 2, F is 5 and G is 6. The ten-sharp row
    // expects a root of 0 rather than an error, so counts past seven wrap instead of failing.
    const Case cases[] = {
        {0x0000, 0, 0, 2},     // C major
        {0x0001, 1, 0, 6},     // G major
        {0x00FF, 0, 1, 5},     // F major
        {0x0100, 0, 0, 0},     // A minor
        {0x01FE, 0, 2, 6},     // G minor
        {0x01FF, 0, 1, 3},     // D minor
        {0x00F9, 0, 7, 2},     // C flat major
        {0x01F9, 0, 7, 0},     // A flat minor
        {0x0007, 7, 0, 2},     // C sharp major
        {0x000A, 10, 0, 0},    // ten sharps wrap round the table
        {0x0200, -1, -1, -1},  // not linear
        {0x4000, -1, -1, -1},
        {0xFFFF, -1, -1, -1},
    };
    // A fresh key per case keeps one value from leaking into the next. The hex stream on each
    // expectation names the failing key value.
    for (const Case& c : cases) {
        TCKeySignature key(tc::FRAMEWORK_VERSION);
        key.SetKeyValue(c.key);
        EXPECT_EQ(key.CalcSharps(), c.sharps) << std::hex << c.key;
        EXPECT_EQ(key.CalcFlats(), c.flats) << std::hex << c.key;
        EXPECT_EQ(key.CalcScaleRootIndex(), c.root) << std::hex << c.key;
    }
}

// CreateObject and CreateClone differ. The new object starts with key value 0, while the clone
// copies 0x01FE and reports two loaded bytes.
TEST(KeySignature, ObjectsAndClonesCarryTheValue) {
    TCKeySignature key(tc::FRAMEWORK_VERSION);
    key.SetKeyValue(0x01FE);
    std::unique_ptr<tc::__TCBaseData> fresh(key.CreateObject(tc::FRAMEWORK_VERSION));
    EXPECT_EQ(static_cast<TCKeySignature*>(fresh.get())->GetKeyValue(), 0);
    std::unique_ptr<tc::__TCBaseData> clone(key.CreateClone());
    EXPECT_EQ(static_cast<TCKeySignature*>(clone.get())->GetKeyValue(), 0x01FE);
    EXPECT_EQ(clone->loadedSize, 2);
    // The test expects LoadFirst to fail on a key signature, unlike the clef definitions walked
    // below.
    EXPECT_FALSE(key.LoadFirst());
}

// Three clef definitions at indexes 0 to 2 get distinct offsets, so each call below can be checked
// against the record it should have reached.
TEST_F(DocumentTest, ClefDefinitionsLoadByIndexAndWalk) {
    rec::SetClefDef(*doc, 0, 0);
    rec::SetClefDef(*doc, 1, -12);
    rec::SetClefDef(*doc, 2, -6);
    tc::TCClefDef clef(tc::FRAMEWORK_VERSION);
    // Load jumps straight to index 1. LoadFirst then returns to index 0, and two LoadNext calls
    // reach index 2.
    ASSERT_TRUE(clef.Load(1));
    EXPECT_EQ(clef.GetDisplacementOffset(), -12);
    ASSERT_TRUE(clef.LoadFirst());
    EXPECT_EQ(clef.GetDisplacementOffset(), 0);
    ASSERT_TRUE(clef.LoadNext());
    ASSERT_TRUE(clef.LoadNext());
    EXPECT_EQ(clef.GetDisplacementOffset(), -6);
    // Walking past the last stored definition, or loading an index never stored, must return
    // false.
    EXPECT_FALSE(clef.LoadNext());
    EXPECT_FALSE(clef.Load(7));
}

// The display getter is checked against raw flags. With both flags forced on through _SetAuxFlag
// it reports 2, so that state wins when both are set.
TEST(Measure, DisplayStatesSwitchBothFlags) {
    TCMeasure m(tc::FRAMEWORK_VERSION);
    m.SetKeySignatureDisplay(2);
    EXPECT_EQ(m.GetKeySignatureDisplay(), 2);
    m.SetKeySignatureDisplay(1);
    EXPECT_EQ(m.GetKeySignatureDisplay(), 1);
    m._SetAuxFlag(0x0020, true);  // both set, as a host may leave them
    EXPECT_EQ(m.GetKeySignatureDisplay(), 2);
    // State 0 clears the display. An out-of-range 3 must still read back inside 0 to 2, here as 0.
    m.SetKeySignatureDisplay(0);
    EXPECT_EQ(m.GetKeySignatureDisplay(), 0);
    m.SetKeySignatureDisplay(3);
    EXPECT_EQ(m.GetKeySignatureDisplay(), 0);

    m.SetTimeSignatureDisplay(1);
    EXPECT_EQ(m.GetTimeSignatureDisplay(), 1);
    m.SetTimeSignatureDisplay(2);
    EXPECT_EQ(m.GetTimeSignatureDisplay(), 2);
    // An out-of-range -1 leaves the time display at its previous 2. The time setters never disturb
    // the key display, which stays 0.
    m.SetTimeSignatureDisplay(-1);
    EXPECT_EQ(m.GetTimeSignatureDisplay(), 2);
    EXPECT_EQ(m.GetKeySignatureDisplay(), 0);
}

// All three flag words of measure 2 are preset with bits the setters do not own. After a save,
// each word must hold exactly the preset bits ORed with the bits the setters were asked for.
TEST_F(DocumentTest, MeasureFlagsReachTheRecordAndLeaveOtherBitsAlone) {
    // Measure 2 carries bits the framework does not touch in every flag word.
    tessaro::RecordBytes bytes(rec::kMeasureSize, 0);
    rec::measure::auxFlags.set(bytes.data(), 0x8008);
    rec::measure::measureFlags.set(bytes.data(), 0x8001);
    rec::measure::newFlags.set(bytes.data(), 0x8001);
    // Putting the bytes straight into the store bypasses the framework, so the Load below sees
    // exactly these preset words.
    store().Put(rec::kMeasure, tessaro::MakeRecordId(2), bytes);

    TCMeasure m(tc::FRAMEWORK_VERSION);
    ASSERT_TRUE(m.Load(2));
    m.SetBarline(3);
    m.SetLeftBarline(6);
    m.SetKeySignatureDisplay(1);
    m.SetTimeSignatureDisplay(2);
    m.SetPositioningNotesMode(0);
    ASSERT_TRUE(m.Save());

    const tessaro::RecordBytes* saved = store().Find(rec::kMeasure, tessaro::MakeRecordId(2));
    ASSERT_NE(saved, nullptr);
    // Each expected value is the preset ORed with the new bits. A setter that rewrote a whole word
    // would lose the 0x8001 or 0x8008 presets and fail here.
    EXPECT_EQ(rec::measure::measureFlags.get(saved->data()), 0x8001 | 0x0030 | 0x0800);
    EXPECT_EQ(rec::measure::newFlags.get(saved->data()), 0x8001 | 0x0060);
    EXPECT_EQ(rec::measure::auxFlags.get(saved->data()), 0x8008 | 0x0010 | 0x0004);
}

// Every style from 0 to 6 must round-trip on both sides at once. Pairing style with 6 - style
// catches a left setter that writes the right barline's field.
TEST(Measure, BarlinesAndPositioningCodes) {
    TCMeasure m(tc::FRAMEWORK_VERSION);
    for (int style = 0; style <= 6; ++style) {
        m.SetBarline(style);
        m.SetLeftBarline(6 - style);
        EXPECT_EQ(m.GetBarline(), style);
        EXPECT_EQ(m.GetLeftBarline(), 6 - style);
    }
    // Both 7 and -1 are out of range, and the barline stays at 2 from the valid call before them.
    m.SetBarline(2);
    m.SetBarline(7);
    m.SetBarline(-1);
    EXPECT_EQ(m.GetBarline(), 2);
    // Writing raw bits through _SetMeFlag stores a code no setter produces. The getter must map it
    // to 0 rather than return 9.
    m._SetMeFlag(0x00F0, false);
    m._SetMeFlag(0x0090, true);  // a stored code of 9
    EXPECT_EQ(m.GetBarline(), 0);

    const struct {
        int mode;
        uint16_t code;
    } modes[] = {{0, 4}, {1, 0}, {2, 6}};
    for (const auto& c : modes) {
        m.SetPositioningNotesMode(c.mode);
        EXPECT_EQ(m.GetPositioningNotesMode(), c.mode);
    }
    // An out-of-range mode 5, and a raw stored code 5 written through _SetAuxFlag, both read back
    // as mode 2.
    m.SetPositioningNotesMode(5);
    EXPECT_EQ(m.GetPositioningNotesMode(), 2);
    m._SetAuxFlag(0x0007, false);
    m._SetAuxFlag(0x0005, true);  // code 5
    EXPECT_EQ(m.GetPositioningNotesMode(), 2);
}

// Full names depend on the running host version. Under 0x0F000200 the setter has no effect. Under
// 0x10000000 the flag still reads false until set again. Dropping back to 0x0FFFFFFF makes the
// getter report false even though the flag is stored.
TEST_F(DocumentTest, FullNamesExistFromVersionSixteen) {
    TCMeasure m(tc::FRAMEWORK_VERSION);
    tc::_RunningTessaroVersion = 0x0F000200;
    m.SetShowFullNames(true);
    EXPECT_FALSE(m.GetShowFullNames());
    tc::_RunningTessaroVersion = 0x10000000;
    EXPECT_FALSE(m.GetShowFullNames());
    m.SetShowFullNames(true);
    EXPECT_TRUE(m.GetShowFullNames());
    tc::_RunningTessaroVersion = 0x0FFFFFFF;
    EXPECT_FALSE(m.GetShowFullNames());
}

// A measure has no key signature object until a Load succeeds. Later Loads refresh that same
// object instead of replacing it.
TEST_F(DocumentTest, KeySignatureOfAMeasureFollowsItsRecord) {
    rec::SetMeasureKey(*doc, 3, 0x01FE);
    rec::SetMeasureKey(*doc, 4, 0x0002);
    TCMeasure m(tc::FRAMEWORK_VERSION);
    EXPECT_EQ(m.GetKeySignature(), nullptr);  // nothing loaded
    ASSERT_TRUE(m.Load(3));
    TCKeySignature* key = m.GetKeySignature();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetKeyValue(), 0x01FE);
    EXPECT_EQ(key->CalcScaleRootIndex(), 6);
    ASSERT_TRUE(m.Load(4));
    // Pointer equality proves reuse: the same object now holds measure 4's value, 0x0002, and
    // computes two sharps.
    EXPECT_EQ(m.GetKeySignature(), key);  // the same object, refreshed
    EXPECT_EQ(key->CalcSharps(), 2);

    // A clone starts with a null keySignature and builds one on the first GetKeySignature, from
    // the key value copied with it.
    std::unique_ptr<tc::__TCBaseData> clone(m.CreateClone());
    EXPECT_EQ(static_cast<TCMeasure*>(clone.get())->keySignature, nullptr);
    EXPECT_EQ(static_cast<TCMeasure*>(clone.get())->GetKeySignature()->GetKeyValue(), 2);
    // A failed Load drops the key signature, so measure 4's value is not returned as stale data.
    EXPECT_FALSE(m.Load(99));
    EXPECT_EQ(m.GetKeySignature(), nullptr);
}

// Only measures 2, 3 and 5 exist inside a region from 1 to 5. LoadRegion must deliver just those
// three, in order.
TEST_F(DocumentTest, LoadRegionSkipsMeasuresTheHostLacks) {
    // Each measure stores its own number as its key value, so the loop below can tell which record
    // backs each element.
    for (int16_t m : {2, 3, 5}) rec::SetMeasureKey(*doc, m, m);
    tc::QREGION record{};
    tc::qregion::startMeasure.set(record.bytes, 1);
    tc::qregion::endMeasure.set(record.bytes, 5);
    tc::TCMusicRegion region(&record);
    tc::TCMeasures measures;
    measures.LoadRegion(&region, tc::FRAMEWORK_VERSION);
    ASSERT_EQ(measures.count, 3);
    const int delivered[] = {2, 3, 5};
    for (int i = 0; i < 3; ++i) {
        auto* m = static_cast<TCMeasure*>(measures.GetItemAt(i));
        EXPECT_EQ(m->GetItemNo(), delivered[i]);
        EXPECT_EQ(m->GetKeyValue(), delivered[i]);
    }
    // Reloading replaces the elements.
    tc::qregion::startMeasure.set(record.bytes, 5);
    // Narrowing the start to 5 and loading again gives a count of 1. The old elements are
    // replaced, not appended to.
    tc::TCMusicRegion later(&record);
    measures.LoadRegion(&later, tc::FRAMEWORK_VERSION);
    EXPECT_EQ(measures.count, 1);
}

// The same region is written in the record layout picked by the running version on either side of
// 0x0F000000, 196 bytes above and 88 below. Both layouts must read and save alike.
TEST_F(DocumentTest, MeasureNumberRegionsInBothLayouts) {
    for (bool newLayout : {true, false}) {
        SCOPED_TRACE(newLayout);
        tc::_RunningTessaroVersion = newLayout ? 0x0F000000 : 0x0EFFFFFF;
        const int16_t item = rec::AddMeasureNumberRegion(*doc, newLayout, 3, 10, 1, "m.", "*");
        TCMeasureNumberRegion region(tc::FRAMEWORK_VERSION);
        ASSERT_TRUE(region.Load(static_cast<uint16_t>(item)));
        EXPECT_EQ(region.loadedSize, newLayout ? 196 : 88);
        EXPECT_EQ(region.GetStartMeasure(), 3);
        EXPECT_EQ(region.GetEndMeasure(), 10);
        EXPECT_EQ(region.GetStartNumber(), 1);
        EXPECT_STREQ(region.GetPrefix(), "m.");
        EXPECT_STREQ(region.GetSuffix(), "*");
        // ContainsMeasure is inclusive at both ends: 3 and 10 are inside, while 2 and 11 are
        // outside.
        EXPECT_TRUE(region.ContainsMeasure(3));
        EXPECT_TRUE(region.ContainsMeasure(10));
        EXPECT_FALSE(region.ContainsMeasure(11));
        EXPECT_FALSE(region.ContainsMeasure(2));

        region.SetEndMeasure(20);
        region.SetStartNumber(5);
        ASSERT_TRUE(region.Save());
        const tessaro::RecordBytes* saved = store().Find(rec::kMeasureNumberRegion, tessaro::MakeRecordId(item));
        ASSERT_NE(saved, nullptr);
        // Byte offsets of the end measure and start number in each layout, read back raw to see
        // exactly what Save wrote.
        const std::size_t endAt = newLayout ? 134 : 8, numberAt = newLayout ? 140 : 16;
        using Word = tc::Field<int16_t, 0>;
        // The raw words differ from what the setters received: end 20 is stored as 21 and start
        // number 5 as 4.
        EXPECT_EQ(Word::get(saved->data() + endAt), 21);
        EXPECT_EQ(Word::get(saved->data() + numberAt), 4);
    }
}

// Regions 1–4, 3–8 and 10–12 overlap on 3 and 4 and leave 9 uncovered. The earliest added region
// must win, and an uncovered measure returns -1 without touching the buffer.
TEST_F(DocumentTest, CalcMeasureNumberTakesTheFirstRegionThatHoldsTheMeasure) {
    tc::_RunningTessaroVersion = 0x0F000200;
    rec::AddMeasureNumberRegion(*doc, true, 1, 4, 1, "", "");
    rec::AddMeasureNumberRegion(*doc, true, 3, 8, 1, "A", "b");
    rec::AddMeasureNumberRegion(*doc, true, 10, 12, 100, "", "'");
    tc::TCMeasureNumberRegions regions;
    for (uint16_t item = 1; item <= 3; ++item) {
        auto* r = new TCMeasureNumberRegion(tc::FRAMEWORK_VERSION);
        ASSERT_TRUE(r->Load(item));
        regions.Add(r);
    }
    const struct {
        int measure;
        int index;
        // The expected texts follow prefix + (measure + start number − 1) + suffix. For example,
        // measure 11 in the region starting at 10 with number 100 gives 11 + 100 − 1 = 110, then
        // "'".
        const char* text;
    } cases[] = {{1, 0, "1"}, {4, 0, "4"}, {5, 1, "A5b"}, {8, 1, "A8b"}, {11, 2, "110'"}, {9, -1, "untouched"}};
    for (const auto& c : cases) {
        char buffer[tc::TCMeasureNumberRegions::kMaxNumberText];
        std::strcpy(buffer, "untouched");
        EXPECT_EQ(regions.CalcMeasureNumber(c.measure, buffer), c.index) << c.measure;
        EXPECT_STREQ(buffer, c.text) << c.measure;
    }
    // A small buffer is cut, never overrun.
    char small[4] = {'x', 'x', 'x', 'x'};
    // A size of 3 fits two characters and the terminator, so "A5b" is cut to "A5" while the region
    // index is still 1.
    EXPECT_EQ(regions.CalcMeasureNumber(5, small, 3), 1);
    EXPECT_STREQ(small, "A5");
}

// The prefix and suffix bytes are filled with 'p' to the record's end, with no terminator. The
// getters must stop at their field widths of 24 and 30, and the assembled text must hold both plus
// the one-digit number.
TEST_F(DocumentTest, TextsWithoutTerminatorStopAtTheirField) {
    tc::_RunningTessaroVersion = 0x0F000200;
    const int16_t item = rec::AddMeasureNumberRegion(*doc, true, 1, 2, 1, "", "");
    tessaro::RecordBytes bytes = *store().Find(rec::kMeasureNumberRegion, tessaro::MakeRecordId(item));
    // In the 196-byte layout the prefix starts at byte 142, so 54 bytes cover both text fields.
    std::memset(bytes.data() + 142, 'p', 196 - 142);  // prefix and suffix fill the record to its end
    store().Put(rec::kMeasureNumberRegion, tessaro::MakeRecordId(item), bytes);

    auto* region = new TCMeasureNumberRegion(tc::FRAMEWORK_VERSION);
    ASSERT_TRUE(region->Load(static_cast<uint16_t>(item)));
    EXPECT_EQ(std::strlen(region->GetPrefix()), 24u);
    EXPECT_EQ(std::strlen(region->GetSuffix()), 30u);
    tc::TCMeasureNumberRegions regions;
    regions.Add(region);
    char buffer[tc::TCMeasureNumberRegions::kMaxNumberText];
    EXPECT_EQ(regions.CalcMeasureNumber(2, buffer), 0);
    // The 24 + 1 + 30 = 55 characters arrive whole, so kMaxNumberText holds at least 56 bytes.
    EXPECT_EQ(std::strlen(buffer), 24u + 1u + 30u);
}

}  // namespace
}  // namespace document_test
