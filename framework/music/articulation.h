// Articulations: the per-entry records that name an articulation definition
// by number, the collection of one entry's articulations, and the
// document-wide definitions (main and flipped symbol, positioning, settings).
//
// Calling context: host user-interface thread; nothing is locked.
// Ownership: objects returned by Create operations belong to the caller.
#pragma once

#include <cstdint>

#include "framework/core/records.h"
#include "framework/music/entry_detail.h"
#include "host/record_field.h"

namespace tc {

class TCFontInfo;
class TCArticulationDef;

namespace articulation {
inline constexpr Field<int16_t, 0> definitionID;  // the TCArticulationDef used
}  // namespace articulation

namespace articulationdef {
inline constexpr Field<uint8_t, 0> mainSymbolChar;
inline constexpr Field<uint8_t, 1> mainSymbolEffects;
inline constexpr Field<uint8_t, 2> mainSymbolFont;
inline constexpr Field<uint8_t, 3> mainSymbolSize;
inline constexpr Field<uint16_t, 10> defFlags;
inline constexpr Field<uint8_t, 12> flippedSymbolChar;
inline constexpr Field<uint8_t, 13> flippedSymbolEffects;
inline constexpr Field<uint8_t, 14> flippedSymbolFont;
inline constexpr Field<uint8_t, 15> flippedSymbolSize;
inline constexpr Field<int16_t, 16> setting16;
inline constexpr Field<int16_t, 18> setting18;
inline constexpr Field<int16_t, 20> setting20;
inline constexpr Field<uint16_t, 22> symbolFlags;
inline constexpr Field<int16_t, 28> setting28;
inline constexpr Field<int16_t, 30> setting30;
inline constexpr Field<int16_t, 36> setting36;
inline constexpr Field<int16_t, 38> setting38;
inline constexpr Field<int16_t, 40> setting40;
inline constexpr Field<int16_t, 42> setting42;
inline constexpr Field<int16_t, 44> setting44;
inline constexpr Field<int16_t, 46> setting46;

// defFlags
inline constexpr uint16_t kAutoPosCode = 0x0007;
inline constexpr uint16_t kAutoPosOn = 0x0008;
// symbolFlags
inline constexpr uint16_t kMainNotFontChar = 0x0002;
inline constexpr uint16_t kFlippedNotFontChar = 0x0004;
}  // namespace articulationdef

// One articulation attached to a note entry.
class TCArticulation : public __TCEntryDetail {
    TC_FIXED_RECORD(TCArticulation, 10)
    static constexpr uint32_t kTag = ::tc::Tag("MIde");
    static constexpr uint32_t kEntryFlag = qxentry::kArticulations;
    using __TCEntryDetail::__TCEntryDetail;
    const char* ClassName() const override { return "TCArticulation"; }
    uint32_t Tag() override { return kTag; }
    // A new, cleared articulation without an owner entry.
    __TCBaseData* CreateObject(uint32_t v) override { return new TCArticulation(v); }
    void _SetEntryFlag(TCNoteEntry* entry, bool on) override;

    int16_t GetDefinitionID() const { return articulation::definitionID.get(record); }
    void SetDefinitionID(int16_t id) { articulation::definitionID.set(record, id); }
    // The definition this articulation uses, loaded when it exists (else
    // unloaded); the caller owns it.
    TCArticulationDef* CreateArticulationDef();
};

// The articulations of one entry.
class TCArticulations : public __TCCollectionEntryDetail {
public:
    const char* ClassName() const override { return "TCArticulations"; }
    __TCBaseData* CreateElement(uint32_t version) override { return new TCArticulation(version); }
    TCArticulation* GetItemAt(int index) const {
        return static_cast<TCArticulation*>(__TCCollection::GetItemAt(index));
    }
    // Whether an element uses definition `id`.
    bool ContainsID(int16_t id) const;
};

// One articulation definition of the document; numbers start at 1.
class TCArticulationDef : public __TCNoInciOther {
    TC_FIXED_RECORD(TCArticulationDef, 48)
    static constexpr uint32_t kTag = 0x4F044958;  // bytes 58 49 04 4F
    static constexpr int kFontNameSize = 256;
    using __TCNoInciOther::__TCNoInciOther;
    const char* ClassName() const override { return "TCArticulationDef"; }
    uint32_t Tag() override { return kTag; }
    __TCBaseData* CreateObject(uint32_t v) override { return new TCArticulationDef(v); }

    // The main symbol's font name; empty when the symbol is no font character
    // or the host cannot name the font.
    void GetMainSymbolFont(char (*name)[kFontNameSize]);
    bool IsMainSymbolFont(const char (*name)[kFontNameSize]);
    // The host's number of the named font; a font the host numbers outside
    // 0-255 cannot be stored and leaves the font byte as it was.
    void SetMainSymbolFont(const char (*name)[kFontNameSize]);
    void SetMainSymbolSize(int16_t size);
    void SetMainSymbolFontInfo(const TCFontInfo* info);
    TCFontInfo* CreateMainSymbolFontInfo();
    void SetFlippedSymbolFont(const char (*name)[kFontNameSize]);
    void SetFlippedSymbolSize(int16_t size);
    void SetFlippedSymbolFontInfo(const TCFontInfo* info);

    // The automatic positioning side: 0 when automatic positioning is off.
    int GetAutoPosSide() const;
    bool IsIdenticalTo(TCArticulationDef* other);
};

}  // namespace tc
