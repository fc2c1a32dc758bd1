// A compact text form for the substitute host's documents, so that tests
// and scenario files describe scores readably and read layers back.
//
// A layer is written measure by measure, measures separated by "|", an empty
// measure as "-". Inside a measure each entry is a duration followed by its
// pitches, or by "r" for a rest:
//
//     q C4 E4 | q G4 q. A4 e B4 | - | h r
//
// Durations: w h q e s t (4096 down to 128 units), a trailing "." dots them,
// "d<units>" gives any other value. Pitches: letter, accidentals ("#", "##",
// "b", "bb"), octave; C4 is middle C. They are stored as the host stores
// them: displacement from the key's tonic in octave 4 and raiseLower
// relative to the key signature (C major unless a key is given).
//
// A whole document is a list of lines ("#" starts a comment):
//
//     measures 4            four measures of 4096 units (or: measures 4 3072)
//     staves 3              staves 1 to 3 in slots 1 to 3
//     key 1                 one sharp: pitches that follow are read in G major,
//                           and every measure's record holds the key (the last one given)
//     staff 1 layer 0: q C4 E4 | q G4     layer index 0 of staff 1, from measure 1
//     staff 2 layer 1 from 3: h r         ... from measure 3
#pragma once

#include <cstdint>
#include <string>

#include "tessaro/model/document.h"

namespace tessaro {

// Duration units of a duration token, or 0 when the token is none.
int32_t ParseDuration(const std::string& token);
std::string DurationName(int32_t units);

// Pitch from its name in a key of `fifths` sharps (negative: flats).
bool ParsePitch(const std::string& name, int fifths, int16_t& displacement, int16_t& raiseLower);
std::string PitchName(int16_t displacement, int16_t raiseLower, int fifths);

// Builds the entries of one layer of one staff from `firstMeasure` on,
// replacing what those measures held. Entries get new entry numbers,
// positions one after another, notes IDs from 1. False with a reason in
// `error` for text it cannot read, a negative layer or measures the document lacks.
bool SetLayerText(Document& doc, int16_t staff, int16_t layer, int16_t firstMeasure, const std::string& text,
                  std::string& error, int fifths = 0);

// The layer in the same form, measures `firstMeasure` to `lastMeasure`
// (-1: the last measure). The pitches of a chord are written from low to
// high; an entry whose note-entry flag is clear is a rest, whatever note
// records it carries.
std::string LayerText(const Document& doc, int16_t staff, int16_t layer, int16_t firstMeasure = 1,
                      int16_t lastMeasure = -1, int fifths = 0);

// Applies document lines (see above) to `doc`, then makes sure every
// measure has its measure record. False with the reason and line number in
// `error`.
bool ApplyScoreText(Document& doc, const std::string& text, std::string& error);

}  // namespace tessaro
