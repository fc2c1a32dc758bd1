#include "tessaro/musicxml/xml_reading.h"

#include <cctype>
#include <cstdint>
#include <iterator>

namespace tessaro::musicxml {

namespace {

struct Name {
    std::string_view name;
    Element element;
};

// By first letter, in order.
constexpr Name kNames[] = {
    {"accidental", Element::Accidental},
    {"actual-notes", Element::ActualNotes},
    {"alter", Element::Alter},
    {"attributes", Element::Attributes},
    {"backup", Element::Backup},
    {"bar-style", Element::BarStyle},
    {"barline", Element::Barline},
    {"beat-type", Element::BeatType},
    {"beats", Element::Beats},
    {"chord", Element::Chord},
    {"chromatic", Element::Chromatic},
    {"clef", Element::Clef},
    {"clef-octave-change", Element::ClefOctaveChange},
    {"cue", Element::Cue},
    {"diatonic", Element::Diatonic},
    {"direction", Element::Direction},
    {"direction-type", Element::DirectionType},
    {"display-octave", Element::DisplayOctave},
    {"display-step", Element::DisplayStep},
    {"divisions", Element::Divisions},
    {"dot", Element::Dot},
    {"double", Element::Double},
    {"duration", Element::Duration},
    {"dynamics", Element::Dynamics},
    {"fifths", Element::Fifths},
    {"forward", Element::Forward},
    {"grace", Element::Grace},
    {"key", Element::Key},
    {"key-alter", Element::KeyAlter},
    {"key-step", Element::KeyStep},
    {"line", Element::Line},
    {"measure", Element::Measure},
    {"mode", Element::Mode},
    {"normal-notes", Element::NormalNotes},
    {"notations", Element::Notations},
    {"note", Element::Note},
    {"octave", Element::Octave},
    {"octave-change", Element::OctaveChange},
    {"offset", Element::Offset},
    {"other-dynamics", Element::OtherDynamics},
    {"part", Element::Part},
    {"part-list", Element::PartList},
    {"part-name", Element::PartName},
    {"pitch", Element::Pitch},
    {"print", Element::Print},
    {"rest", Element::Rest},
    {"score-part", Element::ScorePart},
    {"senza-misura", Element::SenzaMisura},
    {"sign", Element::Sign},
    {"staff", Element::Staff},
    {"staves", Element::Staves},
    {"stem", Element::Stem},
    {"step", Element::Step},
    {"tie", Element::Tie},
    {"time", Element::Time},
    {"time-modification", Element::TimeModification},
    {"transpose", Element::Transpose},
    {"type", Element::Type},
    {"unpitched", Element::Unpitched},
    {"voice", Element::Voice},
    {"words", Element::Words},
};

// Where each first letter's names begin in kNames (26 letters, then the end).
struct Buckets {
    uint8_t begin[27] = {};
};
constexpr Buckets MakeBuckets() {
    Buckets b;
    std::size_t i = 0;
    for (int letter = 0; letter < 26; ++letter) {
        b.begin[letter] = static_cast<uint8_t>(i);
        while (i < std::size(kNames) && kNames[i].name[0] == 'a' + letter) ++i;
    }
    b.begin[26] = static_cast<uint8_t>(i);
    return b;
}
constexpr Buckets kBuckets = MakeBuckets();
static_assert(kBuckets.begin[26] == std::size(kNames), "every name starts with a lower-case letter, in order");

}  // namespace

// Matched once per element: the names of its first letter, the length first.
Element ElementOf(const char* name) {
    const unsigned letter = static_cast<unsigned char>(name[0]) - 'a';
    if (letter >= 26) return Element::Other;
    const std::string_view wanted(name);
    for (std::size_t i = kBuckets.begin[letter]; i < kBuckets.begin[letter + 1]; ++i)
        if (kNames[i].name.size() == wanted.size() && kNames[i].name == wanted) return kNames[i].element;
    return Element::Other;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace tessaro::musicxml
