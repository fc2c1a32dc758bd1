// The document model's records in the substitute host, and the services
// that derive from them: the staff settings in force at a position and the page
// layout update.
#include "tessaro/services/document_records.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "tessaro/model/detail_records.h"
#include "tessaro/services/service.h"

namespace tessaro::records {

namespace {

// The record of `tag` and `id`, zero-filled to at least `size` bytes.
RecordBytes Get(const RecordStore& store, uint32_t tag, const RecordId& id, std::size_t size) {
    // A missing record and a short one are both zero-padded to `size`, so the setters below can
    // write any field under that size. A longer record keeps its extra bytes.
    const RecordBytes* found = store.Find(tag, id);
    RecordBytes bytes = found != nullptr ? *found : RecordBytes();
    if (bytes.size() < size) bytes.resize(size, 0);
    return bytes;
}

// Sets or clears the bits of `mask` in a 16-bit field and leaves the field's other bits as they
// were.
template <class F>
void Switch(RecordBytes& bytes, F field, uint16_t mask, bool on) {
    uint16_t w = field.get(bytes.data());
    w = on ? static_cast<uint16_t>(w | mask) : static_cast<uint16_t>(w & ~mask);
    field.set(bytes.data(), w);
}

// Clears the barline bits, then puts the low four bits of `style` at kBarlineShift; higher bits of
// `style` are dropped.
template <class F>
void SetBarline(RecordBytes& bytes, F field, int style) {
    auto w = static_cast<uint16_t>(field.get(bytes.data()) & ~measure::kBarlineBits);
    field.set(bytes.data(), static_cast<uint16_t>(w | ((style & 0x0F) << measure::kBarlineShift)));
}

// Zero-fills the field and copies at most size - 1 bytes, so the text always ends in a zero byte
// inside the field and longer text is cut. `size` must be at least 1.
void PutText(unsigned char* field, std::size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// The record layouts the framework reads are the ones placed here.
namespace staffrec = tc::staffrec;
namespace pagerec = tc::pagerec;
namespace systemrec = tc::systemrec;
namespace exprrec = tc::exprrec;

}  // namespace

// The measure record is read, changed and written back whole, so fields set by the other measure
// setters survive.
void SetMeasureKey(Document& doc, int16_t m, int16_t keyValue) {
    RecordBytes bytes = Get(doc.records, kMeasure, MakeRecordId(m), kMeasureSize);
    measure::keyValue.set(bytes.data(), keyValue);
    doc.records.Put(kMeasure, MakeRecordId(m), std::move(bytes));
}

// The left barline goes in newFlags and the right one in measureFlags.
void SetMeasureBarlines(Document& doc, int16_t m, int left, int right) {
    RecordBytes bytes = Get(doc.records, kMeasure, MakeRecordId(m), kMeasureSize);
    SetBarline(bytes, measure::newFlags, left);
    SetBarline(bytes, measure::measureFlags, right);
    doc.records.Put(kMeasure, MakeRecordId(m), std::move(bytes));
}

void SetMeasurePageBreak(Document& doc, int16_t m, bool on) {
    RecordBytes bytes = Get(doc.records, kMeasure, MakeRecordId(m), kMeasureSize);
    Switch(bytes, measure::newFlags, measure::kPageBreak, on);
    doc.records.Put(kMeasure, MakeRecordId(m), std::move(bytes));
}

// Measure records are numbered from 1, one per entry of doc.measures. Existing records are left as
// they are; only missing ones are added, all zero.
void EnsureMeasureRecords(Document& doc) {
    for (std::size_t i = 0; i < doc.measures.size(); ++i) {
        const auto m = static_cast<int16_t>(i + 1);
        if (doc.records.Find(kMeasure, MakeRecordId(m)) == nullptr)
            doc.records.Put(kMeasure, MakeRecordId(m), RecordBytes(kMeasureSize, 0));
    }
}

// The end is stored one past endMeasure and the number one below startNumber. For measures 1 to 8
// numbered from 1, the words hold 1, 9 and 0, each written low byte first. Returns 0, storing
// nothing, when the numbering has no item left.
int16_t AddMeasureNumberRegion(Document& doc, bool newLayout, int16_t startMeasure, int16_t endMeasure,
                               int16_t startNumber, const std::string& prefix, const std::string& suffix) {
    const tc::numregion::Layout& o = newLayout ? tc::numregion::kNew : tc::numregion::kOld;
    RecordBytes bytes(newLayout ? kNewNumberRegionSize : kOldNumberRegionSize, 0);
    auto word = [&](std::size_t at, int16_t v) {
        bytes[at] = static_cast<unsigned char>(static_cast<uint16_t>(v) & 0xFF);
        bytes[at + 1] = static_cast<unsigned char>(static_cast<uint16_t>(v) >> 8);
    };
    word(o.startMeasure, startMeasure);
    word(o.endMeasure, static_cast<int16_t>(endMeasure + 1));
    word(o.startNumber, static_cast<int16_t>(startNumber - 1));
    PutText(bytes.data() + o.prefix, o.prefixSize, prefix);
    PutText(bytes.data() + o.suffix, o.suffixSize, suffix);
    const std::optional<int16_t> item = doc.records.NextItem(kMeasureNumberRegion);
    if (!item) return 0;
    doc.records.Put(kMeasureNumberRegion, MakeRecordId(*item), std::move(bytes));
    return *item;
}

// Stores the text with a terminating zero under the next item number of `tag`. Returns 0 when
// there is none.
int16_t AddRawText(Document& doc, uint32_t tag, const std::string& text) {
    const std::optional<int16_t> number = doc.records.NextItem(tag);
    if (!number) return 0;
    RecordBytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    doc.records.Put(tag, MakeRecordId(*number), std::move(bytes));
    return *number;
}

int16_t AddTextBlock(Document& doc, int16_t rawText) {
    const std::optional<int16_t> item = doc.records.NextItem(kTextBlock);
    if (!item) return 0;
    RecordBytes bytes(kTextBlockSize, 0);
    tc::textblockrec::rawText.set(bytes.data(), static_cast<uint16_t>(rawText));
    doc.records.Put(kTextBlock, MakeRecordId(*item), std::move(bytes));
    return *item;
}

// Zero means no transposition. Otherwise bit 0x2000 is set, the interval's low 8 bits fill bits
// 0-7 and the alteration's low 4 bits fill bits 8-11. For example, interval -2 and alteration -1
// give 0x2000 | 0xFE | 0xF00 = 0x2FFE.
uint16_t TranspositionWord(int interval, int alteration) {
    if (interval == 0 && alteration == 0) return 0;
    return static_cast<uint16_t>(0x2000 | (static_cast<unsigned>(interval) & 0xFF) |
                                 ((static_cast<unsigned>(alteration) & 0x0F) << 8));
}

// Both numberings are checked before AddRawText, so a raw text is never stored without a text
// block that refers to it.
void SetStaffRecord(Document& doc, int16_t staff, uint16_t transposition, const std::string& fullName) {
    RecordBytes bytes = Get(doc.records, kStaff, MakeRecordId(staff), kStaffSize);
    staffrec::transposition.set(bytes.data(), transposition);
    // A name the full text numbering has no room for is left out.
    if (!fullName.empty() && doc.records.NextItem(kRawText) && doc.records.NextItem(kTextBlock)) {
        const int16_t block = AddTextBlock(doc, AddRawText(doc, kRawText, fullName));
        staffrec::fullNameBlock.set(bytes.data(), static_cast<uint16_t>(block));
    }
    doc.records.Put(kStaff, MakeRecordId(staff), std::move(bytes));
}

// Copies the staff's base record, with the new transposition, into a change record keyed by staff,
// measure and position. The staff record itself stays unchanged, and LoadCurrentStaffSpec chooses
// between the two.
void SetStaffSpecChange(Document& doc, int16_t staff, int16_t m, int32_t position, uint16_t transposition) {
    RecordBytes bytes = Get(doc.records, kStaff, MakeRecordId(staff), kStaffSize);
    staffrec::transposition.set(bytes.data(), transposition);
    doc.records.Put(kCurrentStaffSpec, MakeRecordId(staff, m, static_cast<uint32_t>(position)), std::move(bytes));
}

// Modes outside 1 to 4 are ignored. The list's old entries are erased first, so a shorter list
// leaves none of them behind. Entries are numbered from 0.
void SetStaffList(Document& doc, int mode, int16_t list, const std::vector<int16_t>& staves) {
    if (mode < 1 || mode > 4) return;
    const uint32_t tag = kStaffLists[mode - 1];
    for (const RecordId& id : doc.records.Ids(tag, list)) doc.records.Erase(tag, id);
    for (std::size_t i = 0; i < staves.size(); ++i) {
        RecordBytes bytes(2, 0);
        tc::stafflistrec::staff.set(bytes.data(), staves[i]);
        doc.records.Put(tag, MakeRecordId(list, static_cast<int16_t>(i)), std::move(bytes));
    }
}

// Writes a whole new record, so every field but the displacement is zero.
void SetClefDef(Document& doc, int16_t index, int16_t displacementOffset) {
    RecordBytes bytes(kClefDefSize, 0);
    tc::clefrec::displacementOffset.set(bytes.data(), displacementOffset);
    doc.records.Put(kClefDef, MakeRecordId(index), std::move(bytes));
}

int16_t AddExpression(Document& doc, int16_t m, const ExpressionInfo& info) {
    // Every number first, so that an expression the numbering has no room
    // for leaves nothing behind.
    const std::optional<int16_t> inci = doc.records.NextIncident(kExpression, m);
    if (!inci) return -1;
    // A text expression needs a raw text, a text block and a text definition, so all three
    // numberings must have room. A shape needs none of them.
    if (!info.shape && !(doc.records.NextItem(kExpressionText) && doc.records.NextItem(kTextBlock) && doc.records.NextItem(kTextDef)))
        return -1;
    RecordBytes bytes(kExpressionSize, 0);
    if (!info.shape) {
        const int16_t block = AddTextBlock(doc, AddRawText(doc, kExpressionText, info.text));
        RecordBytes def(4, 0);
        tc::textdefrec::textBlock.set(def.data(), static_cast<uint16_t>(block));
        // A number for kTextDef was confirmed above, before anything was stored.
        const int16_t number = *doc.records.NextItem(kTextDef);
        doc.records.Put(kTextDef, MakeRecordId(number), std::move(def));
        exprrec::definition.set(bytes.data(), static_cast<uint16_t>(number));
    } else {
        exprrec::flags.set(bytes.data(), exprrec::kShape);
    }
    // Position = high word x 65536 + low word read as signed.
    const auto low = static_cast<int16_t>(static_cast<uint16_t>(info.position & 0xFFFF));
    exprrec::positionLow.set(bytes.data(), low);
    exprrec::positionHigh.set(bytes.data(), static_cast<int16_t>((static_cast<int64_t>(info.position) - low) / 65536));
    exprrec::staff.set(bytes.data(), info.staff);
    exprrec::staffList.set(bytes.data(), info.staffList);
    doc.records.Put(kExpression, MakeRecordId(m, *inci), std::move(bytes));
    return *inci;
}

// Incidents are numbered within the cell of staff and measure; the incident of 0 only names the
// cell when asking for the next number. Returns -1 when the cell is full.
int16_t AddMidiExpression(Document& doc, int16_t staff, int16_t m, int32_t position) {
    // Identified by staff, measure and the incident in bytes 4-5.
    const std::optional<int16_t> inci = doc.records.NextDetailIncident(kMidiExpression, CellDetailId(staff, m, 0));
    if (!inci) return -1;
    RecordBytes bytes(kMidiExpressionSize, 0);
    tc::midiexprrec::position.set(bytes.data(), position);
    doc.records.Put(kMidiExpression, CellDetailId(staff, m, *inci), std::move(bytes));
    return *inci;
}

// Replaces every page, system and system-staff record: one page from the plan and one system per
// start. Each system gets one staff per slot, stacked downward: with 3 slots and a distance of 80,
// staves sit at 0, -80 and -160. RedoLayout then spreads the systems over pages.
void SetLayout(Document& doc, const LayoutPlan& plan) {
    for (uint32_t tag : {kPage, kSystem, kSystemStaff}) doc.records.EraseAll(tag);
    RecordBytes page(kPageSize, 0);
    pagerec::height.set(page.data(), plan.pageHeight);
    pagerec::topMargin.set(page.data(), plan.topMargin);
    pagerec::bottomMargin.set(page.data(), plan.bottomMargin);
    pagerec::percentage.set(page.data(), 100);
    // Only the template value; RedoLayout rewrites firstSystem for each page it makes.
    pagerec::firstSystem.set(page.data(), 1);
    doc.records.Put(kPage, MakeRecordId(1), std::move(page));
    const auto staves = static_cast<int16_t>(doc.slots.size());
    for (std::size_t s = 0; s < plan.systemStarts.size(); ++s) {
        const auto number = static_cast<int16_t>(s + 1);
        RecordBytes system(kSystemSize, 0);
        systemrec::topDistance.set(system.data(), plan.systemTopDistance);
        systemrec::firstMeasure.set(system.data(), static_cast<uint16_t>(plan.systemStarts[s]));
        systemrec::scaling1.set(system.data(), 100);
        systemrec::scaling2.set(system.data(), 6144);
        doc.records.Put(kSystem, MakeRecordId(number), std::move(system));
        for (int16_t i = 0; i < staves; ++i) {
            RecordBytes inci(kSystemStaffSize, 0);
            tc::stafflistrec::verticalPosition.set(inci.data(), -static_cast<int32_t>(i) * plan.staffDistance);
            doc.records.Put(kSystemStaff, MakeRecordId(number, i), std::move(inci));
        }
    }
    doc.layoutFromSystems = true;
    RedoLayout(doc);
}

// Page 1 serves as the template for every page. Systems are taken in the order Ids lists them,
// each as high as its top distance plus the negated position of the last staff the store lists for
// it. A page starts at the first system, at a measure marked with a page break, or where the next
// system would pass the interior. With an interior of 1000 and systems of 400, pages start at
// systems 1 and 3. Returns the page count, or 0 with the pages untouched when there is no usable
// page 1.
int RedoLayout(Document& doc) {
    const RecordStore& store = doc.records;
    const RecordBytes* first = store.Find(kPage, MakeRecordId(1));
    if (first == nullptr || first->size() < static_cast<std::size_t>(kPageSize)) return 0;
    // A copy, because EraseAll(kPage) below removes the record `first` points to.
    const RecordBytes templatePage = *first;
    const int32_t interior = pagerec::height.get(templatePage.data()) + pagerec::topMargin.get(templatePage.data()) -
                             pagerec::bottomMargin.get(templatePage.data());

    std::vector<int16_t> pageFirsts;  // first system of each page
    int32_t used = 0;
    for (const RecordId& id : store.Ids(kSystem)) {
        const int16_t number = tc::recordid::item.get(id.data());
        const RecordBytes* system = store.Find(kSystem, id);
        if (system == nullptr || system->size() < static_cast<std::size_t>(kSystemSize)) continue;
        int32_t span = 0;
        for (const RecordId& staffId : store.Ids(kSystemStaff, number)) {
            const RecordBytes* inci = store.Find(kSystemStaff, staffId);
            if (inci != nullptr && inci->size() >= tc::stafflistrec::verticalPosition.end)
                span = -tc::stafflistrec::verticalPosition.get(inci->data());
        }
        const int32_t height = span + systemrec::topDistance.get(system->data());
        bool breakHere = pageFirsts.empty();
        const RecordBytes* m = store.Find(kMeasure, MakeRecordId(static_cast<int16_t>(systemrec::firstMeasure.get(system->data()))));
        if (m != nullptr && m->size() >= measure::newFlags.end && (measure::newFlags.get(m->data()) & measure::kPageBreak) != 0)
            breakHere = true;
        // A system taller than the interior still gets a page of its own; it is never split.
        if (!breakHere && used + height > interior) breakHere = true;
        if (breakHere) {
            pageFirsts.push_back(number);
            used = 0;
        }
        used += height;
    }
    // One page with first system 0 is kept even when there are no systems.
    if (pageFirsts.empty()) pageFirsts.push_back(0);  // a page without systems
    doc.records.EraseAll(kPage);
    for (std::size_t p = 0; p < pageFirsts.size(); ++p) {
        RecordBytes page = templatePage;
        pagerec::firstSystem.set(page.data(), pageFirsts[p]);
        doc.records.Put(kPage, MakeRecordId(static_cast<int16_t>(p + 1)), std::move(page));
    }
    return static_cast<int>(pageFirsts.size());
}

// Staff, measure and position come from the requested id.
int16_t LoadCurrentStaffSpec(const RecordStore& store, const unsigned char* id, void* buffer, int32_t* size) {
    const int16_t staff = tc::recordid::staff.get(id);
    const int16_t m = tc::recordid::measure.get(id);
    const int32_t position = tc::recordid::position.get(id);
    // The latest change at or before the position, else the staff record.
    const RecordId* best = nullptr;
    // Kept in a local so that `best` stays valid until Load. The last qualifying change, in the
    // order Ids lists them, wins.
    std::vector<RecordId> changes = store.Ids(kCurrentStaffSpec, staff);
    for (const RecordId& change : changes) {
        const int16_t cm = tc::recordid::measure.get(change.data());
        const int32_t cp = tc::recordid::position.get(change.data());
        if (cm < m || (cm == m && cp <= position)) best = &change;
    }
    if (best != nullptr) return store.Load(kCurrentStaffSpec, best->data(), buffer, size);
    const RecordId staffId = MakeRecordId(staff);
    return store.Load(kStaff, staffId.data(), buffer, size);
}

}  // namespace tessaro::records

extern "C" {

// Redoes the page layout: systems are assigned to pages afresh.
TX_EXPORT uintptr_t TX_STDCALL TX_UpdateLayout(int32_t page, int32_t flag, uint32_t version) {
    (void)page;
    (void)flag;
    // Each call is recorded before the document is checked, so calls made without a document are
    // recorded too.
    tessaro::Host().Record("TX_UpdateLayout", version);
    tessaro::Document* doc = tessaro::Host().Current();
    // Without a document this returns 0; otherwise it returns 1, even when the pages stay as they
    // are.
    if (doc == nullptr) return 0;
    // Pages placed record by record stay as they are.
    if (doc->layoutFromSystems) tessaro::records::RedoLayout(*doc);
    return 1;
}

// The name of a part of the current document; empty for a part it lacks.
TX_EXPORT const char* TX_STDCALL TX_GetPartName(int32_t part, uint32_t version) {
    tessaro::Host().Record("TX_GetPartName", version);
    tessaro::Document* doc = tessaro::Host().Current();
    // The pointer is into the part's own name string and lasts as long as that string is
    // unchanged.
    if (doc != nullptr)
        for (const auto& p : doc->parts)
            if (p.id == part) return p.name.c_str();
    return "";
}

// The number of parts of the current document, the score included; -1 without a document.
TX_EXPORT uintptr_t TX_STDCALL TX_CountParts(uint32_t version) {
    tessaro::Host().Record("TX_CountParts", version);
    tessaro::Document* doc = tessaro::Host().Current();
    // Without a document, -1 converted to uintptr_t has every bit set.
    return doc != nullptr ? static_cast<uintptr_t>(doc->parts.size()) : static_cast<uintptr_t>(-1);
}

}  // extern "C"

TESSARO_SERVICE_CHECK(TX_UpdateLayout);
TESSARO_SERVICE_CHECK(TX_GetPartName);
TESSARO_SERVICE_CHECK(TX_CountParts);
