/*
 * Stores host records per tag in a vector kept sorted by key, so finding a record, scanning an
 * item's records and stepping to the next or previous one are binary searches, and the highest
 * item is the last record's. A key is the tag plus the id's item, incident and tail; for tags
 * registered as details the tail holds only the detail's incident, so an owner's details sort
 * together by that incident. Load, Save, Create, Delete, Next and Previous answer the host's
 * record services with 1 or 0, Create fills in numbers given as -1, and Delete renumbers an
 * owner's later details.
 */
#include "tessaro/model/record_store.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "host/host_records.h"
#include "tessaro/model/detail_records.h"
#include "tessaro/services/document_records.h"

namespace tessaro {

namespace rid = tc::recordid;

RecordId MakeRecordId(int16_t item, int16_t incident, uint32_t tail) {
    RecordId id{};
    rid::item.set(id.data(), item);
    rid::incident.set(id.data(), incident);
    rid::tail.set(id.data(), tail);
    return id;
}

namespace {

bool IsDetail(RecordKind kind) { return kind == RecordKind::EntryDetail || kind == RecordKind::CellDetail; }

// A detail's incident sits in the low half of the key's last four bytes.
int16_t DetailIncident(uint32_t tail) { return static_cast<int16_t>(tail & 0xFFFFu); }
// The cast keeps the incident's low 16 bits, so -1 becomes 0xFFFF, which DetailIncident reads back
// as -1.
uint32_t DetailTail(int32_t incident) { return static_cast<uint16_t>(incident); }

// One above `highest`, unless that passes the host's 16-bit numbering.
std::optional<int16_t> Above(int32_t highest) {
    // Stopping at INT16_MAX keeps a new number from wrapping negative: highest 5 gives 6, highest
    // -1 gives 0.
    if (highest >= INT16_MAX) return std::nullopt;
    return static_cast<int16_t>(highest + 1);
}

}  // namespace

// Only these three tags are details from the start; KindOf treats any tag without an entry as
// Numbered.
RecordStore::RecordStore() {
    SetKind(kArticulationTag, RecordKind::EntryDetail);
    SetKind(kTupletDefTag, RecordKind::EntryDetail);
    SetKind(records::kMidiExpression, RecordKind::CellDetail);
}

RecordKind RecordStore::KindOf(uint32_t tag) const {
    auto it = tags.find(tag);
    return it == tags.end() ? RecordKind::Numbered : it->second.kind;
}

RecordStore::Key RecordStore::KeyOf(uint32_t tag, const unsigned char* id) const {
    uint32_t tail = rid::tail.get(id);
    // A detail's key keeps only the incident from the id's detail field in its tail, so its
    // details order and compare by that incident alone.
    if (IsDetail(KindOf(tag))) tail = DetailTail(rid::detailIncident.get(id));
    return Key{tag, rid::item.get(id), rid::incident.get(id), tail};
}

RecordId RecordStore::IdOf(const Key& key) { return MakeRecordId(key.item, key.incident, key.tail); }

const std::vector<RecordStore::Stored>* RecordStore::RecordsOf(uint32_t tag) const {
    auto it = tags.find(tag);
    return it == tags.end() ? nullptr : &it->second.records;
}

namespace {
template <class Records, class Key>
auto LowerBound(Records& records, const Key& key) {
    return std::lower_bound(records.begin(), records.end(), key, [](const auto& r, const Key& k) { return r.key < k; });
}
template <class Records, class Key>
auto UpperBound(Records& records, const Key& key) {
    return std::upper_bound(records.begin(), records.end(), key, [](const Key& k, const auto& r) { return k < r.key; });
}
}  // namespace

RecordStore::Range RecordStore::ItemRange(const std::vector<Stored>& records, const Key& key, bool withIncident) {
    // The bounds span every incident and tail of the item, or with `withIncident` only the given
    // incident's tails: for item 5, incident 2 they run from {5, 2, 0} to {5, 2, UINT32_MAX}.
    const Key first{key.tag, key.item, withIncident ? key.incident : int16_t{INT16_MIN}, 0};
    const Key last{key.tag, key.item, withIncident ? key.incident : int16_t{INT16_MAX}, UINT32_MAX};
    return {LowerBound(records, first), UpperBound(records, last)};
}

const RecordStore::Stored* RecordStore::FindStored(const Key& key) const {
    const auto* records = RecordsOf(key.tag);
    if (records == nullptr) return nullptr;
    auto it = LowerBound(*records, key);
    return it != records->end() && it->key == key ? &*it : nullptr;
}

void RecordStore::Place(const Key& key, RecordBytes bytes) {
    auto& records = tags[key.tag].records;
    // Records are mostly placed in order: appending is the common case.
    if (records.empty() || records.back().key < key) {
        records.push_back(Stored{key, std::move(bytes)});
        return;
    }
    // Out of order: replace the record with the same key, else insert at its sorted place, so keys
    // stay unique and ordered.
    auto it = LowerBound(records, key);
    if (it != records.end() && it->key == key) it->bytes = std::move(bytes);
    else records.insert(it, Stored{key, std::move(bytes)});
}

void RecordStore::Put(uint32_t tag, const RecordId& id, RecordBytes bytes) { Place(KeyOf(tag, id.data()), std::move(bytes)); }

// Merges a whole batch in one pass instead of one sorted insertion per record; the stable sort
// keeps records with equal keys in batch order, so the skip below keeps the batch's last one.
void RecordStore::PutAll(uint32_t tag, std::vector<std::pair<RecordId, RecordBytes>> batch) {
    std::vector<Stored> added;
    added.reserve(batch.size());
    for (auto& [id, bytes] : batch) added.push_back(Stored{KeyOf(tag, id.data()), std::move(bytes)});
    std::stable_sort(added.begin(), added.end(), [](const Stored& a, const Stored& b) { return a.key < b.key; });
    auto& records = tags[tag].records;
    std::vector<Stored> merged;
    merged.reserve(records.size() + added.size());
    auto old = records.begin();
    for (auto it = added.begin(); it != added.end(); ++it) {
        // Of records with the same identifier, the last placed stays.
        if (std::next(it) != added.end() && std::next(it)->key == it->key) continue;
        while (old != records.end() && old->key < it->key) merged.push_back(std::move(*old++));
        // A stored record with the batch record's key is dropped in favour of the batch record.
        if (old != records.end() && old->key == it->key) ++old;
        merged.push_back(std::move(*it));
    }
    // Stored records after the batch's highest key follow unchanged.
    std::move(old, records.end(), std::back_inserter(merged));
    records = std::move(merged);
}

const RecordBytes* RecordStore::Find(uint32_t tag, const RecordId& id) const {
    const Stored* found = FindStored(KeyOf(tag, id.data()));
    return found == nullptr ? nullptr : &found->bytes;
}

bool RecordStore::Erase(uint32_t tag, const RecordId& id) {
    auto it = tags.find(tag);
    if (it == tags.end()) return false;
    auto& records = it->second.records;
    const Key key = KeyOf(tag, id.data());
    auto at = LowerBound(records, key);
    if (at == records.end() || at->key != key) return false;
    records.erase(at);
    return true;
}

void RecordStore::EraseAll(uint32_t tag) {
    if (auto it = tags.find(tag); it != tags.end()) it->second.records.clear();
}

std::vector<RecordId> RecordStore::Ids(uint32_t tag) const {
    std::vector<RecordId> ids;
    if (const auto* records = RecordsOf(tag)) {
        ids.reserve(records->size());
        for (const Stored& r : *records) ids.push_back(IdOf(r.key));
    }
    return ids;
}

std::vector<RecordId> RecordStore::Ids(uint32_t tag, int16_t item) const {
    std::vector<RecordId> ids;
    if (const auto* records = RecordsOf(tag)) {
        const auto [first, last] = ItemRange(*records, Key{tag, item, 0, 0}, false);
        for (auto it = first; it != last; ++it) ids.push_back(IdOf(it->key));
    }
    return ids;
}

std::size_t RecordStore::Count(uint32_t tag) const {
    const auto* records = RecordsOf(tag);
    return records == nullptr ? 0 : records->size();
}

std::size_t RecordStore::Size() const {
    std::size_t total = 0;
    for (const auto& [tag, kind] : tags) total += kind.records.size();
    return total;
}

// Item numbers start at 1: an empty tag gives 1, a last item of 7 gives 8, and a negative last
// item counts as 0.
std::optional<int16_t> RecordStore::NextItem(uint32_t tag) const {
    const auto* records = RecordsOf(tag);
    // Records are ordered by item first: the last holds the highest.
    return Above(records == nullptr || records->empty() ? 0 : std::max<int32_t>(0, records->back().key.item));
}

// Only the item's records with the same tail count; with none, the first incident is 0.
std::optional<int16_t> RecordStore::NextIncident(uint32_t tag, int16_t item, uint32_t tail) const {
    int32_t highest = -1;
    if (const auto* records = RecordsOf(tag)) {
        const auto [first, last] = ItemRange(*records, Key{tag, item, 0, 0}, false);
        for (auto it = first; it != last; ++it)
            if (it->key.tail == tail) highest = std::max<int32_t>(highest, it->key.incident);
    }
    return Above(highest);
}

// Counts the owner's details under its item and incident, whatever tail the owner id carries; an
// owner with details 0 and 1 gets 2, one without details gets 0.
std::optional<int16_t> RecordStore::NextDetailIncident(uint32_t tag, const RecordId& owner) const {
    int32_t highest = -1;
    if (const auto* records = RecordsOf(tag)) {
        const auto [first, last] = ItemRange(*records, KeyOf(tag, owner.data()), true);
        for (auto it = first; it != last; ++it) highest = std::max<int32_t>(highest, DetailIncident(it->key.tail));
    }
    return Above(highest);
}

std::vector<RecordCall> RecordStore::CallsOf(const std::string& service) const {
    std::vector<RecordCall> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out), [&](const RecordCall& c) { return c.service == service; });
    return out;
}

