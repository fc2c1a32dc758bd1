/*
 * Turns <tuplet type="start"> elements into the host's tuplet definitions. ImportTuplets skips
 * tuplets that do not start and numbers this entry already started. It builds each 30-byte
 * definition with Definition and stores the same bytes twice: inside a TupletElement of the layer
 * content, and as a detail record keyed by entry number and incident. Definition starts from the
 * note's <type> and <time-modification>, and lets <tuplet-actual> and <tuplet-normal> override
 * number and note value.
 */
#include "tessaro/musicxml/tuplets.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_records.h"
#include "tessaro/model/detail_records.h"

namespace tessaro::musicxml {

namespace {

struct TypeUnits {
    const char* name;
    int units;
};
// Note values in host units, where a quarter is 1024 and each type is twice the one before.
constexpr TypeUnits kTypes[] = {{"1024th", 4},   {"512th", 8},      {"256th", 16},  {"128th", 32},
                                {"64th", 64},    {"32nd", 128},     {"16th", 256},  {"eighth", 512},
                                {"quarter", 1024}, {"half", 2048},  {"whole", 4096}, {"breve", 8192},
                                {"long", 16384}};

// An unknown or empty type gives 0, which callers treat as no value.
int UnitsOf(const char* type) {
    for (const TypeUnits& t : kTypes)
        if (std::strcmp(type, t.name) == 0) return t.units;
    return 0;
}

// A positive whole number in 16 bits, else `otherwise`.
int16_t Count(const char* text, int16_t otherwise) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Text that does not parse, zero, negatives and values above 0x7FFF all keep `otherwise`, as
    // do "0", "-2" and "x".
    if (end == text || v <= 0 || v > 0x7FFF) return otherwise;
    return static_cast<int16_t>(v);
}

// Number and unit of one side of a tuplet (<tuplet-actual> or <tuplet-normal>).
void ReadSide(pugi::xml_node side, int16_t& number, int16_t& units) {
    // Only children that are present override the values passed in.
    if (!side) return;
    if (pugi::xml_node n = side.child("tuplet-number")) number = Count(n.child_value(), number);
    if (pugi::xml_node t = side.child("tuplet-type"))
        if (int u = UnitsOf(t.child_value()); u > 0) units = static_cast<int16_t>(std::min(u, 0x7FFF));
}

tessaro::RecordBytes Definition(pugi::xml_node note, pugi::xml_node tuplet) {
    // The note's own value and time modification give the default ratio.
    int16_t units = 0;
    if (int u = UnitsOf(note.child_value("type")); u > 0) units = static_cast<int16_t>(std::min(u, 0x7FFF));
    pugi::xml_node tm = note.child("time-modification");
    // A note without <time-modification> gives empty values, so the ratio falls back to 1:1.
    // Example: eighths with actual 3 and normal 2 give 3 of 512 in the time of 2 of 512.
    int16_t actual = Count(tm.child_value("actual-notes"), 1);
    int16_t normal = Count(tm.child_value("normal-notes"), 1);
    int16_t normalUnits = units;
    if (int u = UnitsOf(tm.child_value("normal-type")); u > 0) normalUnits = static_cast<int16_t>(std::min(u, 0x7FFF));
    int16_t actualUnits = units;
    ReadSide(tuplet.child("tuplet-actual"), actual, actualUnits);
    ReadSide(tuplet.child("tuplet-normal"), normal, normalUnits);

    // Zero-filled, which keeps the flag and style words at 0.
    tessaro::RecordBytes bytes(kTupletSize, 0);
    tupletdef::actualNumber.set(bytes.data(), actual);
    tupletdef::actualUnits.set(bytes.data(), actualUnits);
    tupletdef::normalNumber.set(bytes.data(), normal);
    tupletdef::normalUnits.set(bytes.data(), normalUnits);
    return bytes;
}

}  // namespace

uint32_t ImportTuplets(LayerContent& content, uint32_t entryNumber, const std::vector<pugi::xml_node>& notations,
                       DetailRecords& details) {
    // Holds the number attributes seen, so a start repeated on each note of a chord records one
    // tuplet.
    std::vector<std::string> started;  // tuplet numbers already taken for this entry
    // The entry is appended after this call, so the current count is its coming index.
    const auto entryIndex = static_cast<int16_t>(content.entries.size());
    bool recorded = false;
    for (pugi::xml_node notation : notations)
        for (pugi::xml_node tuplet : notation.children("tuplet")) {
            if (std::strcmp(tuplet.attribute("type").value(), "start") != 0) continue;
            std::string number = tuplet.attribute("number").value();
            // A missing number counts as "1", matching an explicit number="1".
            if (number.empty()) number = "1";
            if (std::find(started.begin(), started.end(), number) != started.end()) continue;
            started.push_back(number);

            // A new entry's details are numbered from 0, as far as the numbering goes.
            if (started.size() > static_cast<std::size_t>(INT16_MAX) + 1) break;
            const auto incident = static_cast<int16_t>(started.size() - 1);
            // The parent of <notations> is the <note>, where Definition reads the type and time
            // modification.
            tessaro::RecordBytes bytes = Definition(notation.parent(), tuplet);
            // The frame lists the tuplet under the same number as its record's incident.
            TupletElement element{};
            tc::tgftuplet::entryIndex.set(element.data(), entryIndex);
            tc::tgftuplet::tupletNumber.set(element.data(), incident);
            std::memcpy(tc::tgftuplet::definition.in(element.data()), bytes.data(), kTupletSize);
            content.tuplets.push_back(element);
            details.emplace_back(EntryDetailId(entryNumber, incident), std::move(bytes));
            recorded = true;
        }
    // Tuplets that are not starts, and duplicates, set no bit.
    return recorded ? tc::qxentry::kTupletStart : 0;
}

}  // namespace tessaro::musicxml
