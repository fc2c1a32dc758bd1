// The document records a MusicXML score gives the host beyond its entries:
// the concert key value of every measure, its barlines and page breaks; each
// staff's record with its part's name as full name and its transposition
// (<transpose>), later transpositions as staff settings changes; clef
// definitions and the clef index of every entry; words and dynamics
// directions as text expressions; the system and page breaks
// (<print new-system/new-page>) as staff systems and pages.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaro/model/document.h"
#include "tessaro/musicxml/score.h"

namespace tessaro::musicxml {

// What the records come from, as the reader meets it in the score: staves
// are a part's (its index in reading order) and its staff from 1; positions
// in host units from the start of the measure.
struct ScoreEvents {
    struct Clef {
        uint16_t part = 0;
        int staffInPart = 1;
        int16_t measure = 1;
        int32_t position = 0;
        int offset = 0;  // of the middle line from the treble clef's, in staff positions
    };
    struct Direction {
        uint16_t part = 0;
        int staffInPart = 1;
        int16_t measure = 1;
        int32_t position = 0;
        std::string text;
    };
    std::vector<Clef> clefs;
    std::vector<Direction> directions;
    // From the first part: barline styles (left, right) and breaks by measure.
    std::map<int16_t, std::pair<int, int>> barlines;
    std::set<int16_t> systemStarts{1};
    std::set<int16_t> pageStarts;
};

// A part's staves in the host: its first staff number and how many it has.
struct PartStaves {
    int16_t first = 0;
    int count = 1;
};

// Adds the records to `doc`, whose staves, measures and entries were read
// (the staves as listed in `staves`, each part's in `parts`); measure i + 1
// gets the key value measureKeys[i]. What the host's numbering has no room
// for is left out, named in `warnings`.
void ImportScoreRecords(const ScoreEvents& events, const std::vector<StaffInfo>& staves, const std::vector<PartStaves>& parts,
                        const std::vector<int16_t>& measureKeys, Document& doc, std::vector<ScoreWarning>& warnings);

// The key value the measure record of measure `m` holds: the concert key in
// force on the first staff of the score that has one.
int16_t MeasureKeyValue(const Document& doc, int16_t m);

// Barline styles as the measure record keeps them, by the score's <bar-style>.
int BarlineStyle(std::string_view style);
// The clef's offset (see ScoreEvents::Clef) from its sign, line and octave change.
int ClefOffset(std::string_view sign, int line, int octaveChange);

}  // namespace tessaro::musicxml
