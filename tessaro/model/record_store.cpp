#include "tessaro/model/record_store.h"

#include <algorithm>
#include <cstring>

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
uint32_t DetailTail(int32_t incident) { return static_cast<uint16_t>(incident); }

}  // namespace

RecordStore::RecordStore()
    : kinds{{kArticulationTag, RecordKind::EntryDetail},
            {kTupletDefTag, RecordKind::EntryDetail},
            {records::kMidiExpression, RecordKind::CellDetail}} {}

RecordKind RecordStore::KindOf(uint32_t tag) const {
    auto it = kinds.find(tag);
    return it == kinds.end() ? RecordKind::Numbered : it->second;
}

RecordStore::Key RecordStore::KeyOf(uint32_t tag, const unsigned char* id) const {
    uint32_t tail = rid::tail.get(id);
    if (IsDetail(KindOf(tag))) tail = DetailTail(rid::detailIncident.get(id));
    return Key{tag, rid::item.get(id), rid::incident.get(id), tail};
}

RecordId RecordStore::IdOf(const Key& key) { return MakeRecordId(key.item, key.incident, key.tail); }

void RecordStore::Put(uint32_t tag, const RecordId& id, RecordBytes bytes) {
    records[KeyOf(tag, id.data())] = std::move(bytes);
}

const RecordBytes* RecordStore::Find(uint32_t tag, const RecordId& id) const {
    auto it = records.find(KeyOf(tag, id.data()));
    return it == records.end() ? nullptr : &it->second;
}

bool RecordStore::Erase(uint32_t tag, const RecordId& id) { return records.erase(KeyOf(tag, id.data())) > 0; }

std::vector<RecordId> RecordStore::Ids(uint32_t tag) const {
    std::vector<RecordId> ids;
    for (auto it = records.lower_bound(Key{tag, INT16_MIN, INT16_MIN, 0}); it != records.end() && it->first.tag == tag; ++it)
        ids.push_back(IdOf(it->first));
    return ids;
}

std::size_t RecordStore::Count(uint32_t tag) const { return Ids(tag).size(); }

std::vector<RecordCall> RecordStore::CallsOf(const std::string& service) const {
    std::vector<RecordCall> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out), [&](const RecordCall& c) { return c.service == service; });
    return out;
}

int16_t RecordStore::Load(uint32_t tag, const unsigned char* id, void* buffer, int32_t* size) const {
    auto it = records.find(KeyOf(tag, id));
    if (it == records.end()) return 0;
    const auto stored = static_cast<int32_t>(it->second.size());
    if (buffer == nullptr) {
        if (size != nullptr) *size = stored;
        return 1;
    }
    if (size == nullptr) return 0;  // no room is known: nothing can be delivered safely
    const int32_t n = std::clamp(*size, 0, stored);
    if (n > 0) std::memcpy(buffer, it->second.data(), static_cast<std::size_t>(n));
    *size = n;
    return static_cast<int16_t>(zeroAnswers.count(it->first) != 0 ? 0 : 1);
}

int16_t RecordStore::Save(uint32_t tag, const unsigned char* id, const void* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0) return 0;
    const Key key = KeyOf(tag, id);
    if (refusedSaves.count(key) != 0) return 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    records[key] = RecordBytes(bytes, bytes + size);
    return 1;
}

int16_t RecordStore::Create(uint32_t tag, unsigned char* id, const void* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0) return 0;
    Key key = KeyOf(tag, id);
    const auto first = records.lower_bound(Key{tag, INT16_MIN, INT16_MIN, 0});
    auto sameTag = [&](auto it) { return it != records.end() && it->first.tag == tag; };
    if (IsDetail(KindOf(tag))) {
        if (DetailIncident(key.tail) == -1) {
            int32_t highest = -1;
            for (auto it = first; sameTag(it); ++it)
                if (it->first.item == key.item && it->first.incident == key.incident)
                    highest = std::max<int32_t>(highest, DetailIncident(it->first.tail));
            if (highest >= INT16_MAX) return 0;
            key.tail = DetailTail(highest + 1);
        } else if (records.count(key) != 0) {
            return 0;
        }
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        records[key] = RecordBytes(bytes, bytes + size);
        // Only the incident is the host's to fill in.
        rid::detailIncident.set(id, DetailIncident(key.tail));
        return 1;
    }
    if (key.item == -1) {
        int32_t highest = 0;
        for (auto it = first; sameTag(it); ++it) highest = std::max<int32_t>(highest, it->first.item);
        if (highest >= INT16_MAX) return 0;
        key.item = static_cast<int16_t>(highest + 1);
    } else if (key.incident == -1) {
        int32_t highest = -1;
        for (auto it = first; sameTag(it); ++it)
            if (it->first.item == key.item && it->first.tail == key.tail) highest = std::max<int32_t>(highest, it->first.incident);
        if (highest >= INT16_MAX) return 0;
        key.incident = static_cast<int16_t>(highest + 1);
    } else if (records.count(key) != 0) {
        return 0;
    }
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    records[key] = RecordBytes(bytes, bytes + size);
    const RecordId assigned = IdOf(key);
    std::memcpy(id, assigned.data(), assigned.size());
    return 1;
}

int16_t RecordStore::Delete(uint32_t tag, const unsigned char* id) {
    const Key gone = KeyOf(tag, id);
    if (records.erase(gone) == 0) return 0;
    if (!IsDetail(KindOf(tag))) return 1;
    // The owner's later details move down one incident, lowest first.
    std::vector<Key> later;
    for (auto it = records.upper_bound(gone);
         it != records.end() && it->first.tag == tag && it->first.item == gone.item && it->first.incident == gone.incident; ++it)
        if (DetailIncident(it->first.tail) > DetailIncident(gone.tail)) later.push_back(it->first);
    for (const Key& key : later) {
        auto node = records.extract(key);
        node.key().tail = DetailTail(DetailIncident(key.tail) - 1);
        records.insert(std::move(node));
    }
    return 1;
}

namespace {
void CopyOut(const RecordBytes& bytes, void* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0) return;
    std::memcpy(buffer, bytes.data(), std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(size)));
}
}  // namespace

int16_t RecordStore::Next(uint32_t tag, unsigned char* id, void* buffer, int32_t size) const {
    auto it = records.upper_bound(KeyOf(tag, id));
    if (it == records.end() || it->first.tag != tag) return 0;
    const RecordId next = IdOf(it->first);
    std::memcpy(id, next.data(), next.size());
    CopyOut(it->second, buffer, size);
    return 1;
}

int16_t RecordStore::Previous(uint32_t tag, unsigned char* id, void* buffer, int32_t size) const {
    auto it = records.lower_bound(KeyOf(tag, id));
    if (it == records.begin()) return 0;
    --it;
    if (it->first.tag != tag) return 0;
    const RecordId previous = IdOf(it->first);
    std::memcpy(id, previous.data(), previous.size());
    CopyOut(it->second, buffer, size);
    return 1;
}

}  // namespace tessaro
