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
#include "host/document_record_fields.h"
#include "host/record_field.h"

namespace tc {

class TCFontInfo;
class TCArticulationDef;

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