// A null buffer asks only for the stored size. Otherwise at most *size bytes are copied and *size
// becomes the count: with 10 stored bytes, *size 4 copies 4, and *size 20 copies 10 and sets *size
// to 10. A key in zeroAnswers still delivers its bytes but answers 0.
int16_t RecordStore::Load(uint32_t tag, const unsigned char* id, void* buffer, int32_t* size) const {
    const Stored* found = FindStored(KeyOf(tag, id));
    if (found == nullptr) return 0;
    const auto stored = static_cast<int32_t>(found->bytes.size());
    if (buffer == nullptr) {
        if (size != nullptr) *size = stored;
        return 1;
    }
    if (size == nullptr) return 0;  // no room is known: nothing can be delivered safely
    // A negative *size copies nothing.
    const int32_t n = std::clamp(*size, 0, stored);
    if (n > 0) std::memcpy(buffer, found->bytes.data(), static_cast<std::size_t>(n));
    *size = n;
    return static_cast<int16_t>(zeroAnswers.count(found->key) != 0 ? 0 : 1);
}

int16_t RecordStore::Save(uint32_t tag, const unsigned char* id, const void* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0) return 0;
    const Key key = KeyOf(tag, id);
    // A key in refusedSaves answers 0 and leaves any stored record as it was.
    if (refusedSaves.count(key) != 0) return 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    Place(key, RecordBytes(bytes, bytes + size));
    return 1;
}

