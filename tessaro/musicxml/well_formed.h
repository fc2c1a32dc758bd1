// What pugixml accepts but XML does not: characters that are not XML
// characters (bytes that are not UTF-8 in a UTF-8 file among them), "--"
// inside a comment, a raw '<' in an attribute value, anything but markup
// and white space beside the root element (a second root, text), and an
// XML declaration out of its grammar or not at the very start. Each would come back malformed or
// altered when the score is written.
#pragma once

#include <cstddef>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace tessaro::musicxml {

// Checks `text`, which pugixml has parsed as `encoding`, in one pass over
// its characters. Throws ScoreError "not well-formed XML: ... at line L,
// column C" (columns count characters) at the first fault.
void CheckWellFormed(const std::string& text, pugi::xml_encoding encoding);

// Where the element whose start tag begins at `start` (its '<') ends: one
// past the '>' of its end tag, or of its start tag when it closes itself.
// `text` is UTF-8 that CheckWellFormed accepted.
std::size_t ElementEnd(std::string_view text, std::size_t start);

}  // namespace tessaro::musicxml
