/*
 * Connects articulations to their definitions and copies articulations between note entries. An
 * articulation record names a definition by number, and CreateArticulationDef loads that
 * definition. A definition stores its main and flipped symbol fonts as one host font-number byte,
 * which is converted to and from font names. IsIdenticalTo compares two definitions field by
 * field: a symbol that is no font character counts as character 0, and main fonts are compared as
 * whole TCFontInfo copies. A note entry can cache its loaded articulations, or copy another
 * entry's articulations onto itself after its own incidents, setting its articulation flag once
 * any copy is stored.
 */
#include "framework/music/articulation.h"

#include <cstring>
#include <memory>

#include "framework/core/strings.h"
#include "framework/music/note_entry.h"
#include "host/host_calls.h"

namespace tc {

namespace ad = articulationdef;

namespace {

using FontName = char[TCArticulationDef::kFontNameSize];

// The host's number for a font name, when it fits the record's font byte.
bool FontByteFor(const char (*name)[TCArticulationDef::kFontNameSize], uint8_t& fontByte) {
    if (name == nullptr) return false;
    // The name goes into a zeroed buffer of the same size with the last byte left 0, so the host
    // always gets a terminated string, even when the caller's array fills all 256 bytes.
    FontName terminated = {};
    std::memcpy(terminated, *name, sizeof terminated - 1);
    const int16_t number = TX_FontNameToNum(terminated, FRAMEWORK_VERSION);
    // Negative numbers and numbers above 255 do not fit the record's single font byte, so false is
    // returned and the caller's byte is left unchanged.
    if (number < 0 || number > 0xFF) return false;
    fontByte = static_cast<uint8_t>(number);
    return true;
}

}  // namespace

// ------------------------------------------------------------ articulations

void TCArticulation::_SetEntryFlag(TCNoteEntry* entry, bool on) {
    // Entries without a loaded record are skipped; otherwise only the articulation bit of the
    // entry's flags changes, in a read-modify-write that keeps the other bits.
    if (entry == nullptr || entry->entryRecord == nullptr) return;
    uint32_t flags = entry->GetEntryFlags();
    Set32BitFlag(&flags, kEntryFlag, on);
    entry->SetEntryFlags(flags);
}

TCArticulationDef* TCArticulation::CreateArticulationDef() {
    auto* definition = new TCArticulationDef(FRAMEWORK_VERSION);
    definition->Load(static_cast<uint16_t>(GetDefinitionID()));
    return definition;
}

bool TCArticulations::ContainsID(int16_t id) const {
    // A linear scan over the loaded elements that skips null slots, so an empty collection gives
    // false.
    for (int32_t i = 0; i < count; ++i) {
        const TCArticulation* element = GetItemAt(i);
        if (element != nullptr && element->GetDefinitionID() == id) return true;
    }
    return false;
}

// ------------------------------------------------------------- definitions

void TCArticulationDef::GetMainSymbolFont(char (*name)[kFontNameSize]) {
    if (name == nullptr) return;
    // The whole buffer is cleared first, so every early return leaves an empty, terminated name.
    std::memset(*name, 0, kFontNameSize);
    if ((ad::symbolFlags.get(record) & ad::kMainNotFontChar) != 0) return;
    // A zero result means the host could not name the font number, and the name is reset to empty.
    if (TX_FontNumToName(ad::mainSymbolFont.get(record), *name, FRAMEWORK_VERSION) == 0) {
        (*name)[0] = '\0';
        return;
    }
    (*name)[kFontNameSize - 1] = '\0';
}

bool TCArticulationDef::IsMainSymbolFont(const char (*name)[kFontNameSize]) {
    if (name == nullptr) return false;
    FontName own;
    GetMainSymbolFont(&own);
    // At most 256 bytes are compared; an empty own name matches only an empty argument.
    return std::strncmp(own, *name, kFontNameSize) == 0;
}

void TCArticulationDef::SetMainSymbolFont(const char (*name)[kFontNameSize]) {
    uint8_t font = 0;
    // The font byte is written only when FontByteFor succeeds; otherwise the record keeps its old
    // font.
    if (FontByteFor(name, font)) ad::mainSymbolFont.set(record, font);
}

void TCArticulationDef::SetMainSymbolSize(int16_t size) {
    // Only the low 8 bits are stored: a size of 300 (0x12C) is stored as 44 (0x2C).
    ad::mainSymbolSize.set(record, static_cast<uint8_t>(size & 0xFF));
}

void TCArticulationDef::SetMainSymbolFontInfo(const TCFontInfo* info) {
    if (info == nullptr) return;
    // Font, effects and size are written in that order; a font the host cannot number is skipped,
    // but effects and size are still written.
    SetMainSymbolFont(&info->name);
    ad::mainSymbolEffects.set(record, static_cast<uint8_t>(info->effects & 0xFF));
    SetMainSymbolSize(info->size);
}

TCFontInfo* TCArticulationDef::CreateMainSymbolFontInfo() {
    // The caller owns the returned TCFontInfo; the size and effects bytes widen to values 0-255.
    auto* info = new TCFontInfo;
    GetMainSymbolFont(&info->name);
    info->size = static_cast<int16_t>(ad::mainSymbolSize.get(record));
    info->effects = static_cast<int16_t>(ad::mainSymbolEffects.get(record));
    return info;
}

void TCArticulationDef::SetFlippedSymbolFont(const char (*name)[kFontNameSize]) {
    uint8_t font = 0;
    if (FontByteFor(name, font)) ad::flippedSymbolFont.set(record, font);
}

void TCArticulationDef::SetFlippedSymbolSize(int16_t size) {
    ad::flippedSymbolSize.set(record, static_cast<uint8_t>(size & 0xFF));
}

void TCArticulationDef::SetFlippedSymbolFontInfo(const TCFontInfo* info) {
    if (info == nullptr) return;
    SetFlippedSymbolFont(&info->name);
    ad::flippedSymbolEffects.set(record, static_cast<uint8_t>(info->effects & 0xFF));
    SetFlippedSymbolSize(info->size);
}

int TCArticulationDef::GetAutoPosSide() const {
    const uint16_t flags = ad::defFlags.get(record);
    // With automatic positioning off the result is 0, whatever the code bits hold; otherwise the
    // bits under kAutoPosCode index an eight-entry table.
    if ((flags & ad::kAutoPosOn) == 0) return 0;
    static constexpr int kSideOfCode[8] = {2, 3, 5, 4, 1, 0, 0, 0};
    return kSideOfCode[flags & ad::kAutoPosCode];
}

bool TCArticulationDef::IsIdenticalTo(TCArticulationDef* other) {
    // An object is identical to itself and nothing is identical to null, checked before any record
    // is read.
    if (other == this) return true;
    if (other == nullptr) return false;
    const unsigned char* a = record;
    const unsigned char* b = other->record;
    const uint16_t defA = ad::defFlags.get(a), defB = ad::defFlags.get(b);
    const uint16_t symA = ad::symbolFlags.get(a), symB = ad::symbolFlags.get(b);
    // sameDef and sameSym compare only the masked bits of the two flag words; same compares one
    // record field in both records.
    auto sameDef = [&](uint16_t mask) { return (defA & mask) == (defB & mask); };
    auto sameSym = [&](uint16_t mask) { return (symA & mask) == (symB & mask); };
    auto same = [&](auto field) { return field.get(a) == field.get(b); };
    // A symbol that is no font character counts as character 0.
    auto symbolChar = [](const unsigned char* r, uint16_t flags, uint16_t notFont, auto field) {
        return (flags & notFont) != 0 ? 0 : field.get(r);
    };

    // The checks stop at the first difference. The not-font-character bit is compared before the
    // character, so two symbols that are both no font character are equal whatever their character
    // bytes hold.
    if (!sameDef(0x0100)) return false;
    if (!sameSym(ad::kMainNotFontChar)) return false;
    if (symbolChar(a, symA, ad::kMainNotFontChar, ad::mainSymbolChar) !=
        symbolChar(b, symB, ad::kMainNotFontChar, ad::mainSymbolChar))
        return false;
    if (!sameSym(ad::kFlippedNotFontChar)) return false;
    if (symbolChar(a, symA, ad::kFlippedNotFontChar, ad::flippedSymbolChar) !=
        symbolChar(b, symB, ad::kFlippedNotFontChar, ad::flippedSymbolChar))
        return false;
    {
        // Main symbol fonts are compared as whole TCFontInfo objects, held in unique_ptr so both
        // copies are freed on every return path.
        std::unique_ptr<TCFontInfo> fontA(CreateMainSymbolFontInfo());
        std::unique_ptr<TCFontInfo> fontB(other->CreateMainSymbolFontInfo());
        if (!fontA->IsIdenticalTo(fontB.get())) return false;
    }
    for (uint16_t mask : {0x2000, 0x4000, 0x0040, 0x0020})
        if (!sameDef(mask)) return false;
    if (!sameSym(0x0040) || !sameSym(0x0010) || !same(ad::setting36) || !same(ad::setting38)) return false;
    if (!sameSym(0x0020) || !same(ad::setting40) || !same(ad::setting42)) return false;
    if (!sameSym(0x0008) || !same(ad::setting44) || !same(ad::setting46)) return false;
    if (!sameSym(0x0001)) return false;
    for (uint16_t mask : {0x1000, 0x0080, 0x0010, 0x0200})
        if (!sameDef(mask)) return false;
    // Sides are compared through GetAutoPosSide, so two definitions with positioning off compare
    // equal even when their code bits differ.
    if (GetAutoPosSide() != other->GetAutoPosSide()) return false;
    return same(ad::setting20) && same(ad::setting16) && same(ad::setting18) && same(ad::setting28) &&
           same(ad::setting30);
}

// ------------------------------------------------- articulations of entries

void TCNoteEntry::CacheArticulations() {
    // The cache is replaced only when the fresh load holds at least one articulation; an empty
    // load is freed and any earlier cache stays.
    auto* loaded = new TCArticulations;
    loaded->ownerEntry = this;
    loaded->LoadAll(FRAMEWORK_VERSION);
    if (loaded->GetCount() == 0) {
        delete loaded;
        return;
    }
    delete articulations;
    articulations = loaded;
}

int TCNoteEntry::AddArticulations(TCNoteEntry* source, bool skipDuplicates) {
    // Returns 0 without copying for an entry without a record, an entry number of 0, or a null
    // source.
    if (entryRecord == nullptr || GetEntryNumber() == 0 || source == nullptr) return 0;
    const auto entryNumber = static_cast<int32_t>(GetEntryNumber());

    // The entry's current articulations are loaded only for their count and, when duplicates are
    // skipped, their definition IDs.
    TCArticulations own;
    own.ownerEntry = this;
    own.LoadAll(FRAMEWORK_VERSION);

    std::unique_ptr<TCArticulations> loadedSource;
    // The source's cached articulations are used when present; otherwise they are loaded into a
    // temporary collection that is freed on return.
    auto* sourceList = dynamic_cast<TCArticulations*>(source->articulations);
    if (sourceList == nullptr) {
        loadedSource = std::make_unique<TCArticulations>();
        loadedSource->ownerEntry = source;
        loadedSource->LoadAll(FRAMEWORK_VERSION);
        sourceList = loadedSource.get();
    }

    // The copies follow this entry's own articulations without a gap, so that
    // every saved copy is reached by a load, also when duplicates are skipped.
    int32_t nextIncident = own.GetCount();
    int saved = 0;
    const int32_t sourceCount = sourceList->GetCount();
    // Incidents are 16-bit, so the loop stops before passing INT16_MAX. Example: with 3 own
    // articulations and 2 source ones, the copies go to incidents 3 and 4 and 2 is returned.
    for (int32_t i = 0; i < sourceCount && nextIncident <= INT16_MAX; ++i) {
        TCArticulation* element = sourceList->GetItemAt(i);
        if (element == nullptr) continue;
        if (skipDuplicates && own.ContainsID(element->GetDefinitionID())) continue;
        // Each source element is given this entry's number and owner, then saved at the next free
        // incident.
        element->SetEntryNumber(entryNumber);
        element->ownerEntry = this;
        // Only a copy the host stored counts, and only stored copies move the
        // next incident on.
        if (element->SaveAs(entryNumber, static_cast<int16_t>(nextIncident))) {
            ++saved;
            ++nextIncident;
        }
    }
    // The entry's articulation flag is set only when at least one copy was stored; it is never
    // cleared here.
    if (saved > 0) {
        uint32_t flags = GetEntryFlags();
        Set32BitFlag(&flags, TCArticulation::kEntryFlag, true);
        SetEntryFlags(flags);
    }
    return saved;
}

}  // namespace tc
