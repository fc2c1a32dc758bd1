// The listing of where every preference structure field is kept
// (preference_locations.txt), read into rows. The tests check the tables and
// the emulation against these rows, never against the tables themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "host/preferences.h"
#include "preference_locations.h"

namespace prefs_listing {

struct Row {
    int16_t prefOffset = 0;
    uint32_t otherTag = 0;
    int16_t item = -2;
    int16_t inci = 0;
    int16_t wordIndex = 0;
    int16_t fieldSize = 2;
    tc::MAP_ARRAY_CONVERSION conversion = tc::MAPCONV_NONE;
};

struct Structure {
    uint32_t tag = 0;
    int16_t item = 0;  // an item number the tag is a structure for
    std::string name;
    std::vector<Row> rows;

    int32_t Size() const {
        int32_t total = 0;
        for (const Row& row : rows) total += row.fieldSize;
        return total;
    }
};

// A tag from its four characters in memory order.
inline uint32_t TagOf(const std::string& chars) {
    uint32_t tag = 0;
    for (std::size_t i = 0; i < 4 && i < chars.size(); ++i)
        tag |= static_cast<uint32_t>(static_cast<unsigned char>(chars[i])) << (8 * i);
    return tag;
}

// One row, "OFFSET←RECORD[item,incident].WORD[+WORD] [H|!|b]"; a failure
// names the row.
inline bool ParseRow(const std::string& text, Row& row) {
    static const std::string kArrow = "\xE2\x86\x90";  // ←
    const std::size_t arrow = text.find(kArrow);
    if (arrow == std::string::npos) return false;
    row.prefOffset = static_cast<int16_t>(std::stoi(text.substr(0, arrow)));
    std::string rest = text.substr(arrow + kArrow.size());
    if (rest.size() < 6) return false;
    row.otherTag = TagOf(rest.substr(0, 4));
    std::size_t at = 4;
    if (rest[at] == '[') {
        const std::size_t comma = rest.find(',', at);
        const std::size_t close = rest.find(']', at);
        if (comma == std::string::npos || close == std::string::npos) return false;
        row.item = static_cast<int16_t>(std::stoi(rest.substr(at + 1, comma - at - 1)));
        row.inci = static_cast<int16_t>(std::stoi(rest.substr(comma + 1, close - comma - 1)));
        at = close + 1;
    }
    if (rest[at] != '.') return false;
    std::istringstream words(rest.substr(at + 1));
    int first = 0;
    words >> first;
    row.wordIndex = static_cast<int16_t>(first);
    if (words.peek() == '+') {
        int second = 0;
        words.get();
        words >> second;
        if (second != first + 1) return false;
        row.fieldSize = 4;
    }
    std::string mark;
    words >> mark;
    if (mark == "H") row.conversion = tc::MAPCONV_HIGHFIRST;
    else if (mark == "!") row.conversion = tc::MAPCONV_INVERT;
    else if (mark == "b") row.conversion = tc::MAPCONV_LOWBYTE;
    else if (!mark.empty()) return false;
    // A four-byte field always names its high word first.
    return (row.fieldSize == 4) == (row.conversion == tc::MAPCONV_HIGHFIRST);
}

// Every structure of the listing, its rows in stored order.
inline std::vector<Structure> Structures() {
    std::vector<Structure> structures;
    std::istringstream lines(kPreferenceLocations);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        Structure s;
        std::istringstream head(line.substr(0, line.find(':')));
        std::string tag, items;
        head >> tag >> items >> s.name;
        s.tag = TagOf(tag);
        s.item = items == "any" ? int16_t{3} : static_cast<int16_t>(std::stoi(items));
        std::istringstream rows(line.substr(line.find(':') + 1));
        std::string text;
        while (std::getline(rows, text, ';')) {
            const std::size_t first = text.find_first_not_of(' ');
            text = first == std::string::npos ? "" : text.substr(first);
            Row row;
            if (ParseRow(text, row)) s.rows.push_back(row);
            else ADD_FAILURE() << s.name << ": cannot read the row \"" << text << "\"";
        }
        structures.push_back(s);
    }
    EXPECT_EQ(structures.size(), 9u) << "the listing names the nine structures";
    return structures;
}

}  // namespace prefs_listing
