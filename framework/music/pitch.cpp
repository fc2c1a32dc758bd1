// A note's pitch in absolute terms: its letter, its alteration with the key
// signature applied, and its displacement with clef and staff transposition.
// Each call loads the measure, clef and staff settings it needs afresh and
// frees them before returning; nothing is cached.
#include "framework/document/document_records.h"
#include "framework/music/note_entry.h"

namespace tc {

namespace {

// The key of the entry's measure as a key value; false when the measure
// does not load (there is then no key at all).
bool LoadKeyValue(const TCNoteEntry* entry, uint16_t& keyValue) {
    TCMeasure measure(FRAMEWORK_VERSION);
    if (!measure.Load(static_cast<uint16_t>(entry->measure))) return false;
    TCKeySignature* key = measure.GetKeySignature();
    if (key == nullptr) return false;
    keyValue = key->GetKeyValue();
    return true;
}

bool IsPitchedNote(const TCNote* note) {
    return note->noteEntry != nullptr && note->noteEntry->entryRecord != nullptr && note->noteEntry->IsNote();
}

// Letter index (A = 0) of a displacement in a key.
char LetterOf(int16_t displacement, const TCKeySignature& key) {
    const int32_t r = static_cast<int32_t>(key.CalcScaleRootIndex()) + displacement;
    int32_t i = r % 7;
    if (i < 0) i += 7;
    return static_cast<char>('A' + i);
}

}  // namespace

// Without a measure (and so without a key) there is no letter to name: 0, as for a rest.
char TCNote::CalcPitchChar() const {
    if (!IsPitchedNote(this)) return 0;
    uint16_t keyValue = 0;
    if (!LoadKeyValue(noteEntry, keyValue)) return 0;
    TCKeySignature key(FRAMEWORK_VERSION);
    key.SetKeyValue(keyValue);
    return LetterOf(GetDisplacement(), key);
}

int16_t TCNote::CalcPitchRaiseLower() const {
    if (!IsPitchedNote(this)) return 0;
    uint16_t keyValue = 0;
    if (!LoadKeyValue(noteEntry, keyValue)) return 0;
    TCKeySignature key(FRAMEWORK_VERSION);
    key.SetKeyValue(keyValue);
    if (!key.IsLinear()) return 0;
    const int16_t sharps = key.CalcSharps();
    const char c = CalcPitchChar();
    if (c == 0) return 0;
    const int letter = c - 'A';
    int alteration = 0;
    if (sharps > 0) {
        // Sharps fall on F, C, G, D, A, E, B and start over from the eighth.
        for (int j = 0; j < sharps; ++j)
            if (letter == (5 + 4 * j) % 7) ++alteration;
    } else {
        // Flats fall on B, E, A, D, G, C, F and start over from the eighth.
        const int16_t flats = key.CalcFlats();
        for (int j = 0; j < flats; ++j)
            if (letter == (1 + 3 * j) % 7) --alteration;
    }
    return static_cast<int16_t>(GetRaiseLower() + alteration);
}

int16_t TCNote::CalcActualDisplacement() const {
    int clefOffset = 0;
    int transposition = 0;
    if (noteEntry != nullptr && noteEntry->entryRecord != nullptr) {
        TCClefDef clef(FRAMEWORK_VERSION);
        if (clef.Load(qxentry::clefIndex.get(noteEntry->entryRecord))) clefOffset = clef.GetDisplacementOffset();
        TCCurrentStaffSpec settings(FRAMEWORK_VERSION);
        if (settings.Load(noteEntry)) transposition = settings.GetTransposeInterval();
    }
    return static_cast<int16_t>(GetDisplacement() + clefOffset + transposition);
}

}  // namespace tc
