// A score's text in the encoding of its file and in UTF-8, the one the
// reader and writer work in: a file in UTF-16, UTF-32 or ISO-8859-1 is
// converted once when read and once when written, both ways exactly.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace tessaro::musicxml {

// `bytes` (in `encoding`, as pugixml detected it) as UTF-8, a byte-order
// mark included. Throws ScoreError for bytes that do not convert.
std::string ToUtf8(std::string_view bytes, pugi::xml_encoding encoding);
// UTF-8 `text` in `encoding`.
std::string FromUtf8(std::string_view text, pugi::xml_encoding encoding);

}  // namespace tessaro::musicxml
