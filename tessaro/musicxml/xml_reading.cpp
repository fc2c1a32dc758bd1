#include "tessaro/musicxml/xml_reading.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace tessaro::musicxml {

namespace {

struct Name {
    std::string_view name;
    Element element;
};

// In the order of the names, for a binary search.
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

constexpr bool Sorted() {
    for (std::size_t i = 1; i < std::size(kNames); ++i)
        if (!(kNames[i - 1].name < kNames[i].name)) return false;
    return true;
}
static_assert(Sorted(), "element names in order");

}  // namespace

Element ElementOf(const char* name) {
    const std::string_view wanted(name);
    auto it = std::lower_bound(std::begin(kNames), std::end(kNames), wanted,
                               [](const Name& n, std::string_view w) { return n.name < w; });
    return it != std::end(kNames) && it->name == wanted ? it->element : Element::Other;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace tessaro::musicxml
