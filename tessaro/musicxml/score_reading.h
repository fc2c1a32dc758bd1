// Reading a score's XML tree into the host's document: one pass over each
// part's measures, each element's name matched once and each note's
// children walked once. What writing back needs of the tree afterwards is
// kept apart from it (where each entry's notes lie in the score's text and
// how their pitches are spelled), so the tree can go once the document is
// built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "tessaro/model/document.h"
#include "tessaro/musicxml/score.h"

namespace tessaro::musicxml {

// How an entry's host pitches and the pitches its notes write belong
// together: the measure's concert key holds the sounding pitch, the staff's
// transposition gives the written one, and the staff's written key decides
// the accidentals.
struct NoteSpelling {
    KeyContext concertKey;
    KeyContext writtenKey;
    Transposition transposition;

    SpelledPitch Written(int16_t displacement, int16_t raiseLower) const {
        return transposition.Written(concertKey.Spell(displacement, raiseLower));
    }
    bool operator==(const NoteSpelling&) const = default;
};

// One pitch of an entry as the score holds it: the host pitch, and which of
// the entry's <note> elements (0 = the first) writes it.
struct BoundNote {
    int16_t displacement = 0;
    int16_t raiseLower = 0;
    uint16_t element = 0;
};

// A host entry bound to the <note> elements it came from, by where they lie
// in the score's text (UTF-8): the entry's notes are the <note> elements
// from its first to its last, with only other elements between them.
struct EntryBinding {
    uint32_t head = 0;       // the '<' of its first <note>
    uint32_t last = 0;       // the '<' of its last <note>
    uint32_t firstNote = 0;  // its pitches: ScoreReading::notes[firstNote, firstNote + noteCount)
    uint16_t noteCount = 0;  // a rest: one, its first <note> at 0, 0
    bool rest = false;
    uint32_t spelling = 0;   // in ScoreReading::spellings
    FrameKey frame;
    int16_t duration = 0;
    int32_t elapsed = 0;      // its place in the measure, in host units
    uint32_t seen = 0;        // the last Apply that met it
    uint32_t staffIndex = 0;  // in ScoreReading::staves
    int32_t noteIndex = 0;    // of the first note among its measure's <note> elements
    uint16_t part = 0;        // in ScoreReading::measureNumbers
};

struct ScoreReading {
    std::vector<StaffInfo> staves;
    std::vector<ScoreWarning> warnings;
    uint32_t firstEntry = 1;            // the number of entries[0]
    std::vector<EntryBinding> entries;  // by entry number
    std::vector<BoundNote> notes;
    std::vector<NoteSpelling> spellings;
    // Each part's measures as the score numbers them (the number attribute).
    std::vector<std::vector<std::string>> measureNumbers;
};

// Builds `doc`, which must be empty, from a score's tree (parsed with
// kReadOptions from UTF-8 text, which the offsets count in). Throws
// ScoreError for a score it cannot read.
ScoreReading ReadScore(const pugi::xml_document& xml, Document& doc);

// How the reader parses a score: everything it reads, and no white space
// between elements (the text keeps that), each element's only text held in
// the element itself, so that the tree is small.
inline constexpr unsigned kReadOptions = pugi::parse_cdata | pugi::parse_pi | pugi::parse_comments |
                                         pugi::parse_declaration | pugi::parse_doctype | pugi::parse_ws_pcdata_single |
                                         pugi::parse_embed_pcdata;

}  // namespace tessaro::musicxml
