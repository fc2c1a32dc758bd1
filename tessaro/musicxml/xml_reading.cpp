/*
 * Maps element names to the Element enumeration and trims XML white space from text. kNames is
 * kept sorted by first letter, then by length. MakeBuckets turns that order into the index where
 * each letter-and-length group starts, and a static_assert checks both the order and the total
 * when compiling. ElementOf measures a name, picks its group and compares only the names in it,
 * skipping the first letter because the group already fixes it.
 */
#include "tessaro/musicxml/xml_reading.h"

#include <cstdint>
#include <iterator>

namespace tessaro::musicxml {

namespace {

struct Name {
    std::string_view name;
    Element element;
};

// By first letter, then by length.
constexpr Name kNames[] = {
    {"alter", Element::Alter},
    {"accidental", Element::Accidental},
    {"attributes", Element::Attributes},
    {"actual-notes", Element::ActualNotes},
    {"articulations", Element::Articulations},
    {"beats", Element::Beats},
    {"backup", Element::Backup},
    {"barline", Element::Barline},
    {"bar-style", Element::BarStyle},
    {"beat-type", Element::BeatType},
    {"cue", Element::Cue},
    {"clef", Element::Clef},
    {"chord", Element::Chord},
    {"chromatic", Element::Chromatic},
    {"clef-octave-change", Element::ClefOctaveChange},
    {"dot", Element::Dot},
    {"double", Element::Double},
    {"diatonic", Element::Diatonic},
    {"duration", Element::Duration},
    {"dynamics", Element::Dynamics},
    {"direction", Element::Direction},
    {"divisions", Element::Divisions},
    {"display-step", Element::DisplayStep},
    {"direction-type", Element::DirectionType},
    {"display-octave", Element::DisplayOctave},
    {"fifths", Element::Fifths},
    {"fermata", Element::Fermata},
    {"forward", Element::Forward},
    {"grace", Element::Grace},
    {"key", Element::Key},
    {"key-step", Element::KeyStep},
    {"key-alter", Element::KeyAlter},
    {"line", Element::Line},
    {"mode", Element::Mode},
    {"measure", Element::Measure},
    {"note", Element::Note},
    {"notations", Element::Notations},
    {"normal-notes", Element::NormalNotes},
    {"octave", Element::Octave},
    {"offset", Element::Offset},
    {"octave-change", Element::OctaveChange},
    {"other-dynamics", Element::OtherDynamics},
    {"part", Element::Part},
    {"pitch", Element::Pitch},
    {"print", Element::Print},
    {"part-list", Element::PartList},
    {"part-name", Element::PartName},
    {"rest", Element::Rest},
    {"sign", Element::Sign},
    {"stem", Element::Stem},
    {"step", Element::Step},
    {"staff", Element::Staff},
    {"staves", Element::Staves},
    {"score-part", Element::ScorePart},
    {"senza-misura", Element::SenzaMisura},
    {"tie", Element::Tie},
    {"time", Element::Time},
    {"type", Element::Type},
    {"tuplet", Element::Tuplet},
    {"technical", Element::Technical},
    {"transpose", Element::Transpose},
    {"time-modification", Element::TimeModification},
    {"unpitched", Element::Unpitched},
    {"voice", Element::Voice},
    {"words", Element::Words},
};

// Where the names of each first letter and length begin in kNames, sorted
// so: most such groups hold one name, so a name is found at its first try.
constexpr std::size_t kLongestName = 18;
// begin[letter][length] is the index in kNames of the first name with that letter and length, and
// begin[letter][length + 1] is where that group ends. Lengths therefore run to kLongestName + 1.
// The indices fit in uint8_t only while kNames has fewer than 256 entries; past that the
// static_assert below fails.
struct Buckets {
    uint8_t begin[26][kLongestName + 2] = {};
};
// The same order kNames is written in, so Sorted can check it entry by entry.
constexpr bool InBucketOrder(const Name& a, const Name& b) {
    return a.name[0] != b.name[0] ? a.name[0] < b.name[0] : a.name.size() < b.name.size();
}
constexpr bool Sorted() {
    for (std::size_t i = 1; i < std::size(kNames); ++i)
        if (InBucketOrder(kNames[i], kNames[i - 1])) return false;
    return true;
}
// Walks the letters and lengths in kNames' order, storing the current index before taking in that
// group's names. For 'a', lengths 0 to 5 store 0, and "alter" moves i to 1. Lengths 6 to 10 store
// 1, and "accidental" and "attributes" move i to 3. A name out of order is never taken in, so the
// last entry falls short of the count.
constexpr Buckets MakeBuckets() {
    Buckets b;
    std::size_t i = 0;
    for (int letter = 0; letter < 26; ++letter)
        for (std::size_t length = 0; length <= kLongestName + 1; ++length) {
            b.begin[letter][length] = static_cast<uint8_t>(i);
            while (i < std::size(kNames) && kNames[i].name[0] == 'a' + letter && kNames[i].name.size() == length) ++i;
        }
    return b;
}
constexpr Buckets kBuckets = MakeBuckets();
// One check covers every rule: the order, and, through the final index, that each name was taken
// in.
static_assert(Sorted() && kBuckets.begin[25][kLongestName + 1] == std::size(kNames),
              "every name starts with a lower-case letter, is at most kLongestName long, and is in bucket order");

}  // namespace

// Matched once per element: among the names of its first letter and length.
// Names are short: measured and compared here rather than by strlen and
// memcmp, which cost more in calls than in work.
Element ElementOf(const char* name) {
    // The unsigned subtraction wraps any first byte below 'a' to a large value, so one comparison
    // rejects both sides. Upper case, digits and an empty name, whose first byte is '\0', all give
    // Other.
    const unsigned letter = static_cast<unsigned char>(name[0]) - 'a';
    if (letter >= 26) return Element::Other;
    // Counting starts at 1 because name[0] is known not to be '\0'. The loop stops at kLongestName
    // + 1, so a long name is never read to its end.
    std::size_t length = 1;
    while (length <= kLongestName && name[length] != '\0') ++length;
    if (length > kLongestName) return Element::Other;
    const uint8_t* group = kBuckets.begin[letter];
    // Only names of the same first letter and length are tried. The comparison starts at k = 1 and
    // stops at the first mismatch, and k reaching length means every character matched.
    for (std::size_t i = group[length]; i < group[length + 1]; ++i) {
        const std::string_view known = kNames[i].name;
        std::size_t k = 1;
        while (k < length && known[k] == name[k]) ++k;
        if (k == length) return kNames[i].element;
    }
    return Element::Other;
}

std::string_view Trim(std::string_view s) {
    // XML's white space; the text of a well-formed score holds no other controls.
    auto space = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace tessaro::musicxml
