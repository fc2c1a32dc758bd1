// The records of one document, kept by tag and 8-byte identifier block, each
// with its own size. The record services of the host work on this store;
// tests place and read records here directly. Each tag's records lie in one
// array in visiting order, so that finding a record, its neighbours or the
// next free number costs a binary search, not a walk of the tag.
//
// Order: the records of one tag are visited by item number, then incident,
// then the last four bytes of the identifier (all compared as numbers; the
// item and incident as signed 16-bit words).
//
// How an identifier block is read depends on the tag's record kind:
//   - numbered records: item number (bytes 0-1), incident (bytes 2-3), the
//     last four bytes;
//   - details (of an entry: entry number over bytes 0-3; of a cell: staff and
//     measure): the owner in bytes 0-3, the incident in bytes 4-5; bytes 6-7
//     are not part of the identity and are stored as 0.
// The host's own detail tags are known to every store; tests declare others.
//
// Creating a record: the host assigns the part of the identifier block that
// the caller marked with -1, and writes it back into the block:
//   - numbered, item word -1: the new item number is one above the highest
//     item number of the tag, at least 1; the other bytes are kept;
//   - numbered, else incident word -1: the new incident is one above the
//     highest incident among the tag's records with the same item number and
//     last four bytes, at least 0;
//   - details, incident -1: the new incident is one above the highest among
//     the tag's records of the same owner, at least 0 (any owner, including
//     entry numbers whose halves are 0xFFFF);
//   - else the block names the record itself, which must not exist yet.
// Deleting a detail closes the gap: the owner's later incidents move down by
// one, so its details stay numbered 0, 1, 2, ... as the host keeps them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessaro {

using RecordId = std::array<unsigned char, 8>;
using RecordBytes = std::vector<unsigned char>;

// An identifier block: item number, incident and the last four bytes.
RecordId MakeRecordId(int16_t item, int16_t incident = 0, uint32_t tail = 0);

enum class RecordKind { Numbered, EntryDetail, CellDetail };

// One record call as it reached the host.
struct RecordCall {
    std::string service;
    uint32_t tag = 0;
    RecordId id{};         // the identifier block as the caller passed it
    int32_t size = 0;      // TX_LoadQData: the size pointed to on entry (0 without a pointer)
    bool buffer = false;   // whether a buffer was passed
    uint32_t version = 0;
    int16_t result = 0;
};

class RecordStore {
public:
    RecordStore();

    // How identifier blocks of `tag` are read (see above); tags not declared are numbered records.
    void SetKind(uint32_t tag, RecordKind kind) { tags[tag].kind = kind; }
    RecordKind KindOf(uint32_t tag) const;
    // Places a record, replacing one with the same tag and identifier.
    void Put(uint32_t tag, const RecordId& id, RecordBytes bytes);
    // Places many records of a tag at once, as Put one after the other
    // would, in one merge whatever their order: a reader adding details of
    // entries numbered past 32767 (which the visiting order interleaves)
    // never moves the tag's array once per record.
    void PutAll(uint32_t tag, std::vector<std::pair<RecordId, RecordBytes>> batch);
    // The record's bytes, or null when there is none.
    const RecordBytes* Find(uint32_t tag, const RecordId& id) const;
    bool Erase(uint32_t tag, const RecordId& id);
    // The identifiers of all records of a tag, in visiting order; of one item only.
    std::vector<RecordId> Ids(uint32_t tag) const;
    std::vector<RecordId> Ids(uint32_t tag, int16_t item) const;
    // Removes every record of the tag.
    void EraseAll(uint32_t tag);
    std::size_t Count(uint32_t tag) const;
    std::size_t Size() const;

    // The numbers a new record takes (see Create): one above the highest item
    // of the tag, at least 1; one above the highest incident of the item and
    // tail, at least 0; a detail owner's next incident. None when that number
    // would pass 32767: the host's numbering is full.
    std::optional<int16_t> NextItem(uint32_t tag) const;
    std::optional<int16_t> NextIncident(uint32_t tag, int16_t item, uint32_t tail = 0) const;
    std::optional<int16_t> NextDetailIncident(uint32_t tag, const RecordId& owner) const;
    // The host fills the caller's buffer with some records yet answers zero;
    // marks a placed record to be answered that way.
    void AnswerZeroAfterDelivery(uint32_t tag, const RecordId& id) { zeroAnswers.insert(KeyOf(tag, id.data())); }
    // The host refuses to write this record (a locked or damaged record):
    // saves of it answer 0 and change nothing.
    void RefuseSaves(uint32_t tag, const RecordId& id) { refusedSaves.insert(KeyOf(tag, id.data())); }

    // The services' semantics; each returns the 16-bit host result.
    // Load: copies at most *size bytes and sets *size to the count copied;
    // with a null buffer only reports the record's size.
    int16_t Load(uint32_t tag, const unsigned char* id, void* buffer, int32_t* size) const;
    // Writes the record, creating it when absent; it takes the given size.
    int16_t Save(uint32_t tag, const unsigned char* id, const void* buffer, int32_t size);
    int16_t Create(uint32_t tag, unsigned char* id, const void* buffer, int32_t size);
    int16_t Delete(uint32_t tag, const unsigned char* id);
    // Move the identifier block to the next (previous) record of the tag; with
    // a buffer, also copy up to `size` bytes of that record.
    int16_t Next(uint32_t tag, unsigned char* id, void* buffer, int32_t size) const;
    int16_t Previous(uint32_t tag, unsigned char* id, void* buffer, int32_t size) const;

    // Every record call the host received for this document, oldest first.
    std::vector<RecordCall> calls;
    // The record calls of one service.
    std::vector<RecordCall> CallsOf(const std::string& service) const;

private:
    struct Key {
        uint32_t tag;
        int16_t item;
        int16_t incident;
        uint32_t tail;
        auto operator<=>(const Key&) const = default;
    };
    struct Stored {
        Key key;
        RecordBytes bytes;
    };
    // One tag's records, ordered by key.
    struct TagRecords {
        RecordKind kind = RecordKind::Numbered;
        std::vector<Stored> records;
    };
    Key KeyOf(uint32_t tag, const unsigned char* id) const;
    static RecordId IdOf(const Key& key);
    const std::vector<Stored>* RecordsOf(uint32_t tag) const;
    // The records of an item (and, for a detail owner, its incident word too): [first, last).
    using Range = std::pair<std::vector<Stored>::const_iterator, std::vector<Stored>::const_iterator>;
    static Range ItemRange(const std::vector<Stored>& records, const Key& key, bool withIncident);
    const Stored* FindStored(const Key& key) const;
    void Place(const Key& key, RecordBytes bytes);
    std::unordered_map<uint32_t, TagRecords> tags;
    std::set<Key> zeroAnswers;
    std::set<Key> refusedSaves;
};

}  // namespace tessaro
