// Tuplets of a MusicXML score (<tuplet type="start"> with the ratio from
// <tuplet-actual>/<tuplet-normal> or the note's <time-modification>) as the
// host keeps them: one tuplet definition record per tuplet under the number
// of the entry it starts on, counted from incident 0, and the same
// definition in the tuplet list of the entry's frame.
#pragma once

#include <cstdint>
#include <vector>

#include <pugixml.hpp>

#include "host/record_field.h"
#include "tessaro/model/detail_records.h"
#include "tessaro/model/document.h"

namespace tessaro::musicxml {

inline constexpr uint32_t kTupletTag = 0x45035450;  // bytes 50 54 03 45
inline constexpr std::size_t kTupletSize = 30;

// The words of the host's tuplet definition that the importer fills: the
// tuplet plays `actualNumber` notes of `actualUnits` in the time of
// `normalNumber` notes of `normalUnits`. The flag word (offset 8) and the
// style word (offset 18) hold display settings and stay 0.
namespace tupletdef {
inline constexpr tc::Field<int16_t, 0> actualNumber;
inline constexpr tc::Field<int16_t, 2> actualUnits;
inline constexpr tc::Field<int16_t, 4> normalNumber;
inline constexpr tc::Field<int16_t, 6> normalUnits;
}  // namespace tupletdef

// Records the tuplets that start on the entry about to be appended to
// `content` (its index there is the current number of entries), from the
// <notations> elements of its notes, in order: a definition record for
// entry `entryNumber`, new to the document, appended to `details` at
// incidents 0, 1, ..., and an element of the layer's tuplet list for each.
// A tuplet started on several notes of a chord counts once. Returns the
// entry flag bits the entry gets: the tuplet-start bit when at least one
// tuplet starts on it, else 0.
uint32_t ImportTuplets(LayerContent& content, uint32_t entryNumber, const std::vector<pugi::xml_node>& notations,
                       DetailRecords& details);

}  // namespace tessaro::musicxml
