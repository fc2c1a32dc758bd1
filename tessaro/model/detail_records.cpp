/*
 * Places and reads detail, text and articulation records in the document's RecordStore, keyed by
 * tag and identifier block. Entry details are numbered by incident from 0, and EntryDetails and
 * AddEntryDetail both treat the first missing incident as the end of the run. An articulation is a
 * definition stored once under an item number, plus a per-entry record naming that number;
 * AttachArticulation places that record and flags the entry.
 */
#include "tessaro/model/detail_records.h"

#include <algorithm>
#include <optional>

#include "host/document_record_fields.h"
#include "host/host_records.h"

namespace tessaro {

namespace rid = tc::recordid;
namespace ad = tc::articulationdef;

RecordId EntryDetailId(uint32_t entryNumber, int16_t incident) {
    // Zeroed first, so the bytes no field covers stay 0.
    RecordId id{};
    rid::entryNumber.set(id.data(), static_cast<int32_t>(entryNumber));
    rid::detailIncident.set(id.data(), incident);
    return id;
}

RecordId CellDetailId(int16_t staff, int16_t measure, int16_t incident) {
    RecordId id{};
    rid::staff.set(id.data(), staff);
    rid::measure.set(id.data(), measure);
    rid::cellIncident.set(id.data(), incident);
    return id;
}

std::vector<RecordBytes> EntryDetails(const RecordStore& store, uint32_t tag, uint32_t entryNumber) {
    std::vector<RecordBytes> out;
    // Stops at the first missing incident: with incidents 0, 1 and 3 stored, only the records of 0
    // and 1 are returned.
    for (int32_t inci = 0; inci <= INT16_MAX; ++inci) {
        const RecordBytes* bytes = store.Find(tag, EntryDetailId(entryNumber, static_cast<int16_t>(inci)));
        if (bytes == nullptr) break;
        out.push_back(*bytes);
    }
    return out;
}

int16_t AddEntryDetail(RecordStore& store, uint32_t tag, uint32_t entryNumber, RecordBytes bytes) {
    int32_t incident = 0;
    // Takes the first free incident, which ends the gap-free run: with 0, 1 and 3 stored, the
    // record goes to 2, and EntryDetails then also reaches 3.
    while (incident <= INT16_MAX && store.Find(tag, EntryDetailId(entryNumber, static_cast<int16_t>(incident))) != nullptr)
        ++incident;
    if (incident > INT16_MAX) return -1;  // the numbering is full: nothing overwritten
    store.Put(tag, EntryDetailId(entryNumber, static_cast<int16_t>(incident)), std::move(bytes));
    return static_cast<int16_t>(incident);
}

EntryRecord* FindEntry(Document& doc, uint32_t entryNumber) {
    // Searches every layer's entries in map order and returns the first match; the pointer leads
    // into that layer's entry vector.
    for (auto& [key, content] : doc.layers)
        for (EntryRecord& entry : content.entries)
            if (tc::qxentry::entryNumber.get(entry.data()) == entryNumber) return &entry;
    return nullptr;
}

void PutRawText(RecordStore& store, int16_t number, const std::string& text, uint32_t tag) {
    RecordBytes bytes(text.begin(), text.end());
    // RawText reads up to this zero, so an embedded zero byte cuts the text short on reading.
    bytes.push_back(0);
    store.Put(tag, MakeRecordId(number), std::move(bytes));
}

std::string RawText(const RecordStore& store, int16_t number, uint32_t tag) {
    const RecordBytes* bytes = store.Find(tag, MakeRecordId(number));
    if (bytes == nullptr) return {};
    const auto end = std::find(bytes->begin(), bytes->end(), 0);
    return std::string(bytes->begin(), end);
}

void PutTextBlock(RecordStore& store, int16_t item, int16_t textNumber) {
    RecordBytes bytes(kTextBlockSize, 0);
    // Only the raw text number is set; every other field of the block stays 0.
    tc::textblockrec::rawText.set(bytes.data(), static_cast<uint16_t>(textNumber));
    store.Put(kTextBlockTag, MakeRecordId(item), std::move(bytes));
}

RecordBytes ArticulationDefBytes(const ArticulationSymbol& symbol) {
    RecordBytes bytes(kArticulationDefSize, 0);
    unsigned char* r = bytes.data();
    ad::mainSymbolChar.set(r, symbol.mainChar);
    ad::mainSymbolEffects.set(r, symbol.effects);
    ad::mainSymbolFont.set(r, symbol.font);
    ad::mainSymbolSize.set(r, symbol.size);
    ad::defFlags.set(r, symbol.defFlags);
    ad::flippedSymbolChar.set(r, symbol.flippedChar);
    // The flipped symbol shares the main symbol's effects, font and size; only its character
    // differs.
    ad::flippedSymbolEffects.set(r, symbol.effects);
    ad::flippedSymbolFont.set(r, symbol.font);
    ad::flippedSymbolSize.set(r, symbol.size);
    ad::symbolFlags.set(r, symbol.symbolFlags);
    return bytes;
}

RecordBytes ArticulationBytes(int16_t definition) {
    RecordBytes bytes(kArticulationSize, 0);
    tc::articulation::definitionID.set(bytes.data(), definition);
    return bytes;
}

int16_t FindArticulationDef(const RecordStore& store, const RecordBytes& bytes) {
    for (const RecordId& id : store.Ids(kArticulationDefTag)) {
        const RecordBytes* stored = store.Find(kArticulationDefTag, id);
        // Exact byte comparison, so any differing byte means no match; the first match in the
        // order Ids lists them wins.
        if (stored != nullptr && *stored == bytes) return rid::item.get(id.data());
    }
    return 0;
}

int16_t AddArticulationDef(RecordStore& store, const RecordBytes& bytes) {
    const std::optional<int16_t> number = store.NextItem(kArticulationDefTag);
    if (!number) return 0;
    store.Put(kArticulationDefTag, MakeRecordId(*number), bytes);
    return *number;
}

int16_t AttachArticulation(Document& doc, uint32_t entryNumber, int16_t definition) {
    EntryRecord* entry = FindEntry(doc, entryNumber);
    // The entry is looked up before anything is placed, so an unknown entry leaves the store
    // untouched.
    if (entry == nullptr) return -1;
    const int16_t incident = AddEntryDetail(doc.records, kArticulationTag, entryNumber, ArticulationBytes(definition));
    if (incident < 0) return -1;
    namespace qe = tc::qxentry;
    // ORed in only after the record is placed, which keeps the entry's other flags.
    qe::entryFlags.set(entry->data(), qe::entryFlags.get(entry->data()) | qe::kArticulations);
    return incident;
}

std::vector<int16_t> ArticulationsOf(const RecordStore& store, uint32_t entryNumber) {
    std::vector<int16_t> out;
    for (const RecordBytes& bytes : EntryDetails(store, kArticulationTag, entryNumber))
        out.push_back(bytes.size() >= 2 ? tc::articulation::definitionID.get(bytes.data()) : int16_t{0});
    return out;
}

}  // namespace tessaro
