#include "tessaro/musicxml/score_records.h"

#include <algorithm>
#include <map>

#include "host/host_records.h"
#include "tessaro/services/document_records.h"

namespace tessaro::musicxml {

namespace {

namespace rec = tessaro::records;

struct Change {
    int16_t measure;
    int32_t position;
    int16_t value;
    bool operator<(const Change& o) const { return measure != o.measure ? measure < o.measure : position < o.position; }
};

// The value in force at (measure, position) from changes in order.
int16_t InForce(const std::vector<Change>& changes, int16_t m, int32_t position, int16_t fallback) {
    auto after = std::upper_bound(changes.begin(), changes.end(), Change{m, position, 0});
    return after == changes.begin() ? fallback : std::prev(after)->value;
}

}  // namespace

int ClefOffset(std::string_view sign, int line, int octaveChange) {
    int offset = 0;
    // The middle line lies (3 - line) lines, two steps each, from the clef's note.
    if (sign == "G") offset = -2 + 2 * (3 - line);               // G4 on line 2
    else if (sign == "C") offset = -6 + 2 * (3 - line);          // C4 on line 3
    else if (sign == "F") offset = -10 + 2 * (3 - line);         // F3 on line 3 is baritone
    return offset + 7 * octaveChange;
}

int BarlineStyle(std::string_view style) {
    static const std::map<std::string_view, int> kStyles = {
        {"regular", rec::kBarNormal}, {"none", rec::kBarNone},   {"light-light", rec::kBarDouble},
        {"light-heavy", rec::kBarFinal}, {"dashed", rec::kBarDashed}, {"dotted", rec::kBarDashed},
        {"heavy", rec::kBarThick},    {"heavy-heavy", rec::kBarThick}, {"heavy-light", rec::kBarThick},
        {"tick", rec::kBarTick},      {"short", rec::kBarTick}};
    auto it = kStyles.find(style);
    return it != kStyles.end() ? it->second : rec::kBarNormal;
}

void ImportScoreRecords(const ScoreEvents& events, const std::vector<StaffInfo>& staves, const std::vector<PartStaves>& parts,
                        const std::vector<int16_t>& measureKeys, Document& doc, std::vector<ScoreWarning>& warnings) {
    // The host staff of a part's staff; 0 for a staff the part does not have.
    auto staffOf = [&](uint16_t part, int staffInPart) -> int16_t {
        const PartStaves& p = parts[part];
        staffInPart = std::max(1, staffInPart);
        return staffInPart <= p.count ? static_cast<int16_t>(p.first + staffInPart - 1) : int16_t{0};
    };

    // Staves: the part's name, and the transposition in force at the start
    // in the staff record; each later one holds, as staff settings, from
    // where it is met, so that the display shows the written pitch
    // everywhere. Placed first, so that the names always have their texts.
    for (const StaffInfo& s : staves) {
        rec::SetStaffRecord(doc, s.staff, s.InitialTransposition().Word(), s.partName);
        for (const TranspositionChange& t : s.transpositions)
            if (t.measure > 1 || t.position > 0)
                rec::SetStaffSpecChange(doc, s.staff, t.measure, t.position, t.transposition.Word());
    }

    // Clefs: a definition for each offset met, and each staff's changes.
    std::map<int, int16_t> clefIndex{{0, 0}};  // displacement offset -> clef definition
    rec::SetClefDef(doc, 0, 0);
    std::map<int16_t, std::vector<Change>> clefs;
    for (const ScoreEvents::Clef& c : events.clefs) {
        const int16_t staff = staffOf(c.part, c.staffInPart);
        if (staff == 0) continue;
        auto [it, added] = clefIndex.emplace(c.offset, static_cast<int16_t>(clefIndex.size()));
        if (added) rec::SetClefDef(doc, it->second, static_cast<int16_t>(c.offset));
        clefs[staff].push_back({c.measure, c.position, it->second});
    }
    for (auto& [staff, changes] : clefs) std::stable_sort(changes.begin(), changes.end());

    // Directions: text expressions, as long as the host can number their
    // texts. Added measure by measure (each measure's in the order read), as
    // the host keeps them, so that each record lands at the end of its kind.
    std::vector<const ScoreEvents::Direction*> directions;
    directions.reserve(events.directions.size());
    for (const ScoreEvents::Direction& d : events.directions) directions.push_back(&d);
    std::stable_sort(directions.begin(), directions.end(),
                     [](const ScoreEvents::Direction* a, const ScoreEvents::Direction* b) { return a->measure < b->measure; });
    std::size_t unnumbered = 0;
    const ScoreEvents::Direction* firstUnnumbered = nullptr;
    for (const ScoreEvents::Direction* direction : directions) {
        const ScoreEvents::Direction& d = *direction;
        const int16_t staff = staffOf(d.part, d.staffInPart);
        if (staff == 0) continue;
        if (rec::AddExpression(doc, d.measure, {staff, d.position, d.text, false, 0}) >= 0) continue;
        if (unnumbered++ == 0) firstUnnumbered = &d;
    }
    if (firstUnnumbered != nullptr) {
        const int16_t first = parts[firstUnnumbered->part].first;
        const StaffInfo& s = *std::find_if(staves.begin(), staves.end(), [&](const StaffInfo& i) { return i.staff == first; });
        warnings.push_back({s.partId, 0, 0, 0,
                            "part " + s.partId + (s.partName.empty() ? "" : " (" + s.partName + ")") + ", measure " +
                                std::to_string(firstUnnumbered->measure) + ": " + std::to_string(unnumbered) +
                                (unnumbered == 1 ? " text direction lies" : " text directions lie") +
                                " beyond the texts the host can number (32767): kept as written in the score, not in "
                                "the host's document"});
    }

    // Measures: the concert key, barlines, page breaks.
    rec::EnsureMeasureRecords(doc);
    for (std::size_t i = 0; i < doc.measures.size(); ++i) {
        const auto m = static_cast<int16_t>(i + 1);
        rec::SetMeasureKey(doc, m, i < measureKeys.size() ? measureKeys[i] : 0);
        auto bar = events.barlines.find(m);
        if (bar != events.barlines.end()) rec::SetMeasureBarlines(doc, m, bar->second.first, bar->second.second);
        if (events.pageStarts.count(m) != 0) rec::SetMeasurePageBreak(doc, m, true);
    }

    // The clef in force at every entry.
    static const std::vector<Change> kNone;
    for (auto& [frame, content] : doc.layers) {
        auto it = clefs.find(frame.staff);
        const auto& changes = it != clefs.end() ? it->second : kNone;
        for (EntryRecord& entry : content.entries) {
            const int32_t elapsed = tc::qxentry::elapsed.get(entry.data());
            tc::qxentry::clefIndex.set(entry.data(), InForce(changes, frame.measure, elapsed, 0));
        }
    }

    // Systems and pages.
    rec::LayoutPlan layout;
    for (int16_t m : events.systemStarts)
        if (m <= static_cast<int16_t>(doc.measures.size())) layout.systemStarts.push_back(m);
    rec::SetLayout(doc, layout);
}

int16_t MeasureKeyValue(const Document& doc, int16_t m) {
    const RecordBytes* bytes = doc.records.Find(rec::kMeasure, MakeRecordId(m));
    if (bytes == nullptr || bytes->size() < rec::measure::keyValue.end) return 0;
    return rec::measure::keyValue.get(bytes->data());
}

}  // namespace tessaro::musicxml
