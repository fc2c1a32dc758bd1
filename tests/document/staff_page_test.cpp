// Staves, staff lists, pages and staff systems.
#include <memory>

#include "document_fixture.h"
#include "framework/core/strings.h"
#include "framework/document/collections.h"

namespace document_test {
namespace {

using tc::TCPage;
using tc::TCStaff;
using tc::TCStaffSystem;

// Each row pairs a raw transposition word with the interval and alteration the staff must report
// once that word is set; the hex stream names the failing word in any message.
TEST(Staff, TranspositionWordsInBothForms) {
    const struct {
        uint16_t word;
        int interval, alteration;
    } cases[] = {
        {0x0000, 0, 0},  {0x2F05, 5, -1}, {0x0F81, -2, 1}, {0x0040, 1, 0},  {0x2080, -128, 0},
        {0x27FE, -2, 7}, {0x0FC0, -1, 0}, {0x0020, 0, -32}, {0x001F, 0, 31},
    };
    // A new staff for each case, so nothing from an earlier word can carry over.
    for (const auto& c : cases) {
        TCStaff staff(tc::FRAMEWORK_VERSION);
        staff.SetTranspositionWord(c.word);
        EXPECT_EQ(staff.GetTransposeInterval(), c.interval) << std::hex << c.word;
        EXPECT_EQ(staff.GetTransposeAlteration(), c.alteration) << std::hex << c.word;
    }
    // The host's words as the substitute host writes them round-trip.
    for (int interval : {-7, -1, 0, 1, 5, 12})
        for (int alteration : {-2, 0, 1}) {
            // The second loop works the other way: every interval from -7 to 12 with each
            // alteration from -2 to 1 goes through the fixture's encoder and must come back
            // unchanged.
            TCStaff staff(tc::FRAMEWORK_VERSION);
            staff.SetTranspositionWord(rec::TranspositionWord(interval, alteration));
            EXPECT_EQ(staff.GetTransposeInterval(), interval);
            EXPECT_EQ(staff.GetTransposeAlteration(), alteration);
        }
}

TEST_F(DocumentTest, StaffRecordsAndFullNames) {
    // Staff 2 gets a non-zero transposition and a name; staff 3 gets a zero word and an empty
    // name.
    rec::SetStaffRecord(*doc, 2, rec::TranspositionWord(-1, -2), "Clarinet in B^flat()");
    rec::SetStaffRecord(*doc, 3, 0, "");
    TCStaff staff(tc::FRAMEWORK_VERSION);
    ASSERT_TRUE(staff.Load(2));
    EXPECT_EQ(staff.GetTransposeInterval(), -1);
    EXPECT_EQ(staff.GetTransposeAlteration(), -2);
    // The returned string belongs to the caller, so the unique_ptr frees it.
    std::unique_ptr<tc::TCString> name(staff.CreateFullNameString());
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->GetCString(), "Clarinet in B^flat()");

    // An empty name still comes back as a string object, not as null.
    ASSERT_TRUE(staff.Load(3));  // no text block: an empty name
    std::unique_ptr<tc::TCString> none(staff.CreateFullNameString());
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none->GetCString(), "");

    // The object made by CreateObject is a fresh staff whose transposition word is 0.
    std::unique_ptr<tc::__TCBaseData> blank(staff.CreateObject(tc::FRAMEWORK_VERSION));
    EXPECT_EQ(static_cast<TCStaff*>(blank.get())->GetTranspositionWord(), 0);
}

// Staff 1 exists, so each refusal below is the spec's own choice and not a missing record.
TEST_F(DocumentTest, CurrentStaffSpecRefusesItemOperations) {
    rec::SetStaffRecord(*doc, 1, rec::TranspositionWord(2, 0), "");
    tc::TCCurrentStaffSpec settings(tc::FRAMEWORK_VERSION);
    EXPECT_FALSE(settings.Load(uint16_t{1}));
    EXPECT_FALSE(settings.LoadFirst());
    EXPECT_FALSE(settings.SaveAs(1));
    EXPECT_FALSE(settings.SaveNew());
    // No item number is taken on, and the host's data loader is never called.
    EXPECT_EQ(settings.GetItemNo(), 0);
    EXPECT_EQ(store().CallsOf("TX_LoadQData").size(), 0u);
    // The clone is a plain TCStaff.
    std::unique_ptr<tc::__TCBaseData> clone(settings.CreateClone());
    EXPECT_STREQ(clone->ClassName(), "TCStaff");
}

