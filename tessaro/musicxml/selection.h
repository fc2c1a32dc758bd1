// The selection syntax of the tonecross command.
//
//     SLOTS:MEASURES
//     SLOTS     = N | N-N | *              slots, from 1, inclusive
//     MEASURES  = M | M-M | *              measures, from 1, inclusive
//     M         = number[@position]        a position in the measure, in host
//                                          units (a quarter is 1024)
//
// "2:1-4" is slot 2, measures 1 to 4; "1-3:5-8" slots 1 to 3, measures 5 to
// 8; "1:2@1024-2@3072" slot 1 from the second beat of measure 2 up to
// position 3072 of it; "*:*" the whole score. Without a position a
// selection starts at the start of its first measure and runs to the end
// of its last.
#pragma once

#include <stdexcept>
#include <string>

#include "tessaro/model/document.h"

namespace tessaro::musicxml {

class SelectionError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Parses `text` against `doc`'s slots and measures.
Region ParseSelection(const std::string& text, const Document& doc);

// The selection as text in the same syntax.
std::string FormatSelection(const Region& region);

}  // namespace tessaro::musicxml
