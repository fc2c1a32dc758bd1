// Articulations of entries, their definitions, and copying them between entries.
#include "framework/music/articulation.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "details_fixture.h"
#include "framework/core/strings.h"

namespace details_test {
namespace {

namespace ad = tc::articulationdef;
namespace qe = tc::qxentry;
using tc::FRAMEWORK_VERSION;
using tc::TCArticulation;
using tc::TCArticulationDef;
using tc::TCArticulations;
using tc::TCFontInfo;
using tessaro::ArticulationBytes;
using tessaro::ArticulationsOf;
using tessaro::EntryDetailId;
using tessaro::kArticulationDefTag;
using tessaro::kArticulationTag;

using FontName = char[TCArticulationDef::kFontNameSize];

class Articulations : public HostTest {
protected:
    // Attaches the definition numbers to the indexed entry in the order given.
    void Attach(int index, std::vector<int16_t> definitions) {
        for (int16_t d : definitions) tessaro::AttachArticulation(*doc, Number(index), d);
    }
    // A definition placed under `number` with the bytes `edit` leaves in a
    // cleared record; loaded into a new object.
    std::unique_ptr<TCArticulationDef> Def(int16_t number, const std::function<void(unsigned char*)>& edit) {
        tessaro::RecordBytes bytes(tessaro::kArticulationDefSize, 0);
        edit(bytes.data());
        store().Put(kArticulationDefTag, tessaro::MakeRecordId(number), bytes);
        auto def = std::make_unique<TCArticulationDef>(FRAMEWORK_VERSION);
        EXPECT_TRUE(def->Load(static_cast<uint16_t>(number)));
        return def;
    }
    // Counts the host's font-number-to-name lookups, to show when a comparison resolves font
    // names.
    int FontCalls() { return Host().CallCount("TX_FontNumToName"); }
};

// Side codes only apply with 0x0008 set. The low three bits map 0→2, 1→3, 2→5, 3→4, 4→1 and 5–7→0.
// For example, 0xFFFC has 0x0008 set and low bits 4, giving 1.
TEST_F(Articulations, AutomaticPositionSide) {
    const struct {
        uint16_t flags;
        int side;
    } rows[] = {
        {0x0000, 0}, {0x0004, 0}, {0x0007, 0},  // automatic positioning off
        {0x0008, 2}, {0x0009, 3}, {0x000A, 5}, {0x000B, 4}, {0x000C, 1},
        {0x000D, 0}, {0x000E, 0}, {0x000F, 0}, {0xFFFC, 1},
    };
    for (auto [flags, side] : rows) {
        auto def = Def(1, [&](unsigned char* r) { ad::defFlags.set(r, flags); });
        EXPECT_EQ(def->GetAutoPosSide(), side) << std::hex << flags;
    }
}

TEST_F(Articulations, DefinitionsCompareTheirDrawnSymbolAndSettings) {
    // Font number 5 becomes known to the host as "Engraver", so font names can be resolved.
    Host().fonts.push_back({5, "Engraver"});
    auto base = [](unsigned char* r) {
        ad::mainSymbolChar.set(r, 62);
        ad::mainSymbolFont.set(r, 0);
        ad::mainSymbolSize.set(r, 24);
        ad::flippedSymbolChar.set(r, 62);
        ad::defFlags.set(r, 0x0008);
    };
    using Edit = std::function<void(unsigned char*)>;
    // Fields that do not affect the result: the flipped font, size and effects, the listed bytes,
    // main effect bit 0x08, defFlags 0x0400 and symbolFlags 0x0080. Any other change listed makes
    // the definitions differ.
    const struct {
        const char* what;
        Edit edit;
        bool identical;
    } rows[] = {
        {"nothing", [](unsigned char*) {}, true},
        {"flipped font, size and effects", [](unsigned char* r) {
             ad::flippedSymbolFont.set(r, 5);
             ad::flippedSymbolSize.set(r, 30);
             ad::flippedSymbolEffects.set(r, 1);
         }, true},
        {"uninterpreted bytes", [](unsigned char* r) { r[4] = r[9] = r[24] = r[27] = r[32] = r[35] = 0x77; }, true},
        {"main effect bit 0x08", [](unsigned char* r) { ad::mainSymbolEffects.set(r, 0x08); }, true},
        {"auto position side", [](unsigned char* r) { ad::defFlags.set(r, 0x000E); }, false},
        {"defFlags 0x0100", [](unsigned char* r) { ad::defFlags.set(r, 0x0108); }, false},
        {"main character", [](unsigned char* r) { ad::mainSymbolChar.set(r, 46); }, false},
        {"flipped character", [](unsigned char* r) { ad::flippedSymbolChar.set(r, 118); }, false},
        {"main font", [](unsigned char* r) { ad::mainSymbolFont.set(r, 5); }, false},
        {"main size", [](unsigned char* r) { ad::mainSymbolSize.set(r, 18); }, false},
        {"main effect bit 0x01", [](unsigned char* r) { ad::mainSymbolEffects.set(r, 0x01); }, false},
        {"defFlags 0x2000", [](unsigned char* r) { ad::defFlags.set(r, 0x2008); }, false},
        {"defFlags 0x0010", [](unsigned char* r) { ad::defFlags.set(r, 0x0018); }, false},
        {"defFlags 0x0400", [](unsigned char* r) { ad::defFlags.set(r, 0x0408); }, true},
        {"symbolFlags 0x0001", [](unsigned char* r) { ad::symbolFlags.set(r, 0x0001); }, false},
        {"symbolFlags 0x0080", [](unsigned char* r) { ad::symbolFlags.set(r, 0x0080); }, true},
        {"value at 16", [](unsigned char* r) { ad::setting16.set(r, 1); }, false},
        {"value at 30", [](unsigned char* r) { ad::setting30.set(r, -1); }, false},
        {"value at 38", [](unsigned char* r) { ad::setting38.set(r, 2); }, false},
        {"value at 46", [](unsigned char* r) { ad::setting46.set(r, 3); }, false},
    };
    for (const auto& row : rows) {
        auto a = Def(1, base);
        auto b = Def(2, [&](unsigned char* r) {
            base(r);
            row.edit(r);
        });
        // The check runs in both directions to confirm that IsIdenticalTo is symmetric.
        EXPECT_EQ(a->IsIdenticalTo(b.get()), row.identical) << row.what;
        EXPECT_EQ(b->IsIdenticalTo(a.get()), row.identical) << row.what;
    }
    auto self = Def(1, base);
    EXPECT_TRUE(self->IsIdenticalTo(self.get()));
    EXPECT_FALSE(self->IsIdenticalTo(nullptr));
}

TEST_F(Articulations, SymbolsThatAreNoFontCharactersCompareAsCharacterZero) {
    auto notFont = [](uint8_t ch) {
        return [ch](unsigned char* r) {
            // With kMainNotFontChar set, the main character and font are ignored, so 62 and 46
            // compare as equal.
            ad::symbolFlags.set(r, ad::kMainNotFontChar);
            ad::mainSymbolChar.set(r, ch);
            ad::mainSymbolFont.set(r, ch);  // disregarded too
        };
    };
    auto a = Def(1, notFont(62));
    auto b = Def(2, notFont(46));
    EXPECT_TRUE(a->IsIdenticalTo(b.get()));
    // The name starts as "x" to show that the getter writes an empty string, rather than leaving
    // the buffer as it was.
    FontName name = "x";
    a->GetMainSymbolFont(&name);
    EXPECT_STREQ(name, "");

    // Differing early, the comparison never asks the host for font names.
    const int before = FontCalls();
    // c has different defFlags and symbolFlags, so the comparison fails before any font lookup.
    auto c = Def(3, [](unsigned char* r) { ad::defFlags.set(r, 0x0100); });
    EXPECT_FALSE(a->IsIdenticalTo(c.get()));
    EXPECT_EQ(FontCalls(), before);
}

TEST_F(Articulations, MainAndFlippedSymbolFonts) {
    Host().fonts.push_back({5, "Engraver"});
    auto def = Def(1, [](unsigned char* r) {
        ad::mainSymbolChar.set(r, 62);
        ad::mainSymbolFont.set(r, 5);
        // Size 200 and effects 0xF0 both fit their byte fields and are read back unchanged through
        // the font info.
        ad::mainSymbolSize.set(r, 200);
        ad::mainSymbolEffects.set(r, 0xF0);
    });
    FontName name = {};
    def->GetMainSymbolFont(&name);
    EXPECT_STREQ(name, "Engraver");
    const FontName engraver = "Engraver", maestro = "Maestro", petrucci = "Petrucci", fresh = "Bravura";
    EXPECT_TRUE(def->IsMainSymbolFont(&engraver));
    EXPECT_FALSE(def->IsMainSymbolFont(&maestro));

    std::unique_ptr<TCFontInfo> info(def->CreateMainSymbolFontInfo());
    EXPECT_STREQ(info->name, "Engraver");
    EXPECT_EQ(info->size, 200);
    EXPECT_EQ(info->effects, 0xF0);

    def->SetMainSymbolFont(&maestro);
    EXPECT_EQ(ad::mainSymbolFont.get(def->dataBlock), 0);
    // A font the host does not know yet gets the next number.
    def->SetMainSymbolFont(&fresh);
    EXPECT_EQ(ad::mainSymbolFont.get(def->dataBlock), 6);
    // A font the host numbers above 255 does not fit the font byte: unchanged.
    Host().fonts.push_back({300, "Petrucci"});
    def->SetMainSymbolFont(&petrucci);
    EXPECT_EQ(ad::mainSymbolFont.get(def->dataBlock), 6);
    // Only the low byte 0x34 of 0x1234 is stored, and the font byte keeps 6.
    def->SetMainSymbolSize(0x1234);
    EXPECT_EQ(ad::mainSymbolSize.get(def->dataBlock), 0x34);
    EXPECT_EQ(ad::mainSymbolFont.get(def->dataBlock), 6);

    TCFontInfo wanted;
    wanted.SetName("Engraver");
    wanted.size = 18;
    // Effects 0x0123 are stored as their low byte 0x23. The font info sets the font, size and
    // effects of both symbols but leaves the main character at 62.
    wanted.effects = 0x0123;
    def->SetMainSymbolFontInfo(&wanted);
    def->SetFlippedSymbolFontInfo(&wanted);
    const unsigned char* r = def->dataBlock;
    EXPECT_EQ(ad::mainSymbolFont.get(r), 5);
    EXPECT_EQ(ad::mainSymbolSize.get(r), 18);
    EXPECT_EQ(ad::mainSymbolEffects.get(r), 0x23);
    EXPECT_EQ(ad::mainSymbolChar.get(r), 62);
    EXPECT_EQ(ad::flippedSymbolFont.get(r), 5);
    EXPECT_EQ(ad::flippedSymbolSize.get(r), 18);
    EXPECT_EQ(ad::flippedSymbolEffects.get(r), 0x23);

    // After Save, the stored record's byte at offset 2 holds the main font number 5.
    ASSERT_TRUE(def->Save());
    EXPECT_EQ(store().Find(kArticulationDefTag, tessaro::MakeRecordId(1))->at(2), 5);
}

TEST_F(Articulations, ArticulationsNameTheirDefinitions) {
    auto staccato = [](unsigned char* r) { ad::mainSymbolChar.set(r, 46); };
    // Definition 3 is stored and 9 is not, so the list covers a definition that exists and one
    // that does not.
    Def(3, staccato);
    Attach(0, {3, 9});
    TCArticulations list;
    list.ownerEntry = &Entry(0);
    // The owner entry is set before LoadAll, which loads the articulations attached to that entry.
    list.LoadAll(FRAMEWORK_VERSION);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_TRUE(list.ContainsID(3));
    EXPECT_TRUE(list.ContainsID(9));
    EXPECT_FALSE(list.ContainsID(4));

    std::unique_ptr<TCArticulationDef> found(list.GetItemAt(0)->CreateArticulationDef());
    // A found definition loads the full 48-byte record. A missing one still yields an object, with
    // loadedSize 0, instead of null.
    EXPECT_EQ(found->loadedSize, 48);
    EXPECT_EQ(found->GetItemNo(), 3);
    EXPECT_EQ(ad::mainSymbolChar.get(found->dataBlock), 46);
    std::unique_ptr<TCArticulationDef> missing(list.GetItemAt(1)->CreateArticulationDef());
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->loadedSize, 0);

