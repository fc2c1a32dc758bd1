#include "tessaro/musicxml/score_records.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "host/host_records.h"
#include "tessaro/services/document_records.h"

namespace tessaro::musicxml {

namespace {

namespace rec = tessaro::records;

double Number(pugi::xml_node n, const char* child, double fallback) {
    pugi::xml_node c = n.child(child);
    if (!c) return fallback;
    const char* text = c.child_value();
    char* end = nullptr;
    double v = std::strtod(text, &end);
    return end != text ? v : fallback;
}

int Attribute(pugi::xml_node n, const char* name, int fallback) {
    pugi::xml_attribute a = n.attribute(name);
    return a ? a.as_int(fallback) : fallback;
}

// The measures of one part, in order (null where the part lacks one).
std::map<std::string, std::vector<pugi::xml_node>> PartMeasures(pugi::xml_node root) {
    std::map<std::string, std::vector<pugi::xml_node>> parts;
    if (std::strcmp(root.name(), "score-timewise") == 0) {
        std::size_t index = 0;
        for (pugi::xml_node m : root.children("measure")) {
            for (pugi::xml_node p : m.children("part")) {
                auto& list = parts[p.attribute("id").value()];
                if (list.size() <= index) list.resize(index + 1);
                list[index] = p;
            }
            ++index;
        }
    } else {
        for (pugi::xml_node p : root.children("part"))
            for (pugi::xml_node m : p.children("measure")) parts[p.attribute("id").value()].push_back(m);
    }
    return parts;
}

// Staff positions of the middle line relative to the treble clef's, by sign and line.
int ClefOffset(pugi::xml_node clef) {
    std::string sign = clef.child_value("sign");
    const int line = static_cast<int>(Number(clef, "line", sign == "F" ? 4 : sign == "C" ? 3 : 2));
    const int octave = static_cast<int>(Number(clef, "clef-octave-change", 0));
    int offset = 0;
    // The middle line lies (3 - line) lines, two steps each, from the clef's note.
    if (sign == "G") offset = -2 + 2 * (3 - line);               // G4 on line 2
    else if (sign == "C") offset = -6 + 2 * (3 - line);          // C4 on line 3
    else if (sign == "F") offset = -10 + 2 * (3 - line);         // F3 on line 3 is baritone
    return offset + 7 * octave;
}

int BarlineStyle(const std::string& style) {
    static const std::map<std::string, int> kStyles = {
        {"regular", rec::kBarNormal}, {"none", rec::kBarNone},   {"light-light", rec::kBarDouble},
        {"light-heavy", rec::kBarFinal}, {"dashed", rec::kBarDashed}, {"dotted", rec::kBarDashed},
        {"heavy", rec::kBarThick},    {"heavy-heavy", rec::kBarThick}, {"heavy-light", rec::kBarThick},
        {"tick", rec::kBarTick},      {"short", rec::kBarTick}};
    auto it = kStyles.find(style);
    return it != kStyles.end() ? it->second : rec::kBarNormal;
}

struct Change {
    int16_t measure;
    int32_t position;
    int16_t value;
};

// The value in force at (measure, position) from a list of changes in order.
int16_t InForce(const std::vector<Change>& changes, int16_t m, int32_t position, int16_t fallback) {
    int16_t value = fallback;
    for (const Change& c : changes) {
        if (c.measure > m || (c.measure == m && c.position > position)) break;
        value = c.value;
    }
    return value;
}

}  // namespace

void ImportScoreRecords(pugi::xml_node root, const std::vector<StaffInfo>& staves, const std::vector<int16_t>& measureKeys,
                        Document& doc) {
    auto parts = PartMeasures(root);
    std::map<std::pair<std::string, int>, int16_t> staffOf;  // (part, staff in part) -> staff
    for (const StaffInfo& s : staves) staffOf[{s.partId, s.staffInPart}] = s.staff;

    std::map<int16_t, std::vector<Change>> clefs;
    std::map<int, int16_t> clefIndex{{0, 0}};  // displacement offset -> clef definition
    rec::SetClefDef(doc, 0, 0);
    std::set<int16_t> systemStarts{1};
    std::set<int16_t> pageStarts;
    std::map<int16_t, std::pair<int, int>> barlines;  // measure -> (left, right), from the first part
    bool firstPart = true;

    auto clefIndexOf = [&](int offset) -> int16_t {
        auto it = clefIndex.find(offset);
        if (it != clefIndex.end()) return it->second;
        const auto index = static_cast<int16_t>(clefIndex.size());
        clefIndex[offset] = index;
        rec::SetClefDef(doc, index, static_cast<int16_t>(offset));
        return index;
    };

    // Parts in the order of their staves.
    std::vector<std::string> order;
    for (const StaffInfo& s : staves)
        if (std::find(order.begin(), order.end(), s.partId) == order.end()) order.push_back(s.partId);

    for (const std::string& partId : order) {
        auto staffFor = [&](int inPart) -> int16_t {
            auto it = staffOf.find({partId, std::max(1, inPart)});
            return it != staffOf.end() ? it->second : 0;
        };
        double divisions = 1;
        const auto& measures = parts[partId];
        for (std::size_t i = 0; i < measures.size(); ++i) {
            pugi::xml_node measure = measures[i];
            if (!measure) continue;
            const auto m = static_cast<int16_t>(i + 1);
            double cursor = 0;
            bool lastWasNote = false;
            for (pugi::xml_node c = measure.first_child(); c; c = c.next_sibling()) {
                if (c.type() != pugi::node_element) continue;
                const std::string name = c.name();
                const auto position = static_cast<int32_t>(std::lround(cursor * 1024));
                if (name == "note") {
                    const bool chord = c.child("chord") && lastWasNote;
                    if (c.child("grace")) continue;
                    const double d = Number(c, "duration", 0) / divisions;
                    if (chord) continue;  // same start as the note before
                    cursor += d;
                    lastWasNote = true;
                    continue;
                }
                lastWasNote = false;
                if (name == "backup") {
                    cursor = std::max(0.0, cursor - Number(c, "duration", 0) / divisions);
                } else if (name == "forward") {
                    cursor += Number(c, "duration", 0) / divisions;
                } else if (name == "attributes") {
                    const double d = Number(c, "divisions", 0);
                    if (d > 0) divisions = d;
                    for (pugi::xml_node clef : c.children("clef")) {
                        const int16_t staff = staffFor(Attribute(clef, "number", 1));
                        if (staff != 0) clefs[staff].push_back({m, position, clefIndexOf(ClefOffset(clef))});
                    }
                } else if (name == "direction") {
                    const int16_t staff = staffFor(static_cast<int>(Number(c, "staff", 1)));
                    if (staff == 0) continue;
                    const auto at = static_cast<int32_t>(std::lround((cursor + Number(c, "offset", 0) / divisions) * 1024));
                    for (pugi::xml_node type : c.children("direction-type")) {
                        std::string text;
                        for (pugi::xml_node words : type.children("words")) text += words.child_value();
                        for (pugi::xml_node dynamics : type.children("dynamics"))
                            for (pugi::xml_node d = dynamics.first_child(); d; d = d.next_sibling())
                                if (d.type() == pugi::node_element)
                                    text += std::strcmp(d.name(), "other-dynamics") == 0 ? d.child_value() : d.name();
                        if (!text.empty()) rec::AddExpression(doc, m, {staff, std::max<int32_t>(at, 0), text, false, 0});
                    }
                } else if (name == "barline" && firstPart) {
                    const std::string location = c.attribute("location") ? c.attribute("location").value() : "right";
                    const int style = BarlineStyle(c.child_value("bar-style"));
                    auto& entry = barlines[m];
                    if (location == "left") entry.first = style;
                    else if (location == "right") entry.second = style;
                } else if (name == "print" && firstPart) {
                    const std::string system = c.attribute("new-system").value();
                    const std::string page = c.attribute("new-page").value();
                    if (system == "yes" || page == "yes") systemStarts.insert(m);
                    if (page == "yes") pageStarts.insert(m);
                }
            }
        }
        firstPart = false;
    }

    // Measures: the concert key, barlines, page breaks.
    rec::EnsureMeasureRecords(doc);
    for (std::size_t i = 0; i < doc.measures.size(); ++i) {
        const auto m = static_cast<int16_t>(i + 1);
        rec::SetMeasureKey(doc, m, i < measureKeys.size() ? measureKeys[i] : 0);
        auto bar = barlines.find(m);
        if (bar != barlines.end()) rec::SetMeasureBarlines(doc, m, bar->second.first, bar->second.second);
        if (pageStarts.count(m) != 0) rec::SetMeasurePageBreak(doc, m, true);
    }

    // Staves: the part's name, and the transposition in force at the start
    // in the staff record; each later one holds, as staff settings, from
    // where it is met, so that the display shows the written pitch everywhere.
    for (const StaffInfo& s : staves) {
        rec::SetStaffRecord(doc, s.staff, s.InitialTransposition().Word(), s.partName);
        for (const TranspositionChange& t : s.transpositions)
            if (t.measure > 1 || t.position > 0)
                rec::SetStaffSpecChange(doc, s.staff, t.measure, t.position, t.transposition.Word());
    }

    // The clef in force at every entry.
    for (auto& [frame, content] : doc.layers) {
        const auto& changes = clefs[frame.staff];
        for (EntryRecord& entry : content.entries) {
            const int32_t elapsed = tc::qxentry::elapsed.get(entry.data());
            tc::qxentry::clefIndex.set(entry.data(), InForce(changes, frame.measure, elapsed, 0));
        }
    }

    // Systems and pages.
    rec::LayoutPlan layout;
    for (int16_t m : systemStarts)
        if (m <= static_cast<int16_t>(doc.measures.size())) layout.systemStarts.push_back(m);
    rec::SetLayout(doc, layout);
}

int16_t MeasureKeyValue(const Document& doc, int16_t m) {
    const RecordBytes* bytes = doc.records.Find(rec::kMeasure, MakeRecordId(m));
    if (bytes == nullptr || bytes->size() < rec::measure::keyValue.end) return 0;
    return rec::measure::keyValue.get(bytes->data());
}

}  // namespace tessaro::musicxml
