// What the reader takes from a score's XML tree: element names matched
// once, to an enumeration, and the text of elements.
#pragma once

#include <cstdint>
#include <string_view>

#include <pugixml.hpp>

namespace tessaro::musicxml {

// The elements the reader looks at; any other is Other.
enum class Element : uint8_t {
    Other,
    Accidental, ActualNotes, Alter, Articulations, Attributes, Backup, Barline, BarStyle, BeatType, Beats, Chord, Chromatic, Clef,
    ClefOctaveChange, Cue, Diatonic, Direction, DirectionType, DisplayOctave, DisplayStep, Divisions, Dot, Double,
    Duration, Dynamics, Fermata, Fifths, Forward, Grace, Key, KeyAlter, KeyStep, Line, Measure, Mode, NormalNotes, Notations,
    Note, Octave, OctaveChange, Offset, OtherDynamics, Part, PartList, PartName, Pitch, Print, Rest, ScorePart,
    SenzaMisura, Sign, Staff, Staves, Stem, Step, Technical, Tie, Time, TimeModification, Transpose, Tuplet, Type,
    Unpitched, Voice,
    Words,
};

// The element a name stands for.
Element ElementOf(const char* name);
// A node's element, Other for a node that is no element.
inline Element ElementOf(pugi::xml_node node) {
    return node.type() == pugi::node_element ? ElementOf(node.name()) : Element::Other;
}

std::string_view Trim(std::string_view s);
// An element's text without the white space around it.
inline std::string_view TextOf(pugi::xml_node element) { return Trim(element.child_value()); }

}  // namespace tessaro::musicxml
