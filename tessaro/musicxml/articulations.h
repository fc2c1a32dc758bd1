// Articulation marks of a MusicXML score (<articulations>, <fermata>, bowing
// marks) as the host keeps them: one articulation record per mark on the
// entry, each naming a definition that the document holds once per kind.
#pragma once

#include <cstdint>
#include <vector>

#include <pugixml.hpp>

#include "tessaro/model/detail_records.h"
#include "tessaro/model/document.h"

namespace tessaro::musicxml {

// The articulation records of the marks of an entry's <notations> elements
// (those of all its notes, in order), for entry `entryNumber`, new to the
// document, appended to `details` at incidents 0, 1, ... (a mark repeated
// on several notes of a chord counts once); definitions are created in
// `doc` as needed. Returns the entry flag bits the entry gets: the
// articulation bit when it has at least one mark, else 0.
uint32_t ImportArticulations(Document& doc, uint32_t entryNumber, const std::vector<pugi::xml_node>& notations,
                             DetailRecords& details);

}  // namespace tessaro::musicxml
