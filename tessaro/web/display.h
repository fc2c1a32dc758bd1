// The copy of a score that the page renders: plain MusicXML text in UTF-8
// in which every <note> carries the id "tcn-K", K its index among the
// score's <note> elements in document order (from 0). The renderer keeps
// these ids on the notes it draws, so the page can find a note it is told
// about. A timewise score becomes partwise, which is what Verovio draws.
// The copy is for display only; downloads are the score's own bytes.
#pragma once

#include <string>

namespace tessaro::web {

// `bytes` is a score file (plain or compressed); `name` names it in
// messages. Throws musicxml::FileError when it cannot be read.
std::string DisplayCopy(const std::string& name, std::string bytes);

// The id the display copy gives the note of index `index`.
std::string DisplayNoteId(std::size_t index);

}  // namespace tessaro::web
