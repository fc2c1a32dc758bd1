/*
 * Arithmetic of spelled pitches under a Transposition. Letters move by a position of 7 × octave +
 * step, and the alteration absorbs whatever semitones remain, so the diatonic part decides the
 * letter. KeyFifths and Word turn the interval into the staff record's word, and Describe names it
 * in words.
 */
#include "tessaro/musicxml/transposition.h"

#include <cstdlib>

#include "tessaro/services/document_records.h"

namespace tessaro::musicxml {

namespace {

constexpr char kStepLetters[] = "CDEFGAB";
// Semitones of each natural letter above C.
constexpr int kNaturalSemitones[7] = {0, 2, 4, 5, 7, 9, 11};

// Rounds toward negative infinity: FloorDiv(-1, 7) = -1 and Mod(-1, 7) = 6. A step below C
// therefore wraps to B of the octave below.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int Mod(int a, int b) { return a - FloorDiv(a, b) * b; }

int Semitones(const SpelledPitch& p) { return 12 * p.octave + kNaturalSemitones[p.step] + p.alter; }

// Example: D4 shifted by -1 step and -2 semitones gives position 29 - 1 = 28, so octave 4, step 0
// (C). The alteration is 50 - 2 - 48 = 0, giving C4.
SpelledPitch Shift(const SpelledPitch& p, int steps, int semitones) {
    const int position = 7 * p.octave + p.step + steps;
    SpelledPitch out;
    out.octave = FloorDiv(position, 7);
    out.step = position - 7 * out.octave;
    out.alter = Semitones(p) + semitones - (12 * out.octave + kNaturalSemitones[out.step]);
    return out;
}

// From 15 on, the number gets a suffix, with 11 to 19 of each hundred taking "th": 21 gives
// "21st", 112 gives "112th".
std::string Ordinal(int number) {
    static const char* const kNames[] = {"",         "unison", "second",  "third",      "fourth",
                                         "fifth",    "sixth",  "seventh", "octave",     "ninth",
                                         "tenth",    "eleventh", "twelfth", "thirteenth", "fourteenth"};
    if (number < 15) return kNames[number];
    const int last = number % 10;
    const char* suffix = (number % 100) / 10 == 1 ? "th" : last == 1 ? "st" : last == 2 ? "nd" : last == 3 ? "rd" : "th";
    return std::to_string(number) + suffix;
}

}  // namespace

std::string PitchName(const SpelledPitch& pitch) {
    std::string name(1, kStepLetters[pitch.step]);
    if (std::abs(pitch.alter) <= 2) name.append(static_cast<std::size_t>(std::abs(pitch.alter)), pitch.alter > 0 ? '#' : 'b');
    else name += "(" + std::string(pitch.alter > 0 ? "+" : "") + std::to_string(pitch.alter) + ")";
    return name + std::to_string(pitch.octave);
}

SpelledPitch Transposition::Sounding(const SpelledPitch& written) const { return Shift(written, diatonic, chromatic); }

SpelledPitch Transposition::Written(const SpelledPitch& sounding) const { return Shift(sounding, -diatonic, -chromatic); }

int Transposition::KeyFifths() const {
    // A fifth is 4 steps and 7 semitones: the fifths f of the written-from-
    // sounding interval solve 4f = -diatonic (mod 7) and 7f = -chromatic
    // (mod 12), one f modulo 84.
    const int bySemitones = Mod(-chromatic * 7, 12);  // f mod 12
    const int bySteps = Mod(-diatonic * 2, 7);         // f mod 7
    // 3 inverts 12 modulo 7, so f = bySemitones + 12k is the one value below 84 that meets both
    // congruences. Example: a major second down (-1, -2) gives 2 and 2, k = 0, f = 2.
    const int k = Mod(3 * (bySteps - bySemitones), 7);
    int fifths = bySemitones + 12 * k;
    // Folds into -42 to 41 so that flat-side keys come out negative.
    if (fifths > 41) fifths -= 84;
    if (fifths >= -8 && fifths <= 7) return fifths;
    // The fallback keeps only the semitones, as a count from -5 to 6.
    return bySemitones > 6 ? bySemitones - 12 : bySemitones;
}

uint16_t Transposition::Word() const {
    if (!Transposes()) return 0;
    return records::TranspositionWord(-diatonic, KeyFifths());
}

std::string Transposition::Describe() const {
    if (!Transposes()) return "concert pitch";
    // The direction comes from the steps, or from the semitones when the steps are 0. The
    // semitones are then flipped so both count upward.
    const bool lower = diatonic != 0 ? diatonic < 0 : chromatic < 0;
    const int steps = std::abs(diatonic);
    const int semitones = lower ? -chromatic : chromatic;
    const int simple = steps % 7;
    // Example: (-1, -2) is lower with 1 step and 2 semitones, simple 1, offset 0, giving "sounds a
    // major second lower". (0, 1) gives "an augmented unison".
    const int offset = semitones - (12 * (steps / 7) + kNaturalSemitones[simple]);
    const bool perfectKind = simple == 0 || simple == 3 || simple == 4;
    std::string quality;
    if (perfectKind) {
        quality = offset == 0 ? "perfect" : offset == 1 ? "augmented" : offset == -1 ? "diminished" : "";
    } else {
        quality = offset == 0 ? "major" : offset == -1 ? "minor" : offset == 1 ? "augmented" : offset == -2 ? "diminished" : "";
    }
    std::string interval;
    // Whole octaves of perfect quality are named by count. Any unnamed quality falls back to raw
    // counts, such as "2 steps and 5 semitones".
    if (quality == "perfect" && steps % 7 == 0 && steps > 0)
        interval = steps == 7 ? "an octave" : steps == 14 ? "two octaves" : std::to_string(steps / 7) + " octaves";
    else if (!quality.empty())
        interval = std::string(quality == "augmented" ? "an " : "a ") + quality + " " + Ordinal(steps + 1);
    else
        interval = std::to_string(steps) + " steps and " + std::to_string(std::abs(chromatic)) + " semitones";
    return "sounds " + interval + (lower ? " lower" : " higher");
}

}  // namespace tessaro::musicxml
