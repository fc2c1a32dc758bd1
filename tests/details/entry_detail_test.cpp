// Details of entries, notes and cells: loading along incidents, creating,
// the collection of one entry's details and its deletions.
#include "framework/music/entry_detail.h"

#include <memory>
#include <vector>

#include "details_fixture.h"
#include "framework/music/articulation.h"
#include "framework/music/cell.h"

namespace details_test {
namespace {

namespace qe = tc::qxentry;
using tc::FRAMEWORK_VERSION;
using tc::TCArticulation;
using tc::TCArticulations;
using tc::TCNote;
using tessaro::ArticulationBytes;
using tessaro::EntryDetailId;
using tessaro::kArticulationTag;

// A note-keyed detail kind: the note ID in bytes 0-1, a value in bytes 2-3.
class NoteMark : public tc::__TCEntryDetailNoteID {
public:
    // Four-character tag of this kind. NoteDetails::SetUp registers it with the store as an
    // entry-detail kind, so its records are keyed like articulation records: by entry number and
    // incident.
    static constexpr uint32_t kTag = tc::Tag("NMtx");
    // Offsets are byte positions in the record. _SetDataNoteID writes through noteID and
    // _IsDataForNoteID reads through it, so a scan matches a record by its first two bytes.
    static constexpr tc::Field<int16_t, 0> noteID{};
    static constexpr tc::Field<int16_t, 2> value{};

    // The size defaults to the four bytes the fields use. Tests pass 300 and kScratchSize to probe
    // the scratch-buffer limit. The 300-byte storage gives Allocate room for every size used here.
    explicit NoteMark(int32_t size = 4) : __TCEntryDetailNoteID(FRAMEWORK_VERSION), size(size) {}
    uint32_t Tag() override { return kTag; }
    int32_t DataSize() override { return size; }
    void* Allocate() override { return storage; }
    // Copies keep the declared record size, so an object created from a 300-byte mark is still too
    // big for the scratch buffer.
    __TCBaseData* CreateObject(uint32_t) override { return new NoteMark(size); }
    void _SetDataNoteID(int16_t id) override { noteID.set(storage, id); }
    bool _IsDataForNoteID(const unsigned char* data, int16_t id) override { return noteID.get(data) == id; }
    // This is how SaveAt and EraseAt reach the entry's kNoteDetails flag, which the tests read
    // through HasFlag.
    void _SetNoteFlag(TCNote* note, bool on) override { note->_SetNoteDetailEntryFlag(on); }

    unsigned char storage[300] = {};
    int32_t size;
};

// A cell detail kind of four bytes.
class CellMark : public tc::__TCCellDetail {
public:
    CellMark() : __TCCellDetail(FRAMEWORK_VERSION) {}
    // The tag is registered as a cell-detail kind in the cell test. Its records are keyed by
    // staff, measure and incident rather than by entry.
    uint32_t Tag() override { return tc::Tag("CMtx"); }
    int32_t DataSize() override { return 4; }
    void* Allocate() override { return storage; }
    __TCBaseData* CreateObject(uint32_t) override { return new CellMark; }
    unsigned char storage[4] = {};
};

// Helpers for articulation records of the fixture's four entries. Each definition ID encodes its
// incident, so a list's definitions show which records it picked up.
class EntryDetails : public HostTest {
protected:
    // Articulation records for entry `index` at the given incidents, using
    // definition 10 + incident.
    void Place(int index, std::vector<int16_t> incidents) {
        // For example, incidents {0, 1, 3} store definitions 10, 11 and 13, leaving a gap at
        // incident 2.
        for (int16_t inci : incidents)
            store().Put(kArticulationTag, EntryDetailId(Number(index), inci), ArticulationBytes(int16_t(10 + inci)));
    }
    // Returns null when the store holds no articulation at that entry and incident.
    const tessaro::RecordBytes* Stored(int index, int16_t inci) {
        return store().Find(kArticulationTag, EntryDetailId(Number(index), inci));
    }
    static std::vector<int16_t> Incidents(const TCArticulations& list) {
        std::vector<int16_t> out;
        for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetItemAt(i)->GetIncident());
        return out;
    }
    static std::vector<int16_t> Definitions(const TCArticulations& list) {
        std::vector<int16_t> out;
        for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetItemAt(i)->GetDefinitionID());
        return out;
    }
};

