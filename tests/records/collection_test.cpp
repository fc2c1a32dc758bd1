// Collections: growth, positions, ownership, iteration, search, sort, and
// loading from the host through a template element.
#include <memory>
#include <string>
#include <vector>

#include "framework/core/collection_data.h"
#include "framework/framework.h"
#include "records_fixture.h"

namespace {

using records_test::HostTest;
using tc::FRAMEWORK_VERSION;
using tc::Tag;

// An element that counts the live objects of its kind.
struct Item : tc::__TCBase {
    // The constructor and destructor keep `alive` equal to the number of Item objects that exist
    // right now. This lets the tests see whether a collection deleted the elements it held.
    explicit Item(int v) : value(v) { ++alive; }
    ~Item() override { --alive; }
    int value;
    // This counter is shared by every test. The fixture sets it back to zero in SetUp, so a count
    // left over from one test never reaches the next.
    static inline int alive = 0;
};

// The cast is unchecked, so it is only valid for Item elements, and every element these tests
// create is an Item.
int ValueOf(tc::__TCBase* element) { return static_cast<Item*>(element)->value; }

// Lists the contents in index order. An empty slot shows as -1, a value no test stores, so null
// slots stay visible in comparisons.
std::vector<int> Values(const tc::__TCCollection& c) {
    std::vector<int> out;
    for (int i = 0; i < c.GetCount(); ++i) out.push_back(c.GetItemAt(i) ? ValueOf(c.GetItemAt(i)) : -1);
    return out;
}

class Collection : public ::testing::Test {
protected:
    // Resets the counter before each test so that checks such as `alive == 7` or `alive == 0`
    // count only the objects made in that test.
    void SetUp() override { Item::alive = 0; }
};

TEST_F(Collection, GrowsInStepsOfTenAboveTheCountNeeded) {
    tc::__TCCollection c;
    EXPECT_EQ(c.GetCapacity(), 0);
    EXPECT_EQ(c.items, nullptr);
    // Each pair is (count reached, capacity expected). Capacity is the count rounded up to a
    // multiple of ten, so 11 elements give 20 and 20 give 20, not 30. Every slot from the count up
    // to the capacity must read null.
    const std::pair<int, int> steps[] = {{1, 10}, {9, 10}, {10, 10}, {11, 20}, {20, 20}, {21, 30}};
    int added = 0;
    for (auto [count, capacity] : steps) {
        while (added < count) EXPECT_EQ(c.Add(new Item(added++)), added);
        EXPECT_EQ(c.GetCapacity(), capacity) << count;
        for (int i = count; i < capacity; ++i) EXPECT_EQ(c.items[i], nullptr);
    }
    // Requiring index 0 or a negative index asks for nothing beyond what is already held, so the
    // capacity must stay at 30.
    c._RequireElement(0);
    c._RequireElement(-3);
    EXPECT_EQ(c.GetCapacity(), 30);
}

TEST_F(Collection, PositionsAndOwnership) {
    {
        // The inner scope ends the collection's life before the last check, so that check can
        // confirm its destructor deleted the elements.
        tc::__TCCollection c;
        c.Add(new Item(1));
        c.Add(new Item(2));
        auto* last = new Item(3);
        // Inserting at an index equal to the count appends. The result, 3, is the count after the
        // insertion, not the slot index 2.
        EXPECT_EQ(c.InsertItemAt(last, c.GetCount()), 3);
        // An index past the end (count + 5) is still accepted. The element lands at the end
        // without gaps, as the Values check below shows.
        c.InsertItemAt(new Item(4), c.GetCount() + 5);
        // Inserting at index 0 moves every held element up by one, so `last` ends at index 3.
        c.InsertItemAt(new Item(0), 0);
        EXPECT_EQ(Values(c), (std::vector<int>{0, 1, 2, 3, 4}));

        // Reads below 0 or at the count return null instead of failing.
        EXPECT_EQ(c.GetItemAt(-1), nullptr);
        EXPECT_EQ(c.GetItemAt(5), nullptr);
        EXPECT_EQ(c.GetIndexOf(last), 3);
        EXPECT_TRUE(c.ElementExists(last));
        Item stranger(9);
        // `stranger` was never added, and lookups compare pointers, so it is reported as absent.
        EXPECT_EQ(c.GetIndexOf(&stranger), -1);
        EXPECT_FALSE(c.ElementExists(&stranger));

        Item refused(7);  // a position before the first: refused, the element stays the caller's
        // A position just below zero and one far below it both give -1.
        for (int index : {-1, -1000}) EXPECT_EQ(c.InsertItemAt(&refused, index), -1) << index;
        EXPECT_EQ(Values(c), (std::vector<int>{0, 1, 2, 3, 4}));

        // Deleting at -1 or at the count returns false and leaves all five elements in place.
        EXPECT_FALSE(c.DeleteItemAt(-1));
        EXPECT_FALSE(c.DeleteItemAt(c.GetCount()));
        EXPECT_EQ(c.GetCount(), 5);
        // This removes `last` (value 3) without deleting it. The 7 live objects are the five heap
        // Items, `last` included, plus `stranger` and `refused` on the stack.
        EXPECT_TRUE(c.DeleteItemAt(3));
        EXPECT_EQ(Values(c), (std::vector<int>{0, 1, 2, 4}));
        EXPECT_EQ(Item::alive, 7);  // the removed element is the caller's now
        // The test deletes `last` itself because the collection gave it up. Without this the final
        // count would stay at 1.
        delete last;
    }
    // Reaches 0 only once the stack Items have gone out of scope and the collection has deleted
    // the four it still held.
    EXPECT_EQ(Item::alive, 0);  // the collection deleted what it held
}

// Test double for the iterator callbacks. Each hook records its argument in `seen` or `indices`
// and takes its answer from a replaceable function. By default the functions keep iterating, match
// nothing, and treat every pair as equal.
class Handler : public tc::TCIteratorHandler {
public:
    std::function<bool(tc::__TCBase*)> iterate = [](tc::__TCBase*) { return true; };
    std::function<bool(tc::__TCBase*)> match = [](tc::__TCBase*) { return false; };
    std::function<int(tc::__TCBase*, tc::__TCBase*)> compare = [](tc::__TCBase*, tc::__TCBase*) { return 0; };
    std::vector<int> seen;
    std::vector<int> indices;

