// The fuzzing entry points: each takes one input the way a front end of
// the substitute host would. A refusal (the error a front end reports to
// the user) is a normal outcome; a crash, a sanitizer report, an abort, or
// an answer that contradicts itself is a fault. The libFuzzer targets and
// the replay of saved inputs in the tests call these same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tonecross_fuzz {

using EntryFunction = void (*)(const uint8_t* data, std::size_t size);

// A score as plain XML: read, written back, and the written text read
// again, which must give the same text.
void ScoreXml(const uint8_t* data, std::size_t size);
// A score file's bytes (usually an .mxl archive): read, encoded as an
// archive, and the archive read again.
void ScoreArchive(const uint8_t* data, std::size_t size);
// A selection against a fixed document of 3 slots and 4 measures of
// different lengths: a selection read is within the document and reads
// back the same from its own text.
void Selection(const uint8_t* data, std::size_t size);
// The tests' score text form: applied to a document, each layer written
// as text, and that text read back into the layer, which must give it again.
void ScoreText(const uint8_t* data, std::size_t size);

// The entry point of a name above ("score_xml", "score_archive",
// "selection", "score_text"), or null.
EntryFunction FindEntry(std::string_view name);

}  // namespace tonecross_fuzz