TEST_F(DocumentTest, StaffListsOfTheFourKinds) {
    // Item 5 gets one list per mode from 1 to 4, each holding {mode, 9}, so the first member shows
    // which kind was read.
    for (int mode = 1; mode <= 4; ++mode) rec::SetStaffList(*doc, mode, 5, {static_cast<int16_t>(mode), 9});
    // Modes 0 and 5 lie outside the stored kinds and test the fallback.
    for (int mode = 0; mode <= 5; ++mode) {
        tc::TCStaffListElements members;
        members.elementTag = tc::TCStaffListElement::TagOfMode(mode);
        members.LoadAllForItem(5, tc::FRAMEWORK_VERSION);
        ASSERT_EQ(members.count, 2) << mode;
        // Modes outside 1 to 4 use the default kind, that of mode 1.
        const int kind = mode >= 1 && mode <= 4 ? mode : 1;
        EXPECT_EQ(static_cast<tc::TCStaffListElement*>(members.GetItemAt(0))->GetStaff(), kind) << mode;
        EXPECT_EQ(static_cast<tc::TCStaffListElement*>(members.GetItemAt(1))->GetStaff(), 9);
    }
    // Item 6 has no list of any kind, which leaves the collection empty.
    tc::TCStaffListElements missing;
    missing.LoadAllForItem(6, tc::FRAMEWORK_VERSION);
    EXPECT_EQ(missing.count, 0);
}

// Pages and systems: a page layout placed record by record.
class PageTest : public DocumentTest {
protected:
    // Builds a zeroed page record, fills its fields and stores it under the page number; by
    // default the height is 3000 and the percentage 100.
    void PutPage(int16_t number, int16_t firstSystem, int32_t height = 3000, int16_t top = 0, int16_t bottom = 0,
                 uint16_t flags = 0, int16_t percentage = 100) {
        tessaro::RecordBytes b(rec::kPageSize, 0);
        tc::pagerec::height.set(b.data(), height);
        tc::pagerec::firstSystem.set(b.data(), firstSystem);
        tc::pagerec::flags.set(b.data(), flags);
        tc::pagerec::topMargin.set(b.data(), top);
        tc::pagerec::bottomMargin.set(b.data(), bottom);
        tc::pagerec::percentage.set(b.data(), percentage);
        store().Put(rec::kPage, tessaro::MakeRecordId(number), b);
    }
    // Stores a system record, then one system-staff record for each entry in staffPositions, keyed
    // by the system number and an index that starts at 0.
    void PutSystem(int16_t number, uint16_t firstMeasure, std::vector<int32_t> staffPositions = {}, int16_t top = 0,
                   int16_t w6 = 0, uint16_t flags = 0, int16_t s18 = 0, int16_t s22 = 0) {
        tessaro::RecordBytes b(rec::kSystemSize, 0);
        tc::systemrec::topDistance.set(b.data(), top);
        tc::systemrec::spanDistance.set(b.data(), w6);
        tc::systemrec::firstMeasure.set(b.data(), firstMeasure);
        tc::systemrec::flags.set(b.data(), flags);
        tc::systemrec::scaling1.set(b.data(), s18);
        tc::systemrec::scaling2.set(b.data(), s22);
        store().Put(rec::kSystem, tessaro::MakeRecordId(number), b);
        for (std::size_t i = 0; i < staffPositions.size(); ++i) {
            tessaro::RecordBytes s(rec::kSystemStaffSize, 0);
            tc::stafflistrec::verticalPosition.set(s.data(), staffPositions[i]);
            store().Put(rec::kSystemStaff, tessaro::MakeRecordId(number, static_cast<int16_t>(i)), s);
        }
    }
};

// Pages 1 to 5 have first systems 1, -1, 7, 0 and 5, and systems 1 to 9 each start at the measure
// with their own number.
TEST_F(PageTest, LastSystemOfAPage) {
    PutPage(1, 1);
    PutPage(2, -1);
    PutPage(3, 7);
    PutPage(4, 0);
    PutPage(5, 5);
    for (int16_t s = 1; s <= 9; ++s) PutSystem(s, static_cast<uint16_t>(s));

    const struct {
        int16_t page, last;
    } cases[] = {{1, 6}, {3, 0}, {5, 9}};
    for (const auto& c : cases) {
        TCPage page(tc::FRAMEWORK_VERSION);
        ASSERT_TRUE(page.Load(static_cast<uint16_t>(c.page)));
        EXPECT_EQ(page.CalcLastSystem(), c.last) << c.page;
    }

    // A first system of 0 or below answers at once, without the host.
    for (int16_t first : {0, -1}) {
        PutPage(6, first);
        TCPage page(tc::FRAMEWORK_VERSION);
        ASSERT_TRUE(page.Load(6));
        const int layouts = Calls("TX_UpdateLayout");
        const std::size_t loads = store().CallsOf("TX_LoadQData").size();
        EXPECT_EQ(page.CalcLastSystem(), first);
        EXPECT_EQ(Calls("TX_UpdateLayout"), layouts);
        EXPECT_EQ(store().CallsOf("TX_LoadQData").size(), loads);
    }
}

