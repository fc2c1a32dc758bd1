// Helpers for the tests of score files: a small score, archives built in
// memory, and archives damaged on purpose.
#pragma once

#include <cstdint>
#include <string>

namespace musicxml_test {

// A one-part score of one measure and one note, with `inside` at the start
// of the measure (on line 5), `after` beyond the root (from line 8) and
// `declaration` (a line of its own, or nothing) first.
std::string SmallScore(const std::string& inside = "", const std::string& after = "",
                       const std::string& declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");

// A fresh .mxl archive holding `xml` as score.musicxml, as tonecross writes one.
std::string ArchiveOf(const std::string& xml);

// What a zip header says about a member: its checksum and size (in its
// local header and in the central directory alike), and where its local
// header lies (in the central directory).
enum class MemberField { Crc, Size, Offset };
// Rewrites `field` of `member` in the headers of `archive` that hold it.
void PatchMember(std::string& archive, const std::string& member, MemberField field, uint32_t value);

}  // namespace musicxml_test