// An id field set to -1 asks for a number: the detail incident for detail tags, else the item, or
// failing that the incident among the item's records with the same tail. Any fully given key must
// be free, and running past INT16_MAX answers 0.
int16_t RecordStore::Create(uint32_t tag, unsigned char* id, const void* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0) return 0;
    Key key = KeyOf(tag, id);
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    if (IsDetail(KindOf(tag))) {
        if (DetailIncident(key.tail) == -1) {
            const std::optional<int16_t> next = NextDetailIncident(tag, IdOf(key));
            if (!next) return 0;
            key.tail = DetailTail(*next);
        } else if (FindStored(key) != nullptr) {
            return 0;
        }
        Place(key, RecordBytes(bytes, bytes + size));
        // Only the incident is the host's to fill in.
        rid::detailIncident.set(id, DetailIncident(key.tail));
        return 1;
    }
    if (key.item == -1) {
        const std::optional<int16_t> next = NextItem(tag);
        if (!next) return 0;
        key.item = *next;
    } else if (key.incident == -1) {
        const std::optional<int16_t> next = NextIncident(tag, key.item, key.tail);
        if (!next) return 0;
        key.incident = *next;
    } else if (FindStored(key) != nullptr) {
        return 0;
    }
    Place(key, RecordBytes(bytes, bytes + size));
    const RecordId assigned = IdOf(key);
    // The whole id is written back, so the caller learns the number picked: with items up to 3
    // stored, item -1 gives item 4.
    std::memcpy(id, assigned.data(), assigned.size());
    return 1;
}

