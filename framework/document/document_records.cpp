/*
 * Implements the document's record classes: key signatures, clefs, measures, measure-number
 * regions, staves, staff lists, pages, staff systems and expressions. Most accessors read or
 * switch bits and words in the fixed record through field objects, and several encode a value
 * across two words or with an offset of one. Other methods load related records from the host on
 * the spot: a staff or expression definition reaches its text through a text block and a raw text,
 * an expression asks its staff list members, and a page walks the following pages and systems. A
 * measure keeps one key signature object that it refreshes on every request, and a measure-number
 * region keeps two record areas and picks one by the running version.
 */
#include "framework/document/document_records.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "framework/document/collections.h"
#include "framework/core/strings.h"
#include "framework/music/note_entry.h"
#include "host/binding.h"
#include "host/host_calls.h"

namespace tc {

namespace {

// Reads a signed field of `bits` bits out of `value` (two's complement).
int SignedBits(unsigned value, int bits) {
    // Example: SignedBits(0x3F, 6) masks to 63, sees bit 5 set and gives 63 - 64 = -1, while
    // SignedBits(0x1F, 6) gives 31.
    const unsigned mask = (1u << bits) - 1u;
    value &= mask;
    return (value & (1u << (bits - 1))) != 0 ? static_cast<int>(value) - static_cast<int>(1u << bits)
                                             : static_cast<int>(value);
}

// Switches `mask` in one 16-bit word of a record.
template <class F>
void SwitchBits(unsigned char* record, F field, uint16_t mask, bool on) {
    // Read, change, write back: the word's other bits keep their values.
    uint16_t word = field.get(record);
    __TCBase::Set16BitFlag(&word, mask, on);
    field.set(record, word);
}

}  // namespace

// ---- key signatures and clefs ------------------------------------------------

__TCBaseData* TCKeySignature::CreateObject(uint32_t v) {
    auto* key = new TCKeySignature(v);
    // A new key signature starts at key value 0.
    key->SetKeyValue(0);
    return key;
}

// Values 0 to 511 hold a signed count in the low byte, and the part above picks the kMajor or
// kMinor table in CalcScaleRootIndex. For larger values every Calc method returns -1.
bool TCKeySignature::IsLinear() const { return GetKeyValue() <= 511; }

int16_t TCKeySignature::CalcSharps() const {
    if (!IsLinear()) return -1;
    // Example: low byte 0x03 gives 3 sharps. Low byte 0xFD reads as -3, giving 0 sharps here and 3
    // in CalcFlats.
    const auto low = static_cast<int8_t>(GetKeyValue() & 0xFF);
    return low > 0 ? low : 0;
}

int16_t TCKeySignature::CalcFlats() const {
    if (!IsLinear()) return -1;
    const auto low = static_cast<int8_t>(GetKeyValue() & 0xFF);
    return low < 0 ? static_cast<int16_t>(-low) : 0;
}

int16_t TCKeySignature::CalcScaleRootIndex() const {
    if (!IsLinear()) return -1;
    static constexpr int16_t kMajor[8] = {2, 6, 3, 0, 4, 1, 5, 2};
    static constexpr int16_t kMinor[8] = {0, 4, 1, 5, 2, 6, 3, 0};
    const int sharps = CalcSharps();
    const int flats = CalcFlats();
    // Examples with the high part 0: 2 sharps give position 2 and kMajor[2] = 3, and 3 flats give
    // 7 - 3 = 4 and kMajor[4] = 4. Seven flats (position 7) and seven sharps (position 0) both
    // give 2. Positions stay within 0 to 7, so the index never leaves the tables.
    const int position = flats != 0 ? 7 - (flats % 7) : sharps % 7;
    return (GetKeyValue() >> 8) == 0 ? kMajor[position] : kMinor[position];
}

__TCBaseData* TCClefDef::CreateObject(uint32_t v) {
    auto* clef = new TCClefDef(v);
    // A new clef starts with every record byte zero.
    std::memset(clef->record, 0, kDataSize);
    return clef;
}

// ---- measures ------------------------------------------------------------------

TCMeasure::~TCMeasure() { delete keySignature; }

// These three setters switch bits in the three flag words that the display, barline, positioning
// and full-name accessors share.
void TCMeasure::_SetAuxFlag(uint16_t mask, bool on) { SwitchBits(record, measurerec::auxFlags, mask, on); }
void TCMeasure::_SetMeFlag(uint16_t mask, bool on) { SwitchBits(record, measurerec::measureFlags, mask, on); }
void TCMeasure::_SetNewFlag(uint16_t mask, bool on) { SwitchBits(record, measurerec::newFlags, mask, on); }

void TCMeasure::SetKeySignatureDisplay(DISPLAY_STATES state) {
    // Two bits in two words: state 2 sets the aux bit and clears the measure bit, state 1 does the
    // reverse, and state 0 clears both. States outside 0 to 2 change nothing.
    if (state < 0 || state > 2) return;
    _SetAuxFlag(measurerec::kKeyDisplay2, state == 2);
    _SetMeFlag(measurerec::kKeyDisplay1, state == 1);
}

TCMeasure::DISPLAY_STATES TCMeasure::GetKeySignatureDisplay() const {
    // The aux bit is checked first, so a record with both bits set reads as 2.
    if ((measurerec::auxFlags.get(record) & measurerec::kKeyDisplay2) != 0) return 2;
    if ((measurerec::measureFlags.get(record) & measurerec::kKeyDisplay1) != 0) return 1;
    return 0;
}

void TCMeasure::SetTimeSignatureDisplay(DISPLAY_STATES state) {
    if (state < 0 || state > 2) return;
    _SetAuxFlag(measurerec::kTimeDisplay2, state == 2);
    _SetMeFlag(measurerec::kTimeDisplay1, state == 1);
}

TCMeasure::DISPLAY_STATES TCMeasure::GetTimeSignatureDisplay() const {
    if ((measurerec::auxFlags.get(record) & measurerec::kTimeDisplay2) != 0) return 2;
    if ((measurerec::measureFlags.get(record) & measurerec::kTimeDisplay1) != 0) return 1;
    return 0;
}

namespace {

template <class F>
void SetBarlineBits(unsigned char* record, F field, int style) {
    // Styles outside 0 to 6 leave the word unchanged; the word's other bits are kept.
    if (style < 0 || style > 6) return;
    auto word = static_cast<uint16_t>(field.get(record) & ~measurerec::kBarlineBits);
    field.set(record, static_cast<uint16_t>(word | (style << measurerec::kBarlineShift)));
}

template <class F>
int GetBarlineBits(const unsigned char* record, F field) {
    const int style = (field.get(record) & measurerec::kBarlineBits) >> measurerec::kBarlineShift;
    // A stored value of 7 or more reads as 0.
    return style >= 7 ? 0 : style;
}

}  // namespace

// The right barline lives in the measure flags and the left one in the new flags, at the same bit
// positions.
void TCMeasure::SetBarline(BARLINE_STYLES style) { SetBarlineBits(record, measurerec::measureFlags, style); }
TCMeasure::BARLINE_STYLES TCMeasure::GetBarline() const { return GetBarlineBits(record, measurerec::measureFlags); }
void TCMeasure::SetLeftBarline(BARLINE_STYLES style) { SetBarlineBits(record, measurerec::newFlags, style); }
TCMeasure::BARLINE_STYLES TCMeasure::GetLeftBarline() const { return GetBarlineBits(record, measurerec::newFlags); }

void TCMeasure::SetPositioningNotesMode(POSITIONING_MODES mode) {
    // Modes map to stored codes as 0 to 4, 1 to 0 and 2 to 6; modes outside 0 to 2 change nothing.
    static constexpr uint16_t kCodes[3] = {4, 0, 6};
    if (mode < 0 || mode > 2) return;
    const auto word = static_cast<uint16_t>(measurerec::auxFlags.get(record) & ~measurerec::kPositioningBits);
    measurerec::auxFlags.set(record, static_cast<uint16_t>(word | kCodes[mode]));
}

TCMeasure::POSITIONING_MODES TCMeasure::GetPositioningNotesMode() const {
    // Reading maps code 4 back to 0 and code 0 to 1; every other code, 6 included, reads as 2.
    switch (measurerec::auxFlags.get(record) & measurerec::kPositioningBits) {
        case 4: return 0;
        case 0: return 1;
        default: return 2;
    }
}

namespace {
constexpr uint32_t kFullNamesVersion = 0x10000000;
}

void TCMeasure::SetShowFullNames(bool on) {
    // Below this running version the flag is neither written nor read: setting does nothing and
    // GetShowFullNames reports false.
    if (_RunningTessaroVersion < kFullNamesVersion) return;
    _SetAuxFlag(measurerec::kShowFullNames, on);
}

bool TCMeasure::GetShowFullNames() const {
    if (_RunningTessaroVersion < kFullNamesVersion) return false;
    return (measurerec::auxFlags.get(record) & measurerec::kShowFullNames) != 0;
}

TCKeySignature* TCMeasure::GetKeySignature() {
    // Null until a record is loaded.
    if (loadedSize <= 0) return nullptr;
    if (keySignature == nullptr) {
        keySignature = new TCKeySignature(FRAMEWORK_VERSION);
        keySignature->SetKeyValue(0);
    }
    // Refreshed from the record on every call, so it follows the latest load. The measure owns it
    // and deletes it, and each call returns the same pointer.
    keySignature->SetKeyValue(static_cast<uint16_t>(measurerec::keyValue.get(record)));
    return keySignature;
}

// ---- measure-number regions ------------------------------------------------------

// Once a layout holds the record, its size stays the one used, so a version
// announced later never makes a load overrun the smaller area.
int32_t TCMeasureNumberRegion::DataSize() {
    if (dataBlock == oldRecord) return kOldSize;
    if (dataBlock == newRecord) return kNewSize;
    // When neither area is in use yet, the running version decides, the same way Allocate does.
    return _RunningTessaroVersion >= kNewLayoutVersion ? kNewSize : kOldSize;
}

void* TCMeasureNumberRegion::Allocate() {
    return _RunningTessaroVersion >= kNewLayoutVersion ? newRecord : oldRecord;
}

void TCMeasureNumberRegion::CloneMemoryFrom(__TCBaseData* source) {
    // Copies into the area Allocate picks. A same-class source gives its area of the same size;
    // any other source makes _CloneFixed get null along with the source.
    auto* own = static_cast<unsigned char*>(Allocate());
    const int32_t size = own == newRecord ? kNewSize : kOldSize;
    auto* same = dynamic_cast<TCMeasureNumberRegion*>(source);
    const unsigned char* from = nullptr;
    if (same != nullptr) from = size == kNewSize ? same->newRecord : same->oldRecord;
    _CloneFixed(own, size, from, source);
}

const unsigned char* TCMeasureNumberRegion::_Bytes() const {
    // Accessors work on the area in use or, before any load, on the one Allocate would pick.
    // _Layout follows the same choice, so its offsets always match the area.
    if (dataBlock == oldRecord || dataBlock == newRecord) return dataBlock;
    return _RunningTessaroVersion >= kNewLayoutVersion ? newRecord : oldRecord;
}

unsigned char* TCMeasureNumberRegion::_Bytes() {
    return const_cast<unsigned char*>(static_cast<const TCMeasureNumberRegion*>(this)->_Bytes());
}

const numregion::Layout& TCMeasureNumberRegion::_Layout() const {
    return _Bytes() == newRecord ? numregion::kNew : numregion::kOld;
}

namespace {

int16_t GetWord(const unsigned char* bytes, std::size_t offset) {
    // Little-endian: bytes 0x34, 0x12 read as 0x1234.
    return static_cast<int16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void SetWord(unsigned char* bytes, std::size_t offset, int16_t value) {
    const auto bits = static_cast<uint16_t>(value);
    bytes[offset] = static_cast<unsigned char>(bits & 0xFF);
    bytes[offset + 1] = static_cast<unsigned char>(bits >> 8);
}

// The text of a field, cut at its end: at most `size` characters reach `out`
// (which holds size + 1), always terminated.
void CopyText(const unsigned char* field, std::size_t size, char* out) {
    std::size_t n = 0;
    while (n < size && field[n] != 0) {
        out[n] = static_cast<char>(field[n]);
        ++n;
    }
    out[n] = '\0';
}

void PutText(unsigned char* field, std::size_t size, const char* text) {
    std::size_t n = 0;
    // Keep one byte for the terminator.
    for (; text != nullptr && n + 1 < size && text[n] != '\0'; ++n) field[n] = static_cast<unsigned char>(text[n]);
    // The rest of the field is zero-filled, so no old characters remain after a shorter text; a
    // null text clears the whole field.
    std::memset(field + n, 0, size - n);
}

}  // namespace

void TCMeasureNumberRegion::SetStartMeasure(int16_t m) { SetWord(_Bytes(), _Layout().startMeasure, m); }
int16_t TCMeasureNumberRegion::GetStartMeasure() const { return GetWord(_Bytes(), _Layout().startMeasure); }
void TCMeasureNumberRegion::SetEndMeasure(int16_t m) {
    // Stored one past the end: end measure 8 is stored as 9 and read back as 8.
    SetWord(_Bytes(), _Layout().endMeasure, static_cast<int16_t>(m + 1));
}
int16_t TCMeasureNumberRegion::GetEndMeasure() const {
    return static_cast<int16_t>(GetWord(_Bytes(), _Layout().endMeasure) - 1);
}
void TCMeasureNumberRegion::SetStartNumber(int16_t n) {
    // Stored one less: start number 1 is stored as 0 and read back as 1.
    SetWord(_Bytes(), _Layout().startNumber, static_cast<int16_t>(n - 1));
}
int16_t TCMeasureNumberRegion::GetStartNumber() const {
    return static_cast<int16_t>(GetWord(_Bytes(), _Layout().startNumber) + 1);
}

const char* TCMeasureNumberRegion::GetPrefix() {
    const auto& l = _Layout();
    // Copied into the region's own buffer, at most kMaxPrefix characters. The pointer belongs to
    // the region and the next call overwrites its text.
    CopyText(_Bytes() + l.prefix, std::min(l.prefixSize, kMaxPrefix), prefixText);
    return prefixText;
}

const char* TCMeasureNumberRegion::GetSuffix() {
    const auto& l = _Layout();
    CopyText(_Bytes() + l.suffix, std::min(l.suffixSize, kMaxSuffix), suffixText);
    return suffixText;
}

void TCMeasureNumberRegion::SetPrefix(const char* text) {
    const auto& l = _Layout();
    // Writes up to the field's full stored size less the terminator, not the kMaxPrefix limit the
    // getter reads.
    PutText(_Bytes() + l.prefix, l.prefixSize, text);
}

void TCMeasureNumberRegion::SetSuffix(const char* text) {
    const auto& l = _Layout();
    PutText(_Bytes() + l.suffix, l.suffixSize, text);
}

bool TCMeasureNumberRegion::ContainsMeasure(int16_t m) const {
    // Both ends are included.
    return GetStartMeasure() <= m && m <= GetEndMeasure();
}

// ---- staves --------------------------------------------------------------------------

__TCBaseData* TCStaff::CreateObject(uint32_t v) {
    auto* staff = new TCStaff(v);
    std::memset(staff->record, 0, kDataSize);
    return staff;
}

int TCStaff::GetTransposeInterval() const {
    const unsigned w = GetTranspositionWord();
    // A word of 0 means no transposition, and both accessors give 0.
    if (w == 0) return 0;
    // With kIntervalForm set, the interval is the low byte as signed 8 bits and the alteration is
    // bits 8 to 11 as signed 4 bits. Without it, the interval is bits 6 to 11 and the alteration
    // bits 0 to 5, each signed 6 bits. Example: interval field 000010 reads 2 and alteration field
    // 111111 reads -1.
    if ((w & staffrec::kIntervalForm) != 0) return SignedBits(w & 0xFF, 8);
    return SignedBits((w >> 6) & 0x3F, 6);
}

int TCStaff::GetTransposeAlteration() const {
    const unsigned w = GetTranspositionWord();
    if (w == 0) return 0;
    if ((w & staffrec::kIntervalForm) != 0) return SignedBits((w >> 8) & 0x0F, 4);
    return SignedBits(w & 0x3F, 6);
}

TCString* TCStaff::CreateFullNameString() {
    TCTextBlock block(FRAMEWORK_VERSION);
    // A block that doesn't load gives an empty string; the caller owns either result.
    if (!block.Load(GetFullNameBlock())) return new TCString();
    return block.CreateRawTextString();
}

bool TCCurrentStaffSpec::Load(TCNoteEntry* entry) {
    // Needs an entry with a loaded entry record. The record ID is then built from its staff, its
    // measure and its elapsed position.
    if (entry == nullptr || entry->entryRecord == nullptr) return false;
    recordid::staff.set(recordID, entry->staff);
    recordid::measure.set(recordID, entry->measure);
    recordid::position.set(recordID, entry->GetElapsed());
    return LoadDataBlock();
}

uint32_t TCStaffListElement::TagOfMode(STAFFLIST_MODES mode) {
    switch (mode) {
        case 1: return ::tc::Tag("CDto");
        case 2: return ::tc::Tag("cdto");
        case 3: return ::tc::Tag("OIto");
        case 4: return ::tc::Tag("oito");
        // Any other mode gives 0, which as an element tag leaves the staff list element's own tag
        // in force.
        default: return 0;
    }
}

// ---- pages and systems ------------------------------------------------------------------

void TCPage::UpdateLayout(bool flag) {
    // The host lays out the page again, and the record is then reloaded so its fields show the new
    // layout.
    TX_UpdateLayout(static_cast<int16_t>(GetItemNo()), static_cast<int16_t>(flag ? 1 : 0), FRAMEWORK_VERSION);
    Load(GetItemNo());
}

int16_t TCPage::CalcLastSystem() {
    const int16_t first = GetFirstSystem();
    // A first system of 0 or below is returned as it is.
    if (first <= 0) return first;
    int next = GetItemNo() + 1;
    // This page is laid out again before the following pages are read.
    UpdateLayout(false);
    TCPage page(FRAMEWORK_VERSION);
    // A page number beyond what an item number holds ends the walk as a missing page would.
    while (next <= 0xFFFF && page.Load(static_cast<uint16_t>(next))) {
        // A page whose first system is 0 ends the walk with 0, and -1 marks a page to step over.
        // Any other value ends this page one system earlier: first 5 with a next page starting at
        // 9 gives 8.
        const int16_t f = page.GetFirstSystem();
        if (f == 0) return 0;
        if (f != -1) return static_cast<int16_t>(f - 1);
        ++next;
    }
    // No later page answered, so systems are counted from first + 1 until one fails to load.
    // Example: first 5, systems 6 and 7 load and 8 doesn't, giving 7.
    TCStaffSystem system(FRAMEWORK_VERSION);
    int number = first + 1;
    while (number <= 0xFFFF && system.Load(static_cast<uint16_t>(number))) ++number;
    return static_cast<int16_t>(number - 1);
}

int TCPage::CalcInteriorHeight(bool scaled) const {
    // Height plus top margin minus bottom margin, with the signs as stored.
    int h = pagerec::height.get(record) + pagerec::topMargin.get(record) - pagerec::bottomMargin.get(record);
    // Example: an interior of 1000 with own scaling at 80 gives 1000 * 100 / 80 = 1250. The 64-bit
    // product keeps large heights from overflowing.
    const int percentage = pagerec::percentage.get(record);
    // A percentage of 0 would divide by zero: the page is then taken unscaled.
    if (scaled && (pagerec::flags.get(record) & pagerec::kOwnScaling) != 0 && percentage != 0)
        h = static_cast<int>(static_cast<long long>(h) * 100 / percentage);
    return h;
}

int TCStaffSystem::CalcStavesSpan() {
    TCStaffListIncis incis;
    // The incidents of this system's item, loaded from the host on every call.
    incis.LoadAllForItem(GetItemNo(), FRAMEWORK_VERSION);
    if (incis.count <= 0) return 0;
    auto* last = static_cast<TCStaffListInci*>(incis.GetItemAt(incis.count - 1));
    // The last incident's vertical position, negated: -300 gives a span of 300. With no incidents
    // the span is 0.
    return last != nullptr ? -last->GetVerticalPosition() : 0;
}

int TCStaffSystem::CalcHeight(bool scaled) {
    const int w0 = systemrec::topDistance.get(record);
    const int w6 = systemrec::spanDistance.get(record);
    if (scaled && (systemrec::flags.get(record) & systemrec::kOwnScaling) != 0) {
        // Scaled: (span - w6) times both scalings, divided by 614400, truncated toward zero, then
        // minus w0. When the product of the two scalings equals the divisor, the result matches
        // the unscaled one.
        const double v = CalcStavesSpan() - w6;
        const double scaledSpan = v * systemrec::scaling2.get(record) * systemrec::scaling1.get(record) / 614400.0;
        return static_cast<int>(scaledSpan) - w0;
    }
    // Example: span 1000, spanDistance 100 and topDistance 50 give 850.
    return CalcStavesSpan() - w0 - w6;
}

bool TCStaffSystem::HasPageBreak() {
    TCMeasure measure(FRAMEWORK_VERSION);
    // Only the system's first measure decides; a measure that fails to load counts as no break.
    if (!measure.Load(GetFirstMeasure())) return false;
    return measure.HasPageBreakFlag();
}

// The same host call TCPage::UpdateLayout makes, for item 1 with the flag off, but nothing is
// reloaded afterwards.
void TCStaffSystems::UpdateFullLayout() { TX_UpdateLayout(int16_t{1}, int16_t{0}, FRAMEWORK_VERSION); }

// ---- expressions ---------------------------------------------------------------------------

uint16_t TCTextExpressionDef::GetTextBlock() const {
    // Gives 0 when nothing is loaded or the loaded record is too short to reach the field, so a
    // short record is never read past its end.
    if (dataBlock == nullptr || loadedSize < static_cast<int32_t>(textdefrec::textBlock.end)) return 0;
    return textdefrec::textBlock.get(dataBlock);
}

TCString* TCTextExpressionDef::CreateTextString() {
    TCTextBlock block(FRAMEWORK_VERSION);
    if (!block.Load(GetTextBlock())) return new TCString();
    TCRawText text(FRAMEWORK_VERSION);
    // The raw text is loaded under this tag instead of TCRawText's default, by the raw text number
    // stored in the text block.
    text.customTag = ::tc::Tag("pxxt");
    text.Load(static_cast<int16_t>(textblockrec::rawText.get(block.dataBlock)));
    return text.CreateString();
}

int32_t TCExpression::GetPosition() const {
    // The high word is taken unsigned and shifted 16 bits: high 1 and low 0x0010 give 65552.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(exprrec::positionHigh.get(record))) << 16) +
           exprrec::positionLow.get(record);
}

bool TCExpression::IsVisibleOnStaff(int16_t staff, TCStaffListElement::STAFFLIST_MODES mode) {
    // The expression's own staff is checked first, with no host call. Otherwise the staff list
    // members are loaded fresh under the mode's tag and searched.
    if (staff == GetStaff()) return true;
    const uint16_t list = GetStaffList();
    // No staff list, or mode 0, gives false.
    if (list == 0 || mode == 0) return false;
    TCStaffListElements members;
    members.elementTag = TCStaffListElement::TagOfMode(mode);
    members.LoadAllForItem(list, FRAMEWORK_VERSION);
    for (int i = 0; i < members.count; ++i) {
        auto* member = static_cast<TCStaffListElement*>(members.GetItemAt(i));
        if (member != nullptr && member->GetStaff() == staff) return true;
    }
    return false;
}

__TCBaseData* TCMidiExpression::CreateObject(uint32_t v) {
    auto* midi = new TCMidiExpression(v);
    std::memset(midi->record, 0, kDataSize);
    // A new MIDI expression starts with a zeroed record and no owner cell.
    midi->ownerCell = nullptr;
    return midi;
}

TCTextExpressionDef* TCExpression::CreateTextExpressionDef() {
    // Shapes have no text definition and give null. Otherwise the caller owns the new definition,
    // loaded by the expression's definition number.
    if (IsShape()) return nullptr;
    auto* def = new TCTextExpressionDef(FRAMEWORK_VERSION);
    def->Load(GetDefinition());
    return def;
}

}  // namespace tc