    std::unique_ptr<tc::__TCBaseData> made(TCArticulation(FRAMEWORK_VERSION).CreateObject(FRAMEWORK_VERSION));
    auto* fresh = dynamic_cast<TCArticulation*>(made.get());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetDefinitionID(), 0);
    EXPECT_EQ(fresh->ownerEntry, nullptr);
}

TEST_F(Articulations, TheCacheIsReplacedOnlyByArticulationsThatLoad) {
    // With nothing attached, no cache is created and the pointer stays null.
    Entry(0).CacheArticulations();
    EXPECT_EQ(Entry(0).articulations, nullptr);

    Attach(0, {4, 5});
    Entry(0).CacheArticulations();
    auto* cached = dynamic_cast<TCArticulations*>(Entry(0).articulations);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->GetCount(), 2);
    EXPECT_EQ(cached->ownerEntry, &Entry(0));

    // Erasing incident 0 makes the next load fail, and the earlier cache with its two elements is
    // kept.
    store().Erase(kArticulationTag, EntryDetailId(Number(0), 0));
    Entry(0).CacheArticulations();
    EXPECT_EQ(Entry(0).articulations, cached);
    EXPECT_EQ(cached->GetCount(), 2);
}

TEST_F(Articulations, CopiesFollowTheTargetsOwnArticulations) {
    // Each row builds a new document, so the fixture's entries and frame are dropped first.
    entries.clear();
    frame.reset();
    const struct {
        bool skipDuplicates;
        std::vector<int16_t> source;
        int saved;
        std::vector<int16_t> target;
    } rows[] = {
        {false, {3, 4}, 2, {1, 2, 3, 4}},
        {false, {2, 5}, 2, {1, 2, 2, 5}},
        // The duplicate is skipped, and the copy after it still follows
        // without a gap, so that it loads.
        {true, {2, 5}, 1, {1, 2, 5}},
        {true, {1, 2}, 0, {1, 2}},
    };
    for (const auto& row : rows) {
        Host().Reset();
        doc = &Host().NewDocument("copy.tes");
        std::string error;
        ASSERT_TRUE(tessaro::ApplyScoreText(*doc, "measures 1\nstaves 1\nstaff 1 layer 0: q C4 q D4", error));
        LoadedFrame loaded(1, 1, 0);
        tc::TCNoteEntry target(loaded.frame, 0, nullptr), source(loaded.frame, 1, nullptr);
        for (int16_t d : {int16_t(1), int16_t(2)}) tessaro::AttachArticulation(*doc, target.GetEntryNumber(), d);
        for (int16_t d : row.source) tessaro::AttachArticulation(*doc, source.GetEntryNumber(), d);
        // The flag is cleared first, so the check below shows that AddArticulations sets it
        // exactly when at least one copy is saved.
        qe::entryFlags.set(target.entryRecord, qe::entryFlags.get(target.entryRecord) & ~qe::kArticulations);

        EXPECT_EQ(target.AddArticulations(&source, row.skipDuplicates), row.saved);
        EXPECT_EQ(ArticulationsOf(store(), target.GetEntryNumber()), row.target);
        EXPECT_EQ((target.GetEntryFlags() & qe::kArticulations) != 0, row.saved > 0);
        // Copying leaves the source's own articulation list unchanged.
        EXPECT_EQ(ArticulationsOf(store(), source.GetEntryNumber()), row.source);
    }
}