    bool Iterate(tc::__TCBase* e) override {
        seen.push_back(ValueOf(e));
        return iterate(e);
    }
    // Records the index and then goes through Iterate, so `seen` fills on indexed walks as well.
    bool IterateIndex(tc::__TCBase* e, int index) override {
        indices.push_back(index);
        return Iterate(e);
    }
    bool IsMatch(tc::__TCBase* e) override {
        seen.push_back(ValueOf(e));
        return match(e);
    }
    int Compare(tc::__TCBase* a, tc::__TCBase* b) override { return compare(a, b); }
};

// A negative value becomes a null slot, which lets a test place gaps.
void Fill(tc::__TCCollection& c, std::vector<int> values) {
    for (int v : values) c.Add(v < 0 ? nullptr : new Item(v));
}

TEST_F(Collection, IterationSkipsNullsStopsOnFalseAndVisitsWhatTheHandlerAdds) {
    tc::__TCCollection c;
    Fill(c, {1, -1, 2, 3});
    Handler all;
    // The null at index 1 is never handed to the handler. The result counts the calls that
    // returned true before the first false, so it is 3 here, 0 when stopping at the first element,
    // and 1 when stopping at value 2.
    EXPECT_EQ(c.ForEach(&all), 3);
    EXPECT_EQ(all.seen, (std::vector<int>{1, 2, 3}));

    Handler stopAtFirst;
    stopAtFirst.iterate = [](tc::__TCBase*) { return false; };
    EXPECT_EQ(c.ForEach(&stopAtFirst), 0);
    EXPECT_EQ(stopAtFirst.seen, (std::vector<int>{1}));

    Handler stopAtTwo;
    stopAtTwo.iterate = [](tc::__TCBase* e) { return ValueOf(e) != 2; };
    EXPECT_EQ(c.ForEach(&stopAtTwo), 1);

    Handler grower;
    // Elements added during the walk are visited too. Value 1 adds 11 and value 2 adds 12, and
    // neither 11 nor 12 is below 3, so the walk ends after five visits. The slots are then {1,
    // null, 2, 3, 11, 12}.
    grower.iterate = [&](tc::__TCBase* e) {
        if (ValueOf(e) < 3) c.Add(new Item(ValueOf(e) + 10));
        return true;
    };
    EXPECT_EQ(c.ForEach(&grower), 5);
    EXPECT_EQ(grower.seen, (std::vector<int>{1, 2, 3, 11, 12}));

    Handler fromTwo;
    // Starting at index 2 of the six slots visits 2, 3, 11 and 12.
    EXPECT_EQ(c.ToEndFrom(2, &fromTwo), 4);
    EXPECT_EQ(fromTwo.seen, (std::vector<int>{2, 3, 11, 12}));

    Handler indexed;
    EXPECT_EQ(c.ForEachIndex(&indexed), 5);
    // Indices are the real slot positions, so 1 is skipped because that slot is null.
    EXPECT_EQ(indexed.indices, (std::vector<int>{0, 2, 3, 4, 5}));
}

TEST_F(Collection, FindFirstReturnsTheFirstMatchOrNull) {
    tc::__TCCollection c;
    Fill(c, {5, -1, 7, 8, 7});
    Handler seven;
    seven.match = [](tc::__TCBase* e) { return ValueOf(e) == 7; };
    // The result is the element at index 2, the first 7, not the later one at index 4.
    EXPECT_EQ(c.FindFirst(&seven), c.GetItemAt(2));
    Handler none;
    EXPECT_EQ(c.FindFirst(&none), nullptr);
    // With no match, each non-null element is tested once, in order.
    EXPECT_EQ(none.seen, (std::vector<int>{5, 7, 8, 7}));
}

TEST_F(Collection, SortExchangesByCompareAndSkipsNulls) {
    struct Row {
        std::vector<int> values;
        bool ascending;
        std::vector<int> sorted;
    } rows[] = {
        {{4, 1, 3, 2, 5}, true, {1, 2, 3, 4, 5}},
        {{4, 1, 3, 2, 5}, false, {4, 1, 3, 2, 5}},  // Compare always 0: order unchanged
        {{3, -1, 2, 1}, true, {1, -1, 2, 3}},       // the null slot takes part in no comparison
        {{}, true, {}},
    };
    // Each row gets a fresh collection and handler.
    for (auto& row : rows) {
        tc::__TCCollection c;
        Fill(c, row.values);
        Handler h;
        // Only ascending rows get a subtracting compare. The others keep the default compare,
        // which answers 0 for every pair. In the row with a null, that slot stays at index 1 while
        // 3, 2 and 1 are sorted around it.
        if (row.ascending) h.compare = [](tc::__TCBase* a, tc::__TCBase* b) { return ValueOf(a) - ValueOf(b); };
        c.Sort(&h);
        EXPECT_EQ(Values(c), row.sorted);
    }
}

// Typed collections as the framework's own are built.
class Measures : public tc::__TCCollectionData {
public:
    // The element class chosen here is what LoadAll builds. The test at 243 shows that the version
    // given to LoadAll reaches each element.
    tc::__TCBaseData* CreateElement(uint32_t version) override { return new tc::TCMeasure(version); }
};

// This collection derives from the incident base, and that choice changes what LoadAll and
// LoadAllForItem find, as the tests below show.
class Expressions : public tc::__TCCollectionInciOther {
public:
    tc::__TCBaseData* CreateElement(uint32_t version) override { return new tc::TCExpression(version); }
};

class Elements : public tc::__TCCollectionInciOther {
public:
    tc::__TCBaseData* CreateElement(uint32_t version) override { return new tc::TCStaffListElement(version); }
};

// A measure record that stands for whatever kind its customTag names, as
// the framework's classes for several record kinds do.
class KindedMeasure : public tc::TCMeasure {
public:
    using TCMeasure::TCMeasure;
    // Reports customTag when it is non-zero and the measure's own tag otherwise. CreateObject
    // builds this same class, so created objects keep this behavior.
    uint32_t Tag() override { return customTag != 0 ? customTag : TCMeasure::Tag(); }
    tc::__TCBaseData* CreateObject(uint32_t version) override { return new KindedMeasure(version); }
};

class KindedMeasures : public tc::__TCCollectionData {
public:
    tc::__TCBaseData* CreateElement(uint32_t version) override { return new KindedMeasure(version); }
};

class LoadingCollections : public HostTest {};

TEST_F(LoadingCollections, LoadAllLoadsTheKindTheCollectionNames) {
    constexpr uint32_t kOtherKind = 0x534F4D58;
    // The last argument fills the record's bytes. Three records of the measure tag get 0x10 and
    // two of the other kind get 0x20, so dataBlock[0] shows which kind was loaded.
    for (int16_t m : {1, 2, 3}) Place(Tag("SMOS"), m, 0, 26, 0x10);
    for (int16_t m : {1, 2}) Place(kOtherKind, m, 0, 26, 0x20);
    KindedMeasures measures;
    measures.LoadAll(FRAMEWORK_VERSION);
    // With elementTag left unset, the element class's own tag is loaded, which gives the three
    // measure records.
    EXPECT_EQ(measures.GetCount(), 3);
    measures.elementTag = kOtherKind;
    // The second load replaces the contents, so the count is 2, not 5.
    measures.LoadAll(FRAMEWORK_VERSION);
    ASSERT_EQ(measures.GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        auto* m = static_cast<KindedMeasure*>(measures.GetItemAt(i));
        // Every loaded element carries the collection's elementTag as its customTag.
        EXPECT_EQ(m->customTag, kOtherKind);
        EXPECT_EQ(m->dataBlock[0], 0x20);
    }
}

TEST_F(LoadingCollections, LoadAllClonesEveryRecordOfTheKindAndReplacesWhatWasHeld) {
    Measures measures;
    measures.LoadAll(FRAMEWORK_VERSION);
    // When the host holds no record of the kind, LoadAll gives zero elements without failing.
    EXPECT_EQ(measures.GetCount(), 0);

    for (int16_t m : {1, 2, 3}) Place(Tag("SMOS"), m, 0, 26, static_cast<unsigned char>(m));
    measures.LoadAll(FRAMEWORK_VERSION);
    // The second load replaces the three elements rather than adding to them. It also stamps each
    // element with the version passed to this call.
    measures.LoadAll(0x0A000000);
    ASSERT_EQ(measures.GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        auto* m = static_cast<tc::TCMeasure*>(measures.GetItemAt(i));
        // Elements arrive in item order 1 to 3, each with the fill byte matching its item number.
        EXPECT_EQ(m->GetItemNo(), i + 1);
        EXPECT_EQ(m->dataBlock[0], i + 1);
        EXPECT_EQ(m->version, 0x0A000000u);
    }

    Expressions expressions;  // records with incidents have no first record
    Place(Tag("YDOS"), 1, 0, 24);
    expressions.LoadAll(FRAMEWORK_VERSION);
    // A record exists at item 1, incident 0, but the incident collection still loads nothing.
    EXPECT_EQ(expressions.GetCount(), 0);
}

TEST_F(LoadingCollections, LoadAllForItemTakesTheGapFreeRunFromIncidentZero) {
    // Item 5 has incidents 0, 1 and 3, with each record's first byte set to its incident. The run
    // stops at the gap at 2, so only 0 and 1 load.
    for (int16_t inci : {0, 1, 3}) Place(Tag("YDOS"), 5, inci, 24, static_cast<unsigned char>(inci));
    Place(Tag("YDOS"), 6, 1, 24);
    Expressions expressions;
    expressions.LoadAllForItem(5, FRAMEWORK_VERSION);
    ASSERT_EQ(expressions.GetCount(), 2);
    EXPECT_EQ(tc::recordid::incident.get(static_cast<tc::TCExpression*>(expressions.GetItemAt(1))->recordID), 1);
    // Item 6 has only incident 1. The run must begin at incident 0, so nothing loads.
    expressions.LoadAllForItem(6, FRAMEWORK_VERSION);
    EXPECT_EQ(expressions.GetCount(), 0);

    // One element class for several record kinds: the collection names the kind.
    constexpr uint32_t kOtherKind = 0x6F744C53;
    // Two incidents of item 2 under a kind that is not the element class's own tag.
    Place(kOtherKind, 2, 0, 2);
    Place(kOtherKind, 2, 1, 2);
    Elements elements;
    elements.LoadAllForItem(2, FRAMEWORK_VERSION);
    // With no elementTag, the class's own tag is searched, and nothing is found for item 2.
    EXPECT_EQ(elements.GetCount(), 0);
    elements.elementTag = kOtherKind;
    elements.LoadAllForItem(2, FRAMEWORK_VERSION);
    ASSERT_EQ(elements.GetCount(), 2);
    EXPECT_EQ(static_cast<tc::TCStaffListElement*>(elements.GetItemAt(0))->customTag, kOtherKind);
}

}  // namespace
