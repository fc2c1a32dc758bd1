// Written and sounding pitch. The host holds every note at concert
// (sounding) pitch; a transposing staff shows it written, its staff record's
// transposition word giving the display the written pitch's distance in
// steps and the written key's extra sharps or flats. A score file writes
// the notes of a transposing part as the player reads them, with a
// <transpose> element that says how they sound.
#pragma once

#include <cstdint>
#include <string>

namespace tessaro::musicxml {

// A pitch spelled as a score writes it: letter C = 0 ... B = 6, octave as
// MusicXML numbers it (4 holds middle C), alteration in semitones.
struct SpelledPitch {
    int step = 0;
    int octave = 4;
    int alter = 0;
    bool operator==(const SpelledPitch&) const = default;
};

// "C4", "F#4", "Bb3", "Ebb2"; alterations beyond two as "C(+3)4".
std::string PitchName(const SpelledPitch& pitch);

// What is added to a written pitch to give the sounding one: a diatonic
// interval (it decides the letters) and a chromatic one, whole octaves
// included in both.
struct Transposition {
    int diatonic = 0;   // steps
    int chromatic = 0;  // semitones
    // <double/>: the part also sounds an octave away from what is written.
    // The host holds one pitch per note, the one the transposition gives.
    bool doubled = false;

    bool Transposes() const { return diatonic != 0 || chromatic != 0; }
    SpelledPitch Sounding(const SpelledPitch& written) const;
    SpelledPitch Written(const SpelledPitch& sounding) const;
    // How many more sharps (+) or flats (-) the written key has than the
    // sounding one: the fifths that carry the written-from-sounding interval,
    // or, for an interval no key of -8 to 7 fifths carries, the nearest
    // key with the same number of semitones.
    int KeyFifths() const;
    // The staff record's word: the written pitch lies -diatonic steps from
    // the sounding one (what the display adds), the key KeyFifths() away.
    uint16_t Word() const;
    // For people: "concert pitch", "sounds a major second lower",
    // "sounds an octave higher", "sounds two octaves higher".
    std::string Describe() const;

    bool operator==(const Transposition&) const = default;
};

}  // namespace tessaro::musicxml