int16_t RecordStore::Delete(uint32_t tag, const unsigned char* id) {
    auto found = tags.find(tag);
    if (found == tags.end()) return 0;
    auto& records = found->second.records;
    const Key gone = KeyOf(tag, id);
    auto at = LowerBound(records, gone);
    if (at == records.end() || at->key != gone) return 0;
    at = records.erase(at);
    // Erasing returned the record after the gone one; since the owner's details follow in incident
    // order, lowering each later one by one keeps the vector sorted: details 0, 1, 2 with 1
    // deleted leave 0, 1.
    if (!IsDetail(found->second.kind)) return 1;
    // The owner's later details move down one incident; their order stays.
    for (; at != records.end() && at->key.item == gone.item && at->key.incident == gone.incident; ++at)
        if (DetailIncident(at->key.tail) > DetailIncident(gone.tail)) at->key.tail = DetailTail(DetailIncident(at->key.tail) - 1);
    return 1;
}

namespace {
// A null buffer or non-positive size copies nothing, yet the caller still answers 1; a short
// buffer takes only its first `size` bytes.
void CopyOut(const RecordBytes& bytes, void* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0) return;
    std::memcpy(buffer, bytes.data(), std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(size)));
}
}  // namespace

// The first record strictly after the id's key, so passing each answer's id back walks the tag
// forward; the found id is written into `id`.
int16_t RecordStore::Next(uint32_t tag, unsigned char* id, void* buffer, int32_t size) const {
    const auto* records = RecordsOf(tag);
    if (records == nullptr) return 0;
    auto it = UpperBound(*records, KeyOf(tag, id));
    if (it == records->end()) return 0;
    const RecordId next = IdOf(it->key);
    std::memcpy(id, next.data(), next.size());
    CopyOut(it->bytes, buffer, size);
    return 1;
}

// The last record strictly before the id's key, which walks the tag backwards the same way.
int16_t RecordStore::Previous(uint32_t tag, unsigned char* id, void* buffer, int32_t size) const {
    const auto* records = RecordsOf(tag);
    if (records == nullptr) return 0;
    auto it = LowerBound(*records, KeyOf(tag, id));
    if (it == records->begin()) return 0;
    --it;
    const RecordId previous = IdOf(it->key);
    std::memcpy(id, previous.data(), previous.size());
    CopyOut(it->bytes, buffer, size);
    return 1;
}

}  // namespace tessaro