TEST_F(EntryDetails, LoadingWalksTheIncidentsAndStaysOnTheLastRecord) {
    Place(0, {0, 1, 3});
    TCArticulation detail(FRAMEWORK_VERSION);
    // With no ownerEntry there is no entry number to load by, so the call fails before the host is
    // asked.
    EXPECT_FALSE(detail.LoadFirst());
    EXPECT_EQ(Calls("TX_LoadQData"), 0u);

    // The owner supplies the entry number, which GetEntryNumber then reports.
    detail.ownerEntry = &Entry(0);
    ASSERT_TRUE(detail.LoadFirst());
    EXPECT_EQ(detail.GetEntryNumber(), static_cast<int32_t>(Number(0)));
    EXPECT_EQ(detail.GetIncident(), 0);
    EXPECT_EQ(detail.GetDefinitionID(), 10);
    ASSERT_TRUE(detail.LoadNext());
    EXPECT_EQ(detail.GetIncident(), 1);
    EXPECT_EQ(detail.GetDefinitionID(), 11);

    // Incident 2 is missing: the detail still mirrors incident 1, and a
    // Save rewrites that record.
    EXPECT_FALSE(detail.LoadNext());
    // The failed load leaves incident, size and data from the last successful one untouched.
    EXPECT_EQ(detail.GetIncident(), 1);
    EXPECT_EQ(detail.loadedSize, 10);
    EXPECT_EQ(detail.GetDefinitionID(), 11);
    // Save writes back to incident 1, the record the detail still mirrors, so the document reads
    // {10, 42} and no record appears at incident 2.
    detail.SetDefinitionID(42);
    ASSERT_TRUE(detail.Save());
    EXPECT_EQ(tessaro::ArticulationsOf(store(), Number(0)), (std::vector<int16_t>{10, 42}));
    EXPECT_EQ(Stored(0, 2), nullptr);

    // Loading by explicit entry number and incident reaches incident 3 past the gap that stopped
    // LoadNext.
    ASSERT_TRUE(detail.Load(static_cast<int32_t>(Number(0)), 3));
    EXPECT_EQ(detail.GetDefinitionID(), 13);
}

