// The substitute host's record store through the record calls: numbering of
// created records, the visiting order of next and previous, record sizes.
#include <vector>

#include "host/host_calls.h"
#include "records_fixture.h"
#include "tessaro/model/detail_records.h"
#include "tessaro/services/document_records.h"

namespace {

using records_test::HostTest;
using tc::FRAMEWORK_VERSION;
using tc::Tag;
using tessaro::MakeRecordId;
using tessaro::RecordId;

class RecordStore : public HostTest {};

// A plain numbered record tag with items and incidents.
constexpr uint32_t kTag = Tag("YDOS");

constexpr uint32_t kDetailTag = tessaro::kArticulationTag;

// One create case: the records already stored, the id passed in, and the id expected back.
struct CreateRow {
    const char* what;
    std::vector<RecordId> existing;
    RecordId asked;
    RecordId assigned;  // all zero: refused
    uint32_t tag = kTag;
};

// Entry and incident go through the record-id field helpers. Bytes 6 and 7 hold `last` with the
// low byte first.
RecordId DetailId(int32_t entry, int16_t inci, uint16_t last = 0) {
    RecordId id{};
    tc::recordid::entryNumber.set(id.data(), entry);
    tc::recordid::detailIncident.set(id.data(), inci);
    id[6] = static_cast<unsigned char>(last);
    id[7] = static_cast<unsigned char>(last >> 8);
    return id;
}

TEST_F(RecordStore, CreateAssignsThePartMarkedMinusOne) {
    // Worked cases. With items 1 and 5, -1 becomes 6, and negative items never count as highest.
    // With incidents 0 and 2 of item 4, -1 becomes 3, above the highest rather than in the gap.
    // Only the asked owner's incidents count. Bytes 6 and 7 of the asked id are kept, and they do
    // not make an existing detail differ. An id with item and incident set is stored as given,
    // even with 0xFFFF in bytes 4 and 5.
    const CreateRow rows[] = {
        {"first item", {}, MakeRecordId(-1), MakeRecordId(1)},
        {"item above the highest", {MakeRecordId(1), MakeRecordId(5), MakeRecordId(-2, 3)}, MakeRecordId(-1), MakeRecordId(6)},
        {"only negative items", {MakeRecordId(-2)}, MakeRecordId(-1), MakeRecordId(1)},
        {"first incident", {MakeRecordId(3, 0)}, MakeRecordId(4, -1), MakeRecordId(4, 0)},
        {"incident above the highest", {MakeRecordId(4, 0), MakeRecordId(4, 2), MakeRecordId(5, 7)}, MakeRecordId(4, -1), MakeRecordId(4, 3)},
        {"entry detail incident", {DetailId(70000, 0), DetailId(70000, 1), DetailId(70001, 4)}, DetailId(70000, -1), DetailId(70000, 2), kDetailTag},
        // Entry numbers whose halves read as -1 are owners like any other.
        {"detail of entry 0x0001FFFF", {DetailId(0x0001FFFF, 0), DetailId(0x0001FFFE, 3)}, DetailId(0x0001FFFF, -1), DetailId(0x0001FFFF, 1), kDetailTag},
        {"detail of entry 0xFFFF0002", {DetailId(0x7FFF0002, 0)}, DetailId(int32_t(0xFFFF0002), -1), DetailId(int32_t(0xFFFF0002), 0), kDetailTag},
        {"detail of entry -1", {DetailId(-1, 0), DetailId(-1, 1)}, DetailId(-1, -1), DetailId(-1, 2), kDetailTag},
        {"detail bytes 6-7 are not identity", {DetailId(5, 0, 0x1234)}, DetailId(5, -1, 0x0077), DetailId(5, 1, 0x0077), kDetailTag},
        {"explicit detail taken", {DetailId(5, 0)}, DetailId(5, 0, 0x0099), RecordId{}, kDetailTag},
        {"cell detail incident", {tessaro::CellDetailId(2, 3, 0), tessaro::CellDetailId(2, 4, 5)}, tessaro::CellDetailId(2, 3, -1), tessaro::CellDetailId(2, 3, 1), tessaro::records::kMidiExpression},
        {"numbered record with -1 in bytes 4-5 is named", {MakeRecordId(3, 2)}, MakeRecordId(3, 2, 0xFFFF), MakeRecordId(3, 2, 0xFFFF)},
        {"explicit free identifier", {MakeRecordId(2)}, MakeRecordId(3, 1), MakeRecordId(3, 1)},
        {"explicit taken identifier", {MakeRecordId(2)}, MakeRecordId(2), RecordId{}},
    };
    for (const CreateRow& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from an empty host and a new document, so rows share no records.
        tessaro::Host().Reset();
        doc = &tessaro::Host().NewDocument("create.tes");
        for (const RecordId& id : row.existing) store().Put(row.tag, id, tessaro::RecordBytes(24, 1));
        RecordId id = row.asked;
        // byte 0 is 9 and the rest are 0. The check at 660 uses it to confirm the stored bytes are
        // the caller's.
        unsigned char bytes[24] = {9};
        const int16_t result = tc::TX_CreateQData(row.tag, id.data(), bytes, 24, FRAMEWORK_VERSION);
        if (row.assigned == RecordId{}) {
            // A refusal returns 0, leaves the caller's id as it was, and stores nothing.
            EXPECT_EQ(result, 0);
            EXPECT_EQ(id, row.asked);
            EXPECT_EQ(store().Count(row.tag), row.existing.size());
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(id, row.assigned);
            EXPECT_EQ(store().Count(row.tag), row.existing.size() + 1);
            ASSERT_NE(store().Find(row.tag, row.assigned), nullptr);
            EXPECT_EQ(store().Find(row.tag, row.assigned)->at(0), 9);
        }
    }
}

TEST_F(RecordStore, DeletingADetailClosesItsOwnersIncidentGap) {
    struct Row {
        const char* what;
        uint32_t tag;
        RecordId (*id)(int16_t incident);
        RecordId (*neighbour)(int16_t incident);  // another owner, untouched
    };
    const Row rows[] = {
        {"entry detail", kDetailTag, [](int16_t i) { return DetailId(0x0001FFFF, i); }, [](int16_t i) { return DetailId(0x0002FFFF, i); }},
        {"cell detail", tessaro::records::kMidiExpression, [](int16_t i) { return tessaro::CellDetailId(1, 2, i); },
         [](int16_t i) { return tessaro::CellDetailId(1, 3, i); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tessaro::Host().Reset();
        doc = &tessaro::Host().NewDocument("delete.tes");
        // Incidents 0, 1, 2 and 4 leave a gap at 3. Each record's byte is its original incident.
        for (int16_t inci : {0, 1, 2, 4}) store().Put(row.tag, row.id(inci), tessaro::RecordBytes(1, uint8_t(inci)));
        for (int16_t inci : {0, 1, 2}) store().Put(row.tag, row.neighbour(inci), tessaro::RecordBytes(1, uint8_t(inci)));

        RecordId id = row.id(1);
        // Deleting incident 1 moves each later incident down by one: 2 becomes 1 and 4 becomes 3.
        // That gives {0, 2, -1, 4, -1}.
        ASSERT_EQ(tc::TX_DeleteQData(row.tag, id.data(), FRAMEWORK_VERSION), 1);
        std::vector<int> left;
        for (int16_t inci = 0; inci < 5; ++inci) {
            const auto* bytes = store().Find(row.tag, row.id(inci));
            left.push_back(bytes == nullptr ? -1 : bytes->at(0));
        }
        EXPECT_EQ(left, (std::vector<int>{0, 2, -1, 4, -1}));
        // The other owner's incidents stay where they were.
        for (int16_t inci : {0, 1, 2}) EXPECT_NE(store().Find(row.tag, row.neighbour(inci)), nullptr);
    }

    // Numbered records keep their numbers.
    for (int16_t inci : {0, 1, 2}) store().Put(kTag, MakeRecordId(7, inci), tessaro::RecordBytes(1, 0));
    RecordId id = MakeRecordId(7, 1);
    ASSERT_EQ(tc::TX_DeleteQData(kTag, id.data(), FRAMEWORK_VERSION), 1);
    // Numbered records do not move: incident 2 stays at 2.
    EXPECT_NE(store().Find(kTag, MakeRecordId(7, 2)), nullptr);
}

TEST_F(RecordStore, NextAndPreviousVisitOneTagByItemThenIncident) {
    // Records are stored out of order, including item -2. The measure record has a different tag
    // and is never visited.
    for (RecordId id : {MakeRecordId(2, 0), MakeRecordId(1, 1), MakeRecordId(3, 0), MakeRecordId(1, 0), MakeRecordId(-2, 0)})
        store().Put(kTag, id, tessaro::RecordBytes(24, 1));
    store().Put(Tag("SMOS"), MakeRecordId(1, 5), tessaro::RecordBytes(26, 1));

    // Starting from item 0, forward steps visit only later records, so -2 is not reached.
    RecordId id = MakeRecordId(0);
    std::vector<RecordId> forward;
    while (tc::TX_NextQData(kTag, id.data(), nullptr, 0, FRAMEWORK_VERSION) != 0) forward.push_back(id);
    EXPECT_EQ(forward, (std::vector<RecordId>{MakeRecordId(1, 0), MakeRecordId(1, 1), MakeRecordId(2, 0), MakeRecordId(3, 0)}));
    EXPECT_EQ(id, MakeRecordId(3, 0));  // unchanged after the last

    // Walking back from (3, 0) reaches every earlier record, -2 included.
    std::vector<RecordId> backward;
    while (tc::TX_PreviousQData(kTag, id.data(), nullptr, 0, FRAMEWORK_VERSION) != 0) backward.push_back(id);
    EXPECT_EQ(backward, (std::vector<RecordId>{MakeRecordId(2, 0), MakeRecordId(1, 1), MakeRecordId(1, 0), MakeRecordId(-2, 0)}));
}

TEST_F(RecordStore, EachRecordKeepsTheSizeItWasLastSavedWith) {
    auto id = MakeRecordId(1);
    unsigned char bytes[30] = {};
    // Each save sets the stored size to its own length: 10 first, then 30.
    EXPECT_EQ(tc::TX_SaveQData(kTag, id.data(), bytes, 10, FRAMEWORK_VERSION), 1);
    EXPECT_EQ(store().Find(kTag, id)->size(), 10u);
    EXPECT_EQ(tc::TX_SaveQData(kTag, id.data(), bytes, 30, FRAMEWORK_VERSION), 1);
    EXPECT_EQ(store().Find(kTag, id)->size(), 30u);
    // A save with a null buffer fails.
    EXPECT_EQ(tc::TX_SaveQData(kTag, id.data(), nullptr, 30, FRAMEWORK_VERSION), 0);
    EXPECT_EQ(tc::TX_DeleteQData(kTag, id.data(), FRAMEWORK_VERSION), 1);
    // The second delete finds nothing and returns 0.
    EXPECT_EQ(tc::TX_DeleteQData(kTag, id.data(), FRAMEWORK_VERSION), 0);
}

TEST_F(RecordStore, WithoutADocumentEveryCallFails) {
    // Reset leaves no open document, so loads and saves both return 0.
    tessaro::Host().Reset();
    auto id = MakeRecordId(1);
    unsigned char bytes[4] = {};
    int32_t size = 4;
    EXPECT_EQ(tc::TX_LoadQData(kTag, id.data(), bytes, &size, FRAMEWORK_VERSION), 0);
    EXPECT_EQ(tc::TX_SaveQData(kTag, id.data(), bytes, 4, FRAMEWORK_VERSION), 0);
}

}  // namespace

// Placing a batch at once leaves the store as placing each record in turn
// would: the visiting order (entry numbers past 32767 interleave with those
// below), the last of two records with one identifier, records already there.
TEST(RecordStoreBatch, PutAllEqualsPuttingEachInTurn) {
    // `one` receives Put calls one at a time and `all` receives a single PutAll. Their results
    // must match.
    tessaro::RecordStore one, all;
    for (tessaro::RecordStore* store : {&one, &all}) {
        // Both stores start with records that the batch will overwrite.
        store->Put(kDetailTag, DetailId(5, 0), tessaro::RecordBytes{1});
        store->Put(kDetailTag, DetailId(70000, 0), tessaro::RecordBytes{2});
    }
    tessaro::DetailRecords batch;
    // Entries are listed out of order, on both sides of 32767 and 65535. Byte 0 is the entry
    // modulo 251 and byte 1 is the incident.
    for (int32_t entry : {40000, 5, 65541, 3, 32768, 70000})
        for (int16_t inci : {0, 1})
            batch.emplace_back(DetailId(entry, inci), tessaro::RecordBytes{static_cast<unsigned char>(entry % 251), static_cast<unsigned char>(inci)});
    batch.emplace_back(DetailId(3, 1), tessaro::RecordBytes{9, 9});  // again: this one stays
    for (const auto& [id, bytes] : batch) one.Put(kDetailTag, id, bytes);
    all.PutAll(kDetailTag, batch);
    ASSERT_EQ(all.Ids(kDetailTag), one.Ids(kDetailTag));
    // Six entries with two incidents each give 12. The two records stored before the batch and the
    // repeated (3, 1) are each counted once.
    EXPECT_EQ(all.Ids(kDetailTag).size(), 12u);
    for (const RecordId& id : one.Ids(kDetailTag)) EXPECT_EQ(*all.Find(kDetailTag, id), *one.Find(kDetailTag, id));
    EXPECT_EQ(*all.Find(kDetailTag, DetailId(3, 1)), (tessaro::RecordBytes{9, 9}));
}