TEST_F(Articulations, CopyingUsesTheSourcesCacheAndRefusesUnstoredTargets) {
    Attach(1, {7, 8});
    Entry(1).CacheArticulations();
    auto* cache = dynamic_cast<TCArticulations*>(Entry(1).articulations);
    ASSERT_NE(cache, nullptr);
    // The document changes after caching: the copy follows the cache.
    store().Put(kArticulationTag, EntryDetailId(Number(1), 0), ArticulationBytes(99));

    EXPECT_EQ(Entry(2).AddArticulations(&Entry(1), false), 2);
    EXPECT_EQ(ArticulationsOf(store(), Number(2)), (std::vector<int16_t>{7, 8}));
    // The cache's elements now name the target's records.
    EXPECT_EQ(cache->GetItemAt(1)->GetEntryNumber(), static_cast<int32_t>(Number(2)));
    EXPECT_EQ(cache->GetItemAt(1)->ownerEntry, &Entry(2));

    const std::size_t saves = Calls("TX_SaveQData");
    // An entry number of 0 makes the target unstored. The copy then makes no save calls, returns 0
    // and leaves the flag clear.
    qe::entryNumber.set(Entry(3).entryRecord, 0);
    EXPECT_EQ(Entry(3).AddArticulations(&Entry(1), false), 0);
    EXPECT_EQ(Calls("TX_SaveQData"), saves);
    EXPECT_FALSE(HasFlag(3, qe::kArticulations));
}

TEST_F(Articulations, CopiesTheHostRefusedAreNeitherCountedNorFlagged) {
    Attach(1, {7, 8});
    Entry(1).CacheArticulations();
    // With no document open the host refuses every record call.
    Host().currentDocument = 0;
    EXPECT_EQ(Entry(0).AddArticulations(&Entry(1), false), 0);
    EXPECT_FALSE(HasFlag(0, qe::kArticulations));
    // Saves are still attempted, at least one per cached articulation, but none succeeds, so the
    // count is 0 and no flag is set.
    EXPECT_GE(Host().CallCount("TX_SaveQData"), 2);
}

}  // namespace
}  // namespace details_test
