// Expressions, their text definitions, the expressions of a cell and the
// region browsers over expressions and MIDI expressions.
#include <memory>
#include <vector>

#include "document_fixture.h"
#include "framework/core/strings.h"
#include "framework/document/collections.h"
#include "framework/document/expression_browsers.h"
#include "framework/music/cell.h"
#include "framework/music/region.h"

namespace document_test {
namespace {

using tc::TCExpression;

// Notes the position of each expression it is handed; stops at `stopAt`.
class Positions : public tc::TCIteratorHandler {
public:
    // The default -1 never equals a count, so the walk runs to the end. Otherwise Iterate returns
    // false on the stopAt-th element seen.
    explicit Positions(int stopAt = -1) : stopAt(stopAt) {}
    bool Iterate(tc::__TCBase* element) override {
        if (auto* e = dynamic_cast<TCExpression*>(element)) seen.push_back(e->GetPosition());
        if (auto* m = dynamic_cast<tc::TCMidiExpression*>(element)) seen.push_back(m->GetPosition());
        return static_cast<int>(seen.size()) != stopAt;
    }
    int stopAt;
    std::vector<int32_t> seen;
};

// Slots bound the staves, and measure and position bound the range at each end.
tc::QREGION Region(int16_t firstSlot, int16_t lastSlot, int16_t firstMeasure, int32_t startPos, int16_t lastMeasure,
                   int32_t endPos) {
    tc::QREGION r{};
    tc::qregion::startSlot.set(r.bytes, firstSlot);
    tc::qregion::endSlot.set(r.bytes, lastSlot);
    tc::qregion::startMeasure.set(r.bytes, firstMeasure);
    tc::qregion::endMeasure.set(r.bytes, lastMeasure);
    tc::qregion::startPos.set(r.bytes, startPos);
    tc::qregion::endPos.set(r.bytes, endPos);
    return r;
}

// Expression `plain` has no staff list; `listed` has list 2. Each case pairs a staff and mode with
// the expected visibility.
TEST_F(DocumentTest, VisibilityOnStavesThroughStaffLists) {
    rec::SetStaffList(*doc, 1, 2, {4, 6});
    rec::SetStaffList(*doc, 3, 2, {5});
    rec::AddExpression(*doc, 1, {3, 0, "f", false, 0});
    rec::AddExpression(*doc, 1, {3, 0, "p", false, 2});
    TCExpression plain(tc::FRAMEWORK_VERSION), listed(tc::FRAMEWORK_VERSION);
    ASSERT_TRUE(plain.Load(1, 0));
    ASSERT_TRUE(listed.Load(1, 1));
    const struct {
        TCExpression* expression;
        int16_t staff;
        int mode;
        bool visible;
    } cases[] = {
        {&plain, 3, 0, true}, {&plain, 3, 4, true}, {&plain, 4, 1, false},
        {&listed, 3, 2, true}, {&listed, 6, 1, true}, {&listed, 4, 1, true}, {&listed, 6, 0, false},
        {&listed, 5, 1, false}, {&listed, 5, 3, true}, {&listed, 6, 2, false}, {&listed, 6, 7, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expression->IsVisibleOnStaff(c.staff, c.mode), c.visible)
            << c.expression->GetStaffList() << " staff " << c.staff << " mode " << c.mode;
    // Without a staff list, or with mode 0, no list is loaded at all.
    const std::size_t loads = store().CallsOf("TX_LoadQData").size();
    // These answers come without loading any staff list.
    EXPECT_FALSE(plain.IsVisibleOnStaff(4, 1));
    EXPECT_FALSE(listed.IsVisibleOnStaff(4, 0));
    EXPECT_EQ(store().CallsOf("TX_LoadQData").size(), loads);
}

TEST_F(DocumentTest, TextDefinitionsLeadToTheText) {
    rec::AddExpression(*doc, 2, {1, 0, "^fontTxt(Times)cresc.", false, 0});
    rec::AddExpression(*doc, 2, {1, 512, "", true, 0});
    TCExpression text(tc::FRAMEWORK_VERSION), shape(tc::FRAMEWORK_VERSION);
    ASSERT_TRUE(text.Load(2, 0));
    ASSERT_TRUE(shape.Load(2, 1));

    // The shape expression has no text definition to return.
    EXPECT_EQ(shape.CreateTextExpressionDef(), nullptr);
    std::unique_ptr<tc::TCTextExpressionDef> def(text.CreateTextExpressionDef());
    ASSERT_NE(def, nullptr);
    EXPECT_GT(def->loadedSize, 0);
    std::unique_ptr<tc::TCString> string(def->CreateTextString());
    ASSERT_NE(string, nullptr);
    EXPECT_STREQ(string->GetCString(), "^fontTxt(Times)cresc.");

    // A definition whose text block is missing gives an empty text; a
    // definition that does not exist is still handed to the caller.
    store().Erase(rec::kTextBlock, tessaro::MakeRecordId(static_cast<int16_t>(def->GetTextBlock())));
    std::unique_ptr<tc::TCString> empty(def->CreateTextString());
    EXPECT_STREQ(empty->GetCString(), "");
    tessaro::RecordBytes bytes = *store().Find(rec::kExpression, tessaro::MakeRecordId(2, 0));
    // Overwriting the first byte of the stored expression gives it a definition the store lacks.
    // That definition is still returned, with loadedSize 0 and text block 0.
    bytes[0] = 99;
    store().Put(rec::kExpression, tessaro::MakeRecordId(2, 0), bytes);
    ASSERT_TRUE(text.Load(2, 0));
    std::unique_ptr<tc::TCTextExpressionDef> missing(text.CreateTextExpressionDef());
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->loadedSize, 0);
    EXPECT_EQ(missing->GetTextBlock(), 0);
}

TEST_F(DocumentTest, PositionsSpanBothWords) {
    // The values cross 32767, 65535 and 65536, so both the low and the high word are exercised.
    const int32_t positions[] = {0, 1024, 32767, 32768, 65535, 65536, 100000};
    for (int32_t p : positions) rec::AddExpression(*doc, 4, {1, p, "x", false, 0});
    for (int i = 0; i < 7; ++i) {
        TCExpression e(tc::FRAMEWORK_VERSION);
        ASSERT_TRUE(e.Load(4, static_cast<int16_t>(i)));
        EXPECT_EQ(e.GetPosition(), positions[i]);
    }
    // Low word 0x8000 with high word 1.
    tessaro::RecordBytes bytes(rec::kExpressionSize, 0);
    bytes[2] = 0x00;
    bytes[3] = 0x80;
    // The expected 32768 equals 1 × 65536 plus the low word read as a signed -32768.
    bytes[16] = 1;
    store().Put(rec::kExpression, tessaro::MakeRecordId(5, 0), bytes);
    TCExpression e(tc::FRAMEWORK_VERSION);
    ASSERT_TRUE(e.Load(5, 0));
    EXPECT_EQ(e.GetPosition(), 32768);
}

TEST_F(DocumentTest, CellExpressionsStopAtTheFirstMissingIncident) {
    rec::SetStaffList(*doc, 1, 1, {2});
    rec::AddExpression(*doc, 3, {1, 0, "a", false, 0});
    rec::AddExpression(*doc, 3, {2, 100, "b", false, 0});
    rec::AddExpression(*doc, 3, {1, 200, "c", false, 1});
    rec::AddExpression(*doc, 3, {1, 300, "removed", false, 0});
    rec::AddExpression(*doc, 3, {2, 400, "after the gap", false, 0});
    // Removing incident 3 hides incident 4 ("after the gap") from every cell walk.
    store().Erase(rec::kExpression, tessaro::MakeRecordId(3, 3));

    const struct {
        int16_t staff;
        int mode;
        std::vector<int32_t> positions;
    } cases[] = {{1, 0, {0, 200}}, {2, 0, {100}}, {2, 1, {100, 200}}, {3, 1, {}}};
    for (const auto& c : cases) {
        tc::TCCell cell(3, c.staff);
        tc::TCExpressions expressions;
        expressions.LoadAllInCell(&cell, c.mode, tc::FRAMEWORK_VERSION);
        std::vector<int32_t> got;
        for (int i = 0; i < expressions.count; ++i)
            got.push_back(static_cast<TCExpression*>(expressions.GetItemAt(i))->GetPosition());
        EXPECT_EQ(got, c.positions) << c.staff << " " << c.mode;
    }
}

TEST_F(DocumentTest, ExpressionBrowserWalksTheRegionCellByCell) {
    rec::AddExpression(*doc, 1, {1, 0, "a", false, 0});
    rec::AddExpression(*doc, 1, {2, 1024, "b", false, 0});
    rec::AddExpression(*doc, 2, {1, 2048, "c", false, 0});
    rec::AddExpression(*doc, 2, {1, 3072, "d", false, 0});
    rec::AddExpression(*doc, 3, {2, 512, "e", false, 0});
    rec::AddExpression(*doc, 3, {4, 0, "outside the staves", false, 0});

    // Staves 1 and 2, from measure 1 at 1024 to measure 3 at 512.
    tc::QREGION record = Region(1, 2, 1, 1024, 3, 512);
    tc::TCMusicRegion region(&record);
    tc::TCBrowserExpressions browser;
    Positions all;
    // The returned number counts cells visited, not expressions handed out.
    EXPECT_EQ(browser.ForEachInRegion(&all, &region), 6);  // every cell of 3 measures x 2 staves
    EXPECT_EQ(all.seen, (std::vector<int32_t>{1024, 2048, 3072, 512}));

    // Stopped on the first expression of a cell: the whole walk ends there.
    Positions first(1);
    EXPECT_EQ(browser.ForEachInRegion(&first, &region), 1);
    EXPECT_EQ(first.seen, (std::vector<int32_t>{1024}));
    // FindFirst finds nothing here.
    EXPECT_EQ(browser.FindFirst(&all), nullptr);
    EXPECT_STREQ(browser.ClassName(), "__TCBrowserBase");
}

TEST_F(DocumentTest, MidiExpressionBrowserHandsOutPositionsInsideTheRegion) {
    rec::AddMidiExpression(*doc, 1, 1, 0);
    rec::AddMidiExpression(*doc, 1, 1, 2048);
    rec::AddMidiExpression(*doc, 2, 1, 3000);
    rec::AddMidiExpression(*doc, 2, 2, 10);
    rec::AddMidiExpression(*doc, 1, 2, 4000);

    tc::QREGION record = Region(1, 2, 1, 1024, 2, 1000);
    tc::TCMusicRegion region(&record);
    tc::TCBrowserMidiExpressions browser;
    Positions all;
    EXPECT_EQ(browser.ForEachInRegion(&all, &region), 4);
    // Positions 0 and 4000 fall outside the region's bounds.
    EXPECT_EQ(all.seen, (std::vector<int32_t>{2048, 3000, 10}));

    Positions first(1);
    // This stopped walk reports 0, while the expression browser's stopped walk reported 1.
    EXPECT_EQ(browser.ForEachInRegion(&first, &region), 0);
    EXPECT_EQ(first.seen, (std::vector<int32_t>{2048}));

    // A freshly created object has no owner cell and position 0.
    std::unique_ptr<tc::__TCBaseData> blank(tc::TCMidiExpression(tc::FRAMEWORK_VERSION).CreateObject(tc::FRAMEWORK_VERSION));
    EXPECT_EQ(static_cast<tc::TCMidiExpression*>(blank.get())->ownerCell, nullptr);
    EXPECT_EQ(static_cast<tc::TCMidiExpression*>(blank.get())->GetPosition(), 0);
}

}  // namespace
}  // namespace document_test