// LoadAll walks incidents from 0 and stops at the first missing one. Items carry the owner's entry
// number but not the owner pointer itself.
TEST_F(EntryDetails, TheCollectionLoadsItsOwnersGapFreeRun) {
    Place(0, {0, 1, 3});
    TCArticulations list;
    list.ownerEntry = &Entry(0);
    list.LoadAll(FRAMEWORK_VERSION);
    EXPECT_EQ(Incidents(list), (std::vector<int16_t>{0, 1}));
    EXPECT_EQ(Definitions(list), (std::vector<int16_t>{10, 11}));
    for (int i = 0; i < list.GetCount(); ++i) {
        EXPECT_EQ(list.GetItemAt(i)->GetEntryNumber(), static_cast<int32_t>(Number(0)));
        EXPECT_EQ(list.GetItemAt(i)->ownerEntry, nullptr);
    }
    EXPECT_STREQ(list.ClassName(), "TCArticulations");

    // An owner not yet stored (entry number 0), or none at all: the
    // collection keeps what it had and the host is not asked.
    const std::size_t loads = Calls("TX_LoadQData");
    // A record for entry 1 exists, but zeroing the entry number in its entry record makes it count
    // as unstored.
    Place(1, {0});
    qe::entryNumber.set(Entry(1).entryRecord, 0);
    list.ownerEntry = &Entry(1);
    list.LoadAll(FRAMEWORK_VERSION);
    list.ownerEntry = nullptr;
    list.LoadAll(FRAMEWORK_VERSION);
    // Neither the unstored owner nor the null owner cleared the earlier contents.
    EXPECT_EQ(Definitions(list), (std::vector<int16_t>{10, 11}));
    EXPECT_EQ(Calls("TX_LoadQData"), loads);

    // An entry whose incident 0 is missing has none.
    Place(2, {1});
    // With a valid owner the list is reloaded. The empty run from incident 0 replaces the old
    // contents, leaving a count of 0.
    list.ownerEntry = &Entry(2);
    list.LoadAll(FRAMEWORK_VERSION);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(EntryDetails, SaveNewTakesTheIncidentTheHostAssignsAndFlagsTheEntry) {
    Place(0, {0, 1});
    TCArticulation detail(FRAMEWORK_VERSION);
    detail.SetEntryNumber(static_cast<int32_t>(Number(0)));
    detail.SetDefinitionID(7);
    // SaveNew needs an owner entry, so this fails and no create call reaches the host.
    EXPECT_FALSE(detail.SaveNew());
    EXPECT_EQ(Calls("TX_CreateQData"), 0u);

    detail.ownerEntry = &Entry(0);
    ASSERT_FALSE(HasFlag(0, qe::kArticulations));
    // Incidents 0 and 1 are taken, so the host assigns 2 and the new definition is appended. Only
    // the articulation flag is set, not kNoteDetails.
    ASSERT_TRUE(detail.SaveNew());
    EXPECT_EQ(detail.GetIncident(), 2);
    EXPECT_EQ(detail.GetEntryNumber(), static_cast<int32_t>(Number(0)));
    EXPECT_EQ(tessaro::ArticulationsOf(store(), Number(0)), (std::vector<int16_t>{10, 11, 7}));
    EXPECT_TRUE(HasFlag(0, qe::kArticulations));
    EXPECT_FALSE(HasFlag(0, qe::kNoteDetails));

    // A host that refuses (no document open) changes nothing.
    TCArticulation refused(FRAMEWORK_VERSION);
    refused.ownerEntry = &Entry(1);
    refused.SetEntryNumber(static_cast<int32_t>(Number(1)));
    refused.SetIncident(5);
    // Clearing the current document makes the host refuse. The preset incident 5 survives, and
    // entry 1 is not flagged.
    Host().currentDocument = 0;
    EXPECT_FALSE(refused.SaveNew());
    EXPECT_EQ(refused.GetIncident(), 5);
    EXPECT_FALSE(HasFlag(1, qe::kArticulations));
}

// The return value says whether elements remain. The optional out-parameter says whether a
// deletion happened.
TEST_F(EntryDetails, DestroyItemAtRenumbersOnlyWhatFollowsARealDeletion) {
    Place(0, {0, 1, 2});
    TCArticulations list;
    list.ownerEntry = &Entry(0);
    list.LoadAll(FRAMEWORK_VERSION);
    ASSERT_EQ(list.GetCount(), 3);

    // Deleting incident 1 moves the former incident 2, which has definition 12, down to incident 1
    // in both the list and the store.
    EXPECT_TRUE(list.DestroyItemAt(1));
    EXPECT_EQ(Incidents(list), (std::vector<int16_t>{0, 1}));
    EXPECT_EQ(Definitions(list), (std::vector<int16_t>{10, 12}));
    // The host closed the gap: the document agrees with the collection.
    EXPECT_EQ(tessaro::ArticulationsOf(store(), Number(0)), (std::vector<int16_t>{10, 12}));
    EXPECT_EQ(Stored(0, 2), nullptr);

    // The host refuses to delete a record it no longer has: the element
    // stays and the others keep their incidents.
    Place(1, {0, 1, 2});
    TCArticulations other;
    other.ownerEntry = &Entry(1);
    other.LoadAll(FRAMEWORK_VERSION);
    // The store loses incident 0 behind the collection's back, so the host refuses to delete it.
    store().Erase(kArticulationTag, EntryDetailId(Number(1), 0));
    bool destroyed = true;
    EXPECT_FALSE(other.DestroyItemAt(0, &destroyed));
    EXPECT_FALSE(destroyed) << "a refusal is told apart from an emptied collection";
    EXPECT_EQ(Incidents(other), (std::vector<int16_t>{0, 1, 2}));
    EXPECT_EQ(other.GetCount(), 3);

    // Out-of-range indices on either side are refused without touching the host.
    for (int index : {3, -1}) {
        destroyed = true;
        EXPECT_FALSE(other.DestroyItemAt(index, &destroyed)) << index;
        EXPECT_FALSE(destroyed) << index;
    }
    // Removing the last element answers that none remain.
    EXPECT_TRUE(other.DestroyItemAt(2));
    // Of two elements, one is removed and one remains.
    EXPECT_TRUE(other.DestroyItemAt(1, &destroyed));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(other.GetCount(), 1);
    // Incident 0 is restored so the host can delete it.
    store().Put(kArticulationTag, EntryDetailId(Number(1), 0), ArticulationBytes(10));
    // Removing the only element returns false even though `destroyed` reports success.
    EXPECT_FALSE(other.DestroyItemAt(0, &destroyed));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(other.GetCount(), 0);
}

class NoteDetails : public HostTest {
protected:
    // Without the kind registration the store does not know how to key NoteMark records.
    void SetUp() override {
        HostTest::SetUp();
        store().SetKind(NoteMark::kTag, tessaro::RecordKind::EntryDetail);
    }
    // Entry 0 is the C4-E4 chord, so Note(0, 0) is C4 and Note(0, 1) is E4.
    TCNote* Note(int entry, int index) { return Entry(entry).GetItemAt(index); }
    std::size_t StoredCount() { return store().Count(NoteMark::kTag); }
};

TEST_F(NoteDetails, SaveAtCreatesOrReplacesTheRecordOfEachNote) {
    TCNote* c4 = Note(0, 0);
    TCNote* e4 = Note(0, 1);
    NoteMark mark;
    // With no records of the kind, the scan reports -1 and no modification is found.
    EXPECT_EQ(mark._ScanForNoteID(c4), -1);
    EXPECT_FALSE(mark._HasAnyMod(c4));

    NoteMark::value.set(mark.storage, 5);
    // Each note gets the next free incident of its entry: C4 gets 0, then E4 gets 1.
    ASSERT_TRUE(mark.SaveAt(c4));
    EXPECT_EQ(mark.GetIncident(), 0);
    EXPECT_TRUE(HasFlag(0, qe::kNoteDetails));
    ASSERT_TRUE(mark.SaveAt(e4));
    EXPECT_EQ(mark.GetIncident(), 1);

    // A second save for C4 replaces its record.
    NoteMark::value.set(mark.storage, 9);
    // The scan finds C4's record at incident 0 and overwrites it, so the count stays at 2 and the
    // stored value becomes 9.
    ASSERT_TRUE(mark.SaveAt(c4));
    EXPECT_EQ(mark.GetIncident(), 0);
    EXPECT_EQ(StoredCount(), 2u);
    EXPECT_EQ(mark._ScanForNoteID(c4), 0);
    EXPECT_EQ(mark._ScanForNoteID(e4), 1);
    const auto* stored = store().Find(NoteMark::kTag, EntryDetailId(Number(0), 0));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(NoteMark::value.get(stored->data()), 9);
    // Only the entry that owns the notes is flagged.
    EXPECT_FALSE(HasFlag(1, qe::kNoteDetails));
}

TEST_F(NoteDetails, EraseAtClearsTheFlagWithTheKindsLastRecord) {
    TCNote* c4 = Note(0, 0);
    TCNote* e4 = Note(0, 1);
    NoteMark mark;
    ASSERT_TRUE(mark.SaveAt(c4));
    ASSERT_TRUE(mark.SaveAt(e4));

    // After erasing, the incident is reset to -1 while the entry number stays. The flag survives
    // because C4's record remains.
    ASSERT_TRUE(mark.EraseAt(e4));
    EXPECT_EQ(mark.GetIncident(), -1);
    EXPECT_EQ(mark.GetEntryNumber(), static_cast<int32_t>(Number(0)));
    EXPECT_TRUE(HasFlag(0, qe::kNoteDetails));
    // E4 has no record left to erase.
    EXPECT_FALSE(mark.EraseAt(e4));

    // Erasing the kind's last record of the entry clears the flag.
    ASSERT_TRUE(mark.EraseAt(c4));
    EXPECT_FALSE(HasFlag(0, qe::kNoteDetails));
    EXPECT_EQ(StoredCount(), 0u);
}

// A 300-byte kind is refused before any host call, which the unchanged call count shows.
TEST_F(NoteDetails, AKindLargerThanTheScratchBufferIsNeverScannedOrSaved) {
    NoteMark big(300);
    const std::size_t calls = store().calls.size();
    EXPECT_EQ(big._ScanForNoteID(Note(0, 0)), -1);
    EXPECT_FALSE(big.SaveAt(Note(0, 0)));
    EXPECT_EQ(store().calls.size(), calls);
    EXPECT_FALSE(HasFlag(0, qe::kNoteDetails));

    // A kind exactly kScratchSize bytes long is accepted.
    NoteMark fits(tc::__TCEntryDetail::kScratchSize);
    ASSERT_TRUE(fits.SaveAt(Note(0, 0)));
    EXPECT_EQ(fits._ScanForNoteID(Note(0, 0)), 0);
}

TEST_F(NoteDetails, HasAnyModAsksIncidentZeroOnly) {
    // A record at incident 1 alone does not count as a modification.
    store().Put(NoteMark::kTag, EntryDetailId(Number(2), 1), tessaro::RecordBytes(4, 0));
    NoteMark mark;
    EXPECT_FALSE(mark._HasAnyMod(Note(2, 0)));
    store().Put(NoteMark::kTag, EntryDetailId(Number(2), 0), tessaro::RecordBytes(4, 0));
    EXPECT_TRUE(mark._HasAnyMod(Note(2, 0)));
    // The check leaves the mark's own loaded data untouched.
    EXPECT_EQ(mark.loadedSize, 0);  // its own record was not touched
}

TEST_F(HostTest, CellDetailsWalkTheIncidentsOfOneStaffAndMeasure) {
    store().SetKind(tc::Tag("CMtx"), tessaro::RecordKind::CellDetail);
    // The first byte of each record is 0x40 plus its incident, so storage[0] shows which record
    // was loaded last.
    for (int16_t inci : {0, 1, 3})
        store().Put(tc::Tag("CMtx"), tessaro::CellDetailId(1, 2, inci), tessaro::RecordBytes(4, uint8_t(0x40 + inci)));
    CellMark detail;
    // CellMark does not override ClassName, so the base name is reported.
    EXPECT_STREQ(detail.ClassName(), "__TCCellDetail");
    EXPECT_FALSE(detail.LoadFirst());
    EXPECT_EQ(Calls("TX_LoadQData"), 0u);
    // The cell gives measure 2 and staff 1, matching the stored keys.
    tc::TCCell cell(2, 1);
    detail.ownerCell = &cell;
    ASSERT_TRUE(detail.LoadFirst());
    EXPECT_EQ(detail.GetIncident(), 0);
    EXPECT_EQ(detail.GetStaff(), 1);
    EXPECT_EQ(detail.GetMeasure(), 2);
    ASSERT_TRUE(detail.LoadNext());
    EXPECT_EQ(detail.GetIncident(), 1);
    // Incident 2 is missing. The detail keeps incident 1's four bytes, and storage[0] is 0x41.
    EXPECT_FALSE(detail.LoadNext());
    EXPECT_EQ(detail.GetIncident(), 1);
    EXPECT_EQ(detail.loadedSize, 4);
    EXPECT_EQ(detail.storage[0], 0x41);
    // No records are stored under these keys.
    EXPECT_FALSE(detail.Load(1, 1, 0));
}

}  // namespace
}  // namespace details_test
