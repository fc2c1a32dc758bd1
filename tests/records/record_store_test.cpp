// The substitute host's record store through the record calls: numbering of
// created records, the visiting order of next and previous, record sizes.
#include <vector>

#include "host/host_calls.h"
#include "records_fixture.h"

namespace {

using records_test::HostTest;
using tc::FRAMEWORK_VERSION;
using tc::Tag;
using tessaro::MakeRecordId;
using tessaro::RecordId;

class RecordStore : public HostTest {};

constexpr uint32_t kTag = Tag("YDOS");

struct CreateRow {
    const char* what;
    std::vector<RecordId> existing;
    RecordId asked;
    RecordId assigned;  // all zero: refused
};

RecordId DetailId(int32_t entry, int16_t inci) {
    RecordId id{};
    tc::recordid::entryNumber.set(id.data(), entry);
    tc::recordid::detailIncident.set(id.data(), inci);
    return id;
}

TEST_F(RecordStore, CreateAssignsThePartMarkedMinusOne) {
    const CreateRow rows[] = {
        {"first item", {}, MakeRecordId(-1), MakeRecordId(1)},
        {"item above the highest", {MakeRecordId(1), MakeRecordId(5), MakeRecordId(-2, 3)}, MakeRecordId(-1), MakeRecordId(6)},
        {"only negative items", {MakeRecordId(-2)}, MakeRecordId(-1), MakeRecordId(1)},
        {"first incident", {MakeRecordId(3, 0)}, MakeRecordId(4, -1), MakeRecordId(4, 0)},
        {"incident above the highest", {MakeRecordId(4, 0), MakeRecordId(4, 2), MakeRecordId(5, 7)}, MakeRecordId(4, -1), MakeRecordId(4, 3)},
        {"entry detail incident", {DetailId(70000, 0), DetailId(70000, 1), DetailId(70001, 4)}, DetailId(70000, -1), DetailId(70000, 2)},
        {"explicit free identifier", {MakeRecordId(2)}, MakeRecordId(3, 1), MakeRecordId(3, 1)},
        {"explicit taken identifier", {MakeRecordId(2)}, MakeRecordId(2), RecordId{}},
    };
    for (const CreateRow& row : rows) {
        SCOPED_TRACE(row.what);
        tessaro::Host().Reset();
        doc = &tessaro::Host().NewDocument("create.tes");
        for (const RecordId& id : row.existing) store().Put(kTag, id, tessaro::RecordBytes(24, 1));
        RecordId id = row.asked;
        unsigned char bytes[24] = {9};
        const int16_t result = tc::TX_CreateQData(kTag, id.data(), bytes, 24, FRAMEWORK_VERSION);
        if (row.assigned == RecordId{}) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(id, row.asked);
            EXPECT_EQ(store().Count(kTag), row.existing.size());
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(id, row.assigned);
            ASSERT_NE(store().Find(kTag, row.assigned), nullptr);
            EXPECT_EQ(store().Find(kTag, row.assigned)->at(0), 9);
        }
    }
}

TEST_F(RecordStore, NextAndPreviousVisitOneTagByItemThenIncident) {
    for (RecordId id : {MakeRecordId(2, 0), MakeRecordId(1, 1), MakeRecordId(3, 0), MakeRecordId(1, 0), MakeRecordId(-2, 0)})
        store().Put(kTag, id, tessaro::RecordBytes(24, 1));
    store().Put(Tag("SMOS"), MakeRecordId(1, 5), tessaro::RecordBytes(26, 1));

    RecordId id = MakeRecordId(0);
    std::vector<RecordId> forward;
    while (tc::TX_NextQData(kTag, id.data(), nullptr, 0, FRAMEWORK_VERSION) != 0) forward.push_back(id);
    EXPECT_EQ(forward, (std::vector<RecordId>{MakeRecordId(1, 0), MakeRecordId(1, 1), MakeRecordId(2, 0), MakeRecordId(3, 0)}));
    EXPECT_EQ(id, MakeRecordId(3, 0));  // unchanged after the last

    std::vector<RecordId> backward;
    while (tc::TX_PreviousQData(kTag, id.data(), nullptr, 0, FRAMEWORK_VERSION) != 0) backward.push_back(id);
    EXPECT_EQ(backward, (std::vector<RecordId>{MakeRecordId(2, 0), MakeRecordId(1, 1), MakeRecordId(1, 0), MakeRecordId(-2, 0)}));
}

TEST_F(RecordStore, EachRecordKeepsTheSizeItWasLastSavedWith) {
    auto id = MakeRecordId(1);
    unsigned char bytes[30] = {};
    EXPECT_EQ(tc::TX_SaveQData(kTag, id.data(), bytes, 10, FRAMEWORK_VERSION), 1);
    EXPECT_EQ(store().Find(kTag, id)->size(), 10u);
    EXPECT_EQ(tc::TX_SaveQData(kTag, id.data(), bytes, 30, FRAMEWORK_VERSION), 1);
    EXPECT_EQ(store().Find(kTag, id)->size(), 30u);
    EXPECT_EQ(tc::TX_SaveQData(kTag, id.data(), nullptr, 30, FRAMEWORK_VERSION), 0);
    EXPECT_EQ(tc::TX_DeleteQData(kTag, id.data(), FRAMEWORK_VERSION), 1);
    EXPECT_EQ(tc::TX_DeleteQData(kTag, id.data(), FRAMEWORK_VERSION), 0);
}

TEST_F(RecordStore, WithoutADocumentEveryCallFails) {
    tessaro::Host().Reset();
    auto id = MakeRecordId(1);
    unsigned char bytes[4] = {};
    int32_t size = 4;
    EXPECT_EQ(tc::TX_LoadQData(kTag, id.data(), bytes, &size, FRAMEWORK_VERSION), 0);
    EXPECT_EQ(tc::TX_SaveQData(kTag, id.data(), bytes, 4, FRAMEWORK_VERSION), 0);
}

}  // namespace
