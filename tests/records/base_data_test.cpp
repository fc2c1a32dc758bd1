// Data records: the class tree, and load, save, clone, clear, delete and
// LoadNext against the substitute host's store.
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "framework/framework.h"
#include "host/binding.h"
#include "host/host_calls.h"
#include "records_fixture.h"

namespace {

using records_test::HostTest;
using tc::FRAMEWORK_VERSION;
using tc::Tag;
using tessaro::MakeRecordId;

// The tests use HostTest's Place, store(), LastCall and doc against the substitute host.
class DataRecords : public HostTest {};

// What LoadFirst must do for a class: load item 1, load index 0, or return false without calling
// the host at all.
enum class First { Item1, Index0, FalseWithoutHost };

// One class under test: a factory, the expected class name, tag, size and dynamic flag, the
// LoadFirst behaviour, and the class name its clone must report.
struct ClassRow {
    std::function<tc::__TCBaseData*()> make;
    const char* name;
    uint32_t tag;
    int32_t size;  // for dynamic classes: the size the host holds
    bool dynamic;
    First first;
    const char* cloneName;  // null: cannot be cloned
};

// Returns a factory, so each row can build a fresh object after the host is reset.
template <class T>
std::function<tc::__TCBaseData*()> Make() {
    return [] { return new T(FRAMEWORK_VERSION); };
}

// For each class, a fresh object must start with no block and no loaded size. The test places item
// 0 filled with 0x21 and item 1 filled with 0x22, so the first loaded byte shows which record
// LoadFirst took.
TEST_F(DataRecords, ClassTree) {
    const ClassRow rows[] = {
        {Make<tc::TCMeasure>(), "TCMeasure", 0x534F4D53, 26, false, First::Item1, "TCMeasure"},
        {Make<tc::TCStaff>(), "TCStaff", 0x534F4953, 114, false, First::Item1, "TCStaff"},
        {Make<tc::TCCurrentStaffSpec>(), "TCCurrentStaffSpec", 0x534F5343, 114, false, First::FalseWithoutHost, "TCStaff"},
        {Make<tc::TCPage>(), "TCPage", 0x534F5053, 22, false, First::Item1, "TCPage"},
        {Make<tc::TCStaffSystem>(), "TCStaffSystem", 0x534F5353, 28, false, First::Item1, "TCStaffSystem"},
        {Make<tc::TCTextBlock>(), "TCTextBlock", 0x534F5458, 26, false, First::Item1, "TCTextBlock"},
        {Make<tc::TCTextExpressionDef>(), "TCTextExpressionDef", 0x534F4454, 37, true, First::Item1, "TCTextExpressionDef"},
        {Make<tc::TCArticulationDef>(), "TCArticulationDef", 0x4F044958, 48, false, First::Item1, "TCArticulationDef"},
        {Make<tc::TCExpression>(), "TCExpression", 0x534F4459, 24, false, First::FalseWithoutHost, "TCExpression"},
        {Make<tc::TCStaffListInci>(), "TCStaffListInci", 0x534F4975, 24, false, First::FalseWithoutHost, "TCStaffListInci"},
        {Make<tc::TCStaffListElement>(), "TCStaffListElement", 0x6F744443, 2, false, First::FalseWithoutHost, "TCStaffListElement"},
        {Make<tc::TCClefDef>(), "TCClefDef", 0x67626366, 18, false, First::Index0, "TCClefDef"},
        {Make<tc::TCKeySignature>(), "TCKeySignature", 0, 2, false, First::FalseWithoutHost, "TCKeySignature"},
        {Make<tc::TCRawText>(), "TCRawText", 0x7478626C, 19, true, First::FalseWithoutHost, nullptr},
        // Details without an owner entry or cell have no first record.
        {Make<tc::TCArticulation>(), "TCArticulation", 0x6564494D, 10, false, First::FalseWithoutHost, "TCArticulation"},
        {Make<tc::TCTuplet>(), "TCTuplet", 0x45035450, 30, false, First::FalseWithoutHost, "TCTuplet"},
        {Make<tc::TCMidiExpression>(), "TCMidiExpression", 0x64744D45, 10, false, First::FalseWithoutHost, "TCMidiExpression"},
    };
    for (const ClassRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Resetting the host per row empties the store and the call log, so the per-row empty-call
        // checks hold.
        tessaro::Host().Reset();
        doc = &tessaro::Host().NewDocument("tree.tes");
        std::unique_ptr<tc::__TCBaseData> object(row.make());
        EXPECT_STREQ(object->ClassName(), row.name);
        EXPECT_EQ(object->Tag(), row.tag);
        EXPECT_EQ(object->IsDynamicSize(), row.dynamic);
        EXPECT_EQ(object->version, FRAMEWORK_VERSION);
        EXPECT_EQ(object->loadedSize, 0);
        EXPECT_EQ(object->dataBlock, nullptr);
        if (!row.dynamic) {
            EXPECT_EQ(object->DataSize(), row.size);
        }
        // Constructing an object must not call the host.
        EXPECT_TRUE(store().calls.empty());

        // For dynamic classes, row.size is the record size placed here, and the host reports it
        // back on load.
        Place(row.tag, 0, 0, static_cast<std::size_t>(row.size), 0x21);
        Place(row.tag, 1, 0, static_cast<std::size_t>(row.size), 0x22);
        const bool loaded = object->LoadFirst();
        switch (row.first) {
            case First::Item1:
            case First::Index0: {
                EXPECT_TRUE(loaded);
                const auto& call = LastCall("TX_LoadQData");
                EXPECT_EQ(tc::recordid::item.get(call.id.data()), row.first == First::Item1 ? 1 : 0);
                EXPECT_EQ(object->loadedSize, row.size);
                // Item 1 was filled with 0x22 and index 0 with 0x21.
                EXPECT_EQ(object->dataBlock[0], row.first == First::Item1 ? 0x22 : 0x21);
                break;
            }
            case First::FalseWithoutHost:
                EXPECT_FALSE(loaded);
                // Even with both records placed, these classes must not reach the host from
                // LoadFirst.
                EXPECT_TRUE(store().calls.empty());
                break;
        }

        // Clone classes can differ from the source: TCCurrentStaffSpec clones into a TCStaff, and
        // TCRawText yields null.
        std::unique_ptr<tc::__TCBaseData> clone(object->CreateClone());
        if (row.cloneName == nullptr) {
            EXPECT_EQ(clone, nullptr);
        } else {
            ASSERT_NE(clone, nullptr);
            EXPECT_STREQ(clone->ClassName(), row.cloneName);
        }
    }
}

// A family that reports its base's name.
struct InciProbe : tc::__TCInciOther {
    using tc::__TCInciOther::__TCInciOther;
    // The probe supplies the members it needs, with its own one-byte storage, but does not
    // override ClassName.
    uint32_t Tag() override { return 1; }
    int32_t DataSize() override { return 1; }
    void* Allocate() override { return byte; }
    tc::__TCBaseData* CreateObject(uint32_t v) override { return new InciProbe(v); }
    unsigned char byte[1] = {};
};

TEST_F(DataRecords, IncidentFamilyReportsItsBasesName) {
    // ClassName is inherited from __TCInciOther, and it must report "__TCOther".
    EXPECT_STREQ(InciProbe(FRAMEWORK_VERSION).ClassName(), "__TCOther");
}

// Setting customTag changes Tag() for TCStaffListElement and TCRawText, while TCMeasure keeps
// returning SMOS.
TEST_F(DataRecords, CustomTagReplacesTheDefaultTagWhereHonoured) {
    tc::TCStaffListElement element(FRAMEWORK_VERSION);
    tc::TCRawText text(FRAMEWORK_VERSION);
    tc::TCMeasure measure(FRAMEWORK_VERSION);
    EXPECT_EQ(element.Tag(), Tag("CDto"));
    EXPECT_EQ(text.Tag(), Tag("lbxt"));
    element.customTag = text.customTag = measure.customTag = 0x12345678;
    EXPECT_EQ(element.Tag(), 0x12345678u);
    EXPECT_EQ(text.Tag(), 0x12345678u);
    EXPECT_EQ(measure.Tag(), Tag("SMOS"));
}

// DataSize depends on the global tc::_RunningTessaroVersion: it is 88 below 0x0F000000 and 196
// from it on. The stored record holds 300 bytes, so the load size comes from the layout, not from
// the record.
TEST_F(DataRecords, MeasureNumberRegionLayoutFollowsTheRunningHostVersion) {
    const uint32_t saved = tc::_RunningTessaroVersion;
    for (auto [running, size] : {std::pair{0x0EFFFFFFu, 88}, std::pair{0x0F000000u, 196}}) {
        tc::_RunningTessaroVersion = running;
        tc::TCMeasureNumberRegion region(FRAMEWORK_VERSION);
        EXPECT_EQ(region.DataSize(), size);
        Place(Tag("NMOS"), 1, 0, 300, 0x31);
        ASSERT_TRUE(region.LoadFirst());
        EXPECT_EQ(region.loadedSize, size);
        // The size requested from the host is the layout size, not the 300 bytes stored.
        EXPECT_EQ(LastCall("TX_LoadQData").size, size);
        std::unique_ptr<tc::__TCBaseData> clone(region.CreateClone());
        EXPECT_EQ(clone->loadedSize, size);
        EXPECT_EQ(std::memcmp(clone->dataBlock, region.dataBlock, static_cast<std::size_t>(size)), 0);
    }

    // A version announced after the first load keeps the layout that holds the record.
    tc::_RunningTessaroVersion = 0x0E000000;
    // The first load happens at the older version, and a later version change must not change the
    // size of reloads.
    tc::TCMeasureNumberRegion region(FRAMEWORK_VERSION);
    ASSERT_TRUE(region.LoadFirst());
    tc::_RunningTessaroVersion = 0x0F000000;
    ASSERT_TRUE(region.LoadFirst());
    EXPECT_EQ(region.loadedSize, 88);
    // Restores the global that every measure number region reads.
    tc::_RunningTessaroVersion = saved;
}

// Save and SaveNew are refused without calling the host until a load succeeds. A later failed
// load, here of an unplaced item 2, puts the object back into that refused state.
TEST_F(DataRecords, SaveIsRefusedUntilSomethingIsLoaded) {
    tc::TCMeasure measure(FRAMEWORK_VERSION);
    EXPECT_FALSE(measure.Save());
    EXPECT_FALSE(measure.SaveNew());
    EXPECT_TRUE(store().calls.empty());

    Place(Tag("SMOS"), 1, 0, 26);
    ASSERT_TRUE(measure.Load(1));
    unsigned char* block = measure.dataBlock;
    EXPECT_FALSE(measure.Load(2));  // a failed load forgets the loaded size, keeps the block
    EXPECT_EQ(measure.loadedSize, 0);
    EXPECT_EQ(measure.dataBlock, block);
    // Call count taken before Save, to prove that Save made no host call.
    const auto calls = store().calls.size();
    EXPECT_FALSE(measure.Save());
    EXPECT_EQ(store().calls.size(), calls);
}

// The record holds 66 bytes, fewer than the class's 114. loadedSize reports 66, yet the save
// writes 114 bytes and the stored record grows to that size.
TEST_F(DataRecords, ShortRecordKeepsItsLoadedSizeButSavesTheClassSize) {
    Place(Tag("SIOS"), 4, 0, 66, 0x44);
    tc::TCStaff staff(FRAMEWORK_VERSION);
    ASSERT_TRUE(staff.Load(4));
    EXPECT_EQ(staff.loadedSize, 66);
    ASSERT_TRUE(staff.Save());
    EXPECT_EQ(LastCall("TX_SaveQData").size, 114);
    EXPECT_EQ(store().Find(Tag("SIOS"), MakeRecordId(4))->size(), 114u);
}

// SaveAs(4) saves under item 4 with incident 0, even though incident 9 was set. SaveNew asks the
// host to create with item -1 and adopts the number returned, 8 here with 1, 4 and 7 taken, and
// writes the bytes loaded from item 1.
TEST_F(DataRecords, SaveAsClearsTheIncidentWordAndSaveNewTakesTheHostsNumber) {
    Place(Tag("SMOS"), 1, 0, 26, 0x01);
    Place(Tag("SMOS"), 7, 0, 26, 0x07);
    tc::TCMeasure measure(FRAMEWORK_VERSION);
    ASSERT_TRUE(measure.Load(1));
    tc::recordid::incident.set(measure.recordID, 9);
    ASSERT_TRUE(measure.SaveAs(4));
    EXPECT_EQ(LastCall("TX_SaveQData").id, MakeRecordId(4, 0));
    EXPECT_NE(store().Find(Tag("SMOS"), MakeRecordId(4)), nullptr);

    ASSERT_TRUE(measure.SaveNew());
    EXPECT_EQ(measure.GetItemNo(), 8);
    EXPECT_EQ(LastCall("TX_CreateQData").id, MakeRecordId(-1, 0));
    EXPECT_EQ(store().Find(Tag("SMOS"), MakeRecordId(8))->at(0), 0x01);
}

// Items 1, 2 and 5 are visited in that order. When LoadNext fails at the end, the object keeps
// item 5 and its bytes. The last TX_NextQData call passed no buffer and size 0, so the failing
// step wrote nothing into the block.
TEST_F(DataRecords, LoadNextWalksTheTagAndKeepsTheLastRecordAtTheEnd) {
    Place(Tag("SMOS"), 1, 0, 26, 0x01);
    Place(Tag("SMOS"), 2, 0, 26, 0x02);
    Place(Tag("SMOS"), 5, 0, 26, 0x05);
    tc::TCMeasure measure(FRAMEWORK_VERSION);
    ASSERT_TRUE(measure.LoadFirst());
    std::string seen(1, static_cast<char>(measure.dataBlock[0]));
    while (measure.LoadNext()) seen += static_cast<char>(measure.dataBlock[0]);
    EXPECT_EQ(seen, std::string("\x01\x02\x05"));
    EXPECT_EQ(measure.GetItemNo(), 5);
    EXPECT_EQ(measure.loadedSize, 26);
    EXPECT_EQ(measure.dataBlock[0], 0x05);
    const auto& next = LastCall("TX_NextQData");
    EXPECT_FALSE(next.buffer);
    EXPECT_EQ(next.size, 0);
}

TEST_F(DataRecords, ClonesCarryIdentityAndBytesInTheirOwnStorage) {
    // Never loaded: a fixed-size clone still counts its whole size as loaded.
    tc::TCStaff fresh(0x0A000000);
    fresh.customTag = 0x55;
    tc::recordid::item.set(fresh.recordID, 12);
    std::unique_ptr<tc::__TCBaseData> blank(fresh.CreateClone());
    // A never-loaded fixed-size source still gives a clone with loadedSize equal to the class
    // size, 114.
    EXPECT_EQ(blank->loadedSize, 114);
    EXPECT_EQ(blank->version, 0x0A000000u);
    EXPECT_EQ(blank->customTag, 0x55u);
    // The whole eight-byte record identifier is copied.
    EXPECT_EQ(std::memcmp(blank->recordID, fresh.recordID, 8), 0);

    // The current staff settings clone into a plain staff with their bytes and identifier.
    Place(Tag("CSOS"), 3, 2, 114, 0x3C);
    // The record is placed at staff 3, measure 2, and LoadDataBlock loads by the identifier words
    // set on the object.
    tc::TCCurrentStaffSpec current(FRAMEWORK_VERSION);
    tc::recordid::staff.set(current.recordID, 3);
    tc::recordid::measure.set(current.recordID, 2);
    ASSERT_TRUE(current.LoadDataBlock());
    std::unique_ptr<tc::__TCBaseData> currentCopy(current.CreateClone());
    EXPECT_STREQ(currentCopy->ClassName(), "TCStaff");
    EXPECT_EQ(currentCopy->Tag(), Tag("SIOS"));
    EXPECT_EQ(currentCopy->dataBlock[0], 0x3C);
    EXPECT_EQ(std::memcmp(currentCopy->recordID, current.recordID, 8), 0);

    Place(Tag("SIOS"), 3, 0, 114, 0x33);
    tc::TCStaff staff(FRAMEWORK_VERSION);
    ASSERT_TRUE(staff.Load(3));
    std::unique_ptr<tc::__TCBaseData> copy(staff.CreateClone());
    // The copy must own a separate block: a later write to the source's byte 0 leaves the copy's
    // 0x33.
    EXPECT_NE(copy->dataBlock, staff.dataBlock);
    EXPECT_EQ(copy->dataBlock[113], 0x33);
    staff.dataBlock[0] = 0x99;
    EXPECT_EQ(copy->dataBlock[0], 0x33);

    // Dynamic size: a heap copy of the loaded bytes.
    Place(Tag("TDOS"), 1, 0, 37, 0x77);
    tc::TCTextExpressionDef def(FRAMEWORK_VERSION);
    ASSERT_TRUE(def.LoadFirst());
    std::unique_ptr<tc::__TCBaseData> defCopy(def.CreateClone());
    // A dynamic clone takes the source's loaded size, 37, rather than a class size.
    EXPECT_EQ(defCopy->loadedSize, 37);
    EXPECT_NE(defCopy->dataBlock, def.dataBlock);
    EXPECT_EQ(defCopy->dataBlock[36], 0x77);
    // Cloning again into a loaded object replaces its block.
    defCopy->CloneFrom(&def);
    // Cloning again into an object that already has a block must keep the source's size.
    EXPECT_EQ(defCopy->loadedSize, 37);

    // An unloaded dynamic source leaves the target as it was.
    tc::TCTextExpressionDef empty(FRAMEWORK_VERSION);
    // No block and size 0 must carry over from an unloaded dynamic source.
    std::unique_ptr<tc::__TCBaseData> emptyCopy(empty.CreateClone());
    EXPECT_EQ(emptyCopy->dataBlock, nullptr);
    EXPECT_EQ(emptyCopy->loadedSize, 0);
}

// Load(6) must make two host calls without a buffer, which are size queries, and both must use
// FRAMEWORK_VERSION. The call that passes a buffer uses the object's own version 0x08000000.
TEST_F(DataRecords, DynamicRecordAsksTheHostForItsSizeWithTheFrameworkVersion) {
    Place(Tag("lbxt"), 6, 0, 19, 0x66);
    tc::TCRawText text(0x08000000);
    ASSERT_TRUE(text.Load(6));
    EXPECT_EQ(text.loadedSize, 19);
    int sizeQueries = 0;
    for (const auto& call : store().CallsOf("TX_LoadQData")) {
        if (call.buffer) {
            EXPECT_EQ(call.version, 0x08000000u);
        } else {
            ++sizeQueries;
            EXPECT_EQ(call.version, FRAMEWORK_VERSION);
        }
    }
    EXPECT_EQ(sizeQueries, 2);

    // The record grew: the next load takes a fresh block of the new size.
    Place(Tag("lbxt"), 6, 0, 50, 0x67);
    // The record now holds 50 bytes, so the load must take a block of the new size, and its last
    // byte, 49, must be the new fill.
    ASSERT_TRUE(text.Load(6));
    EXPECT_EQ(text.loadedSize, 50);
    EXPECT_EQ(text.dataBlock[49], 0x67);

    // Item 7 was never placed, so the load fails and clears loadedSize, and SaveAs is then
    // refused.
    EXPECT_FALSE(text.Load(7));
    EXPECT_EQ(text.loadedSize, 0);
    EXPECT_FALSE(text.SaveAs(7));
}

// The expression loads item 2, incident 1. ClearData drops the block and the size, but the record
// identifier stays, so DeleteData still removes the stored record. A second delete fails because
// nothing is left.
TEST_F(DataRecords, ClearAndDelete) {
    Place(Tag("YDOS"), 2, 1, 24);
    tc::TCExpression expression(FRAMEWORK_VERSION);
    ASSERT_TRUE(expression.Load(2, 1));
    EXPECT_EQ(LastCall("TX_LoadQData").id, MakeRecordId(2, 1));
    expression.ClearData();
    EXPECT_EQ(expression.dataBlock, nullptr);
    EXPECT_EQ(expression.loadedSize, 0);
    EXPECT_TRUE(expression.DeleteData());
    EXPECT_EQ(store().Find(Tag("YDOS"), MakeRecordId(2, 1)), nullptr);
    EXPECT_FALSE(expression.DeleteData());
}

}  // namespace
