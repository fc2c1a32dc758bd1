/*
 * Turns the articulation, technical and fermata marks under an entry's notation elements into
 * entry detail records. ImportArticulations collects the marks found in the fixed tables, once
 * each and in the order first seen. DefinitionFor then finds or adds a matching articulation
 * definition among the document's records. Each mark becomes a detail of the entry, with incidents
 * 0, 1, 2, ..., appended to the caller's list.
 */
#include "tessaro/musicxml/articulations.h"

#include <algorithm>
#include <cstring>

#include "host/host_records.h"
#include "tessaro/model/detail_records.h"
#include "tessaro/musicxml/xml_reading.h"

namespace tessaro::musicxml {

namespace {

// Symbols in the host's default music font (font number 0).
struct MarkSymbol {
    const char* element;  // child of <articulations>, <technical> or <notations>
    uint8_t mainChar;
    uint8_t flippedChar;
    uint16_t positionCode;  // automatic position code (bits 0-2 of the definition flags)
};

// Set in every definition's flags, beside the three-bit position code.
constexpr uint16_t kAutoPositionOn = 0x0008;

constexpr MarkSymbol kArticulationMarks[] = {
    {"accent", 62, 62, 0},          {"strong-accent", 94, 118, 0}, {"staccato", 46, 46, 0},
    {"tenuto", 45, 45, 0},          {"detached-legato", 249, 249, 0}, {"staccatissimo", 174, 39, 0},
    {"spiccato", 171, 39, 0},       {"stress", 62, 62, 1},         {"unstress", 85, 117, 1},
    {"breath-mark", 44, 44, 4},     {"caesura", 34, 34, 4},
};
constexpr MarkSymbol kTechnicalMarks[] = {
    {"up-bow", 118, 118, 4}, {"down-bow", 179, 179, 4}, {"open-string", 111, 111, 4}, {"stopped", 43, 43, 4},
};
constexpr MarkSymbol kFermata = {"fermata", 85, 117, 4};

// Reuses an existing definition whose bytes match exactly, so each symbol gets one definition
// however many entries use it; a result of 0 from FindArticulationDef counts as not found.
int16_t DefinitionFor(Document& doc, const MarkSymbol& mark) {
    ArticulationSymbol symbol;
    symbol.mainChar = mark.mainChar;
    symbol.flippedChar = mark.flippedChar;
    symbol.defFlags = static_cast<uint16_t>(kAutoPositionOn | (mark.positionCode & 0x0007));
    const RecordBytes bytes = ArticulationDefBytes(symbol);
    const int16_t found = FindArticulationDef(doc.records, bytes);
    return found != 0 ? found : AddArticulationDef(doc.records, bytes);
}

// Linear search by exact element name; a name not in the table gives null, and take then ignores
// it.
template <std::size_t N>
const MarkSymbol* Lookup(const MarkSymbol (&marks)[N], const char* name) {
    for (const MarkSymbol& mark : marks)
        if (std::strcmp(mark.element, name) == 0) return &mark;
    return nullptr;
}

}  // namespace

uint32_t ImportArticulations(Document& doc, uint32_t entryNumber, const std::vector<pugi::xml_node>& notations,
                             DetailRecords& details) {
    std::vector<const MarkSymbol*> marks;
    // Marks are deduplicated by table entry, so two <staccato> elements give one detail.
    auto take = [&](const MarkSymbol* mark) {
        if (mark != nullptr && std::find(marks.begin(), marks.end(), mark) == marks.end()) marks.push_back(mark);
    };
    for (pugi::xml_node element : notations)
        for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
            switch (ElementOf(c)) {
            case Element::Articulations:
                for (pugi::xml_node a = c.first_child(); a; a = a.next_sibling())
                    if (a.type() == pugi::node_element) take(Lookup(kArticulationMarks, a.name()));
                break;
            case Element::Technical:
                for (pugi::xml_node t = c.first_child(); t; t = t.next_sibling())
                    if (t.type() == pugi::node_element) take(Lookup(kTechnicalMarks, t.name()));
                break;
            case Element::Fermata: take(&kFermata); break;
            default: break;
            }
        }
    // A new entry's details are numbered from 0; the marks are far fewer than the numbers.
    int16_t incident = 0;
    for (const MarkSymbol* mark : marks)
        details.emplace_back(EntryDetailId(entryNumber, incident++), ArticulationBytes(DefinitionFor(doc, *mark)));
    // The flag is returned only when at least one detail was appended, and 0 otherwise.
    return marks.empty() ? 0 : tc::qxentry::kArticulations;
}

}  // namespace tessaro::musicxml
