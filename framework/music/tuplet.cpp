/*
 * Packs each tuplet display setting into its own bit group of the record's style and flag words
 * and implements two region browsers. Each setter clears its group and writes a code through
 * SetStyleBits or Set16BitFlag, while the getters turn unknown codes into 0. The browsers load a
 * cell's entries, skip those that GetRegionItemAt gives as null, and call the handler once for
 * each tuplet or entry.
 */
#include "framework/music/tuplet.h"

#include <cstring>

#include "framework/music/note_entry.h"

namespace tc {

namespace {

// The words of the tuplet record that hold the display settings.
inline constexpr Field<uint16_t, 8> tupletFlags;
inline constexpr Field<uint16_t, 18> tupletStyle;

constexpr uint16_t kNumberStyleBits = 0x000F;
constexpr uint16_t kPlacementBits = 0x0070;
constexpr uint16_t kShapeBits = 0x3000;
// A value of 1 is stored as 0x2000 and 2 as 0x1000, so a word with both bits set reads as shape 0.
constexpr uint16_t kShapeOne = 0x2000;  // value 1 and value 2 use the bits crosswise
constexpr uint16_t kShapeTwo = 0x1000;
constexpr uint16_t kAppearanceStyleBit = 0x8000;
constexpr uint16_t kAppearanceFlagBit = 0x0010;

// Replaces the `mask` bits of the style word by `code`.
void SetStyleBits(unsigned char* record, uint16_t mask, uint16_t code) {
    uint16_t style = tupletStyle.get(record);
    __TCBase::Set16BitFlag(&style, mask, false);
    __TCBase::Set16BitFlag(&style, code, true);
    tupletStyle.set(record, style);
}

}  // namespace

// ---------------------------------------------------------------- TCTuplet

__TCBaseData* TCTuplet::CreateObject(uint32_t v) {
    // The record is zeroed and no owner entry is set.
    auto* tuplet = new TCTuplet(v);
    std::memset(tuplet->record, 0, kDataSize);
    tuplet->ownerEntry = nullptr;
    return tuplet;
}

// A null entry or one without a record is ignored.
void TCTuplet::_SetEntryFlag(TCNoteEntry* entry, bool on) {
    if (entry == nullptr || entry->entryRecord == nullptr) return;
    uint32_t flags = entry->GetEntryFlags();
    Set32BitFlag(&flags, qxentry::kTupletStart, on);
    entry->SetEntryFlags(flags);
}

TCTuplet::PLACEMENTMODE TCTuplet::GetPlacementMode() const {
    // Example: a style word of 0x0035 reads as placement 3, while its number-style code 5 reads as
    // 0.
    const int code = (tupletStyle.get(record) & kPlacementBits) >> 4;
    return code <= 4 ? code : 0;
}

void TCTuplet::SetPlacementMode(PLACEMENTMODE mode) {
    // A mode outside 0 to 4 is written as 0.
    const uint16_t code = mode >= 0 && mode <= 4 ? static_cast<uint16_t>(mode << 4) : uint16_t{0};
    SetStyleBits(record, kPlacementBits, code);
}

TCTuplet::NUMBERSTYLE TCTuplet::GetNumberStyle() const {
    const int code = tupletStyle.get(record) & kNumberStyleBits;
    return code <= 4 ? code : 0;
}

void TCTuplet::SetNumberStyle(NUMBERSTYLE style) {
    const uint16_t code = style >= 0 && style <= 4 ? static_cast<uint16_t>(style) : uint16_t{0};
    SetStyleBits(record, kNumberStyleBits, code);
}

TCTuplet::SHAPESTYLE TCTuplet::GetShapeStyle() const {
    switch (tupletStyle.get(record) & kShapeBits) {
        case kShapeOne: return 1;
        case kShapeTwo: return 2;
        default: return 0;
    }
}

void TCTuplet::SetShapeStyle(SHAPESTYLE style) {
    SetStyleBits(record, kShapeBits, style == 1 ? kShapeOne : style == 2 ? kShapeTwo : uint16_t{0});
}

// The setting spans two words: with the style bit clear the answer is 0 whatever the flag bit
// holds; otherwise the flag bit chooses between 2 and 1.
TCTuplet::APPEARANCEMODE TCTuplet::GetAppearanceMode() const {
    if ((tupletStyle.get(record) & kAppearanceStyleBit) == 0) return 0;
    return (tupletFlags.get(record) & kAppearanceFlagBit) != 0 ? 2 : 1;
}

// Any mode other than 1 or 2 clears both bits.
void TCTuplet::SetAppearanceMode(APPEARANCEMODE mode) {
    uint16_t style = tupletStyle.get(record);
    uint16_t flags = tupletFlags.get(record);
    Set16BitFlag(&style, kAppearanceStyleBit, mode == 1 || mode == 2);
    Set16BitFlag(&flags, kAppearanceFlagBit, mode == 2);
    tupletStyle.set(record, style);
    tupletFlags.set(record, flags);
}

// ---------------------------------------------------------------- browsers

bool TCBrowserTuplets::RegionIterateCellHandler(TCCell* cell, TCIteratorHandler* handler, TCMusicRegion* region) {
    // One scratch tuplet serves the whole cell. For each entry with the tuplet-start flag it loads
    // incident 0 and then follows LoadNext. A false result from the handler ends both loops.
    bool result = true;
    TCTuplet tuplet(FRAMEWORK_VERSION);
    TCNoteEntryCell entries(cell);
    entries.Load();
    for (int j = 0; result && j < entries.GetCount(); ++j) {
        TCNoteEntry* entry = entries.GetRegionItemAt(j, region);
        if (entry == nullptr || (entry->GetEntryFlags() & qxentry::kTupletStart) == 0) continue;
        tuplet.ownerEntry = entry;
        const auto number = static_cast<int32_t>(entry->GetEntryNumber());
        tuplet.SetEntryNumber(number);
        // An entry flagged without a tuplet at incident 0 is passed over.
        if (!tuplet.Load(number, 0)) continue;
        do {
            result = handler->Iterate(&tuplet);
        } while (result && tuplet.LoadNext());
    }
    return result;
}

bool TCBrowserNoteEntries::RegionIterateCellHandler(TCCell* cell, TCIteratorHandler* handler,
                                                    TCMusicRegion* region) {
    // _PackQXENTRYNotes runs after every call, also after the call that stopped the walk.
    bool result = true;
    TCNoteEntryCell entries(cell);
    entries.Load();
    for (int i = 0; result && i < entries.GetCount(); ++i) {
        TCNoteEntry* entry = entries.GetRegionItemAt(i, region);
        if (entry == nullptr) continue;
        result = handler->Iterate(entry);
        // Notes the handler marked deleted leave the record; a chord with
        // every note marked becomes a rest.
        entry->_PackQXENTRYNotes();
    }
    // The cell is saved whenever saveEdits is set, even after the handler stopped the walk early.
    if (handler->saveEdits) {
        if (deleteNullEntries) entries.DeleteAllNullEntries();
        entries.Save();
    }
    return result;
}

}  // namespace tc