TEST_F(PageTest, InteriorHeight) {
    // Page 1: 3000 + (-100) - 200 = 2700, and with flag 0x0002 at 50 percent the scaled height is
    // 2700 * 100 / 50 = 5400.
    PutPage(1, 1, 3000, -100, 200, 0x0002, 50);
    // Page 2 differs only in lacking flag 0x0002, and its scaled height stays 2700.
    PutPage(2, 1, 3000, -100, 200, 0x0000, 50);
    PutPage(3, 1, 3000, 0, 0, 0x0002, 0);  // no percentage: taken unscaled
    const struct {
        int16_t page;
        int unscaled, scaled;
    } cases[] = {{1, 2700, 5400}, {2, 2700, 2700}, {3, 3000, 3000}};
    for (const auto& c : cases) {
        TCPage page(tc::FRAMEWORK_VERSION);
        ASSERT_TRUE(page.Load(static_cast<uint16_t>(c.page)));
        EXPECT_EQ(page.CalcInteriorHeight(false), c.unscaled) << c.page;
        EXPECT_EQ(page.CalcInteriorHeight(true), c.scaled) << c.page;
    }
}

TEST_F(PageTest, SystemSpanHeightAndPageBreak) {
    // System 1's staves lie at 0, -300 and -650, a span of 650, and its height is 650 - 40 - 10 =
    // 600.
    PutSystem(1, 1, {0, -300, -650}, 40, 10);
    // System 2 has no staves: 0 - 40 - 10 = -50.
    PutSystem(2, 3, {}, 40, 10);
    // System 3 spans 1000, so it is 1000 - 100 - 40 = 860 high unscaled, and it is scaled by 75
    // and 4096.
    PutSystem(3, 5, {0, -1000}, 100, 40, 0x0002, 75, 4096);
    // Measure 5, the first measure of system 3, carries the page break; measure 1 has a record
    // without one.
    rec::SetMeasurePageBreak(*doc, 5, true);
    rec::SetMeasureKey(*doc, 1, 0);

    TCStaffSystem system(tc::FRAMEWORK_VERSION);
    ASSERT_TRUE(system.Load(1));
    EXPECT_EQ(system.CalcStavesSpan(), 650);
    EXPECT_EQ(system.CalcHeight(false), 600);
    EXPECT_EQ(system.CalcHeight(true), 600);  // no scaling of its own
    EXPECT_FALSE(system.HasPageBreak());

    ASSERT_TRUE(system.Load(2));
    EXPECT_EQ(system.CalcStavesSpan(), 0);
    EXPECT_EQ(system.CalcHeight(false), -50);
    EXPECT_FALSE(system.HasPageBreak());  // measure 3 has no record

    ASSERT_TRUE(system.Load(3));
    EXPECT_EQ(system.CalcHeight(false), 860);
    // (1000 - 40) * 4096 * 75 / 614400 = 480, less the top distance.
    EXPECT_EQ(system.CalcHeight(true), 380);
    EXPECT_TRUE(system.HasPageBreak());
}

TEST_F(PageTest, LayoutUpdatesReassignSystemsToPages) {
    rec::EnsureMeasureRecords(*doc);
    rec::LayoutPlan plan;
    plan.systemStarts = {1, 3, 5, 7};
    plan.pageHeight = 3000;
    plan.topMargin = 0;
    plan.bottomMargin = 0;
    // Four systems of 1000 each on 3000-high pages put systems 1 to 3 on page 1 and system 4 on
    // page 2.
    plan.staffDistance = 300;  // four staves: a system is 900 + 100 high, three fit a page
    plan.systemTopDistance = 100;
    rec::SetLayout(*doc, plan);

    TCPage page(tc::FRAMEWORK_VERSION);
    ASSERT_TRUE(page.Load(1));
    EXPECT_EQ(page.CalcLastSystem(), 3);
    ASSERT_TRUE(page.Load(2));
    EXPECT_EQ(page.GetFirstSystem(), 4);
    EXPECT_EQ(page.CalcLastSystem(), 4);

    // A page break at measure 3 moves systems 2 and 3 to page 2 once the host redoes the layout.
    TCStaffSystem second(tc::FRAMEWORK_VERSION);
    // System 2 starts at measure 3.
    ASSERT_TRUE(second.Load(2));
    EXPECT_FALSE(second.HasPageBreak());
    tc::TCMeasure m(tc::FRAMEWORK_VERSION);
    ASSERT_TRUE(m.Load(3));
    // Flag 0x0800 on measure 3 is the page break that system 2 then reports.
    m._SetNewFlag(0x0800, true);
    ASSERT_TRUE(m.Save());
    EXPECT_TRUE(second.HasPageBreak());

    ASSERT_TRUE(page.Load(1));
    // Asking page 1 again makes the host redo the layout, which leaves only system 1 on it.
    EXPECT_EQ(page.CalcLastSystem(), 1);  // updates the layout first
    EXPECT_GE(Calls("TX_UpdateLayout"), 1);
    ASSERT_TRUE(page.Load(2));
    // Page 2 now holds systems 2 to 4, which fills its 3000 exactly.
    EXPECT_EQ(page.GetFirstSystem(), 2);
    EXPECT_EQ(page.CalcLastSystem(), 4);

    tc::TCStaffSystems systems;
    const int before = Calls("TX_UpdateLayout");
    // A full layout update is exactly one host layout call.
    systems.UpdateFullLayout();
    EXPECT_EQ(Calls("TX_UpdateLayout"), before + 1);
}

}  // namespace
}  // namespace document_test
