// The copy of a score that the page renders: plain MusicXML text in UTF-8
// in which every <note> carries an id naming its part, the measure (the
// i-th of the part, from 1) and its index among the measure's <note>
// elements (from 0), as the session locates entries. The renderer keeps
// these ids on the notes it draws, so the page can find a note it is told
// about. A timewise score becomes partwise, which is what Verovio draws.
// The copy is for display only; downloads are the score's own bytes.
#pragma once

#include <string>

namespace tessaro::web {

// `bytes` is a score file (plain or compressed); `name` names it in
// messages. Throws musicxml::FileError when it cannot be read.
std::string DisplayCopy(const std::string& name, std::string bytes);

// The id the display copy gives note `index` of measure `measure` of the
// part `partId`: "tcn-PART-MEASURE-INDEX", the part id's characters other
// than letters and digits written _hh.
std::string DisplayNoteId(const std::string& partId, int measure, int index);

}  // namespace tessaro::web
