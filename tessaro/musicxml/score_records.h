// The document records a MusicXML score gives the host beyond its entries:
// the concert key value of every measure, its barlines and page breaks; each
// staff's record with its part's name as full name and its transposition
// (<transpose>), later transpositions as staff settings changes; clef definitions and the clef index of every entry; words and
// dynamics directions as text expressions; the system and page breaks
// (<print new-system/new-page>) as staff systems and pages.
#pragma once

#include <vector>

#include <pugixml.hpp>

#include "tessaro/model/document.h"
#include "tessaro/musicxml/score.h"

namespace tessaro::musicxml {

// Adds the records to `doc`, whose staves, measures and entries were read
// from `root` (staves as listed in `staves`); measure i + 1 gets the key
// value measureKeys[i].
void ImportScoreRecords(pugi::xml_node root, const std::vector<StaffInfo>& staves, const std::vector<int16_t>& measureKeys,
                        Document& doc);

// The key value the measure record of measure `m` holds: the concert key in
// force on the first staff of the score that has one.
int16_t MeasureKeyValue(const Document& doc, int16_t m);

}  // namespace tessaro::musicxml
