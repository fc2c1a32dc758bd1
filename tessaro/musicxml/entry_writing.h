// Writing an entry's new pitches into the score's text: the entry's <note>
// elements are parsed from the text, changed as little as their new
// pitches need, and written out again, while every byte around them stays
// as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaro/musicxml/score_reading.h"

namespace tessaro::musicxml {

struct RewrittenEntry {
    std::string text;               // what replaces the entry's span of the score's text
    uint32_t head = 0;              // the '<' of its first <note> in `text`
    uint32_t last = 0;              // the '<' of its last <note> in `text`
    std::vector<BoundNote> notes;   // its pitches now, as EntryBinding keeps them
    bool rest = false;
};

// The span of the score's text that holds the entry whose first <note>
// starts at `head` and whose last one starts at `last`: from the white space
// before the first (the indentation that new notes copy) to the end of the
// last. `text` is UTF-8 that CheckWellFormed accepted.
std::pair<std::size_t, std::size_t> EntrySpan(std::string_view text, std::size_t head, std::size_t last);

// The entry's span (EntrySpan) rewritten for `pitches` (displacement and
// raise/lower at concert pitch, in the host's note order; none: a rest;
// null: its pitches stay): notes whose pitch stays keep their element,
// changed ones get the new pitch as the staff writes it, added ones become
// chord notes after the last, removed ones go with what is theirs alone. A
// `voice` (not empty) becomes the <voice> of each of the entry's notes: the
// entry moved to the layer that voice holds.
RewrittenEntry RewriteEntry(std::string_view span, const std::vector<BoundNote>& notes, bool rest,
                            const NoteSpelling& spelling, int16_t duration,
                            const std::vector<std::pair<int16_t, int16_t>>* pitches, std::string_view voice = {});

}  // namespace tessaro::musicxml
