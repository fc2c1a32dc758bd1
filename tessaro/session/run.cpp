// Running an operation on a session's score, over the whole selections or
// measure by measure, and what the front ends report about it: the
// destination before and after, which layers matched, where rhythms differ,
// and pitches a full chord could not take.
//
// Which layers are laid against which, and which entries fall inside a
// selection, is worked out here the way the plug-in works it out, from the
// host's own data: a source layer with entries in its measures against the
// same layer of every destination staff (the source's own staff skipped
// where the selections overlap), entry i inside the source selection with
// entry i inside the destination's, matching when the durations do.
#include <algorithm>
#include <climits>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include "host/host_records.h"
#include "tessaro/session/entry_pitches.h"
#include "tessaro/session/score_session.h"

namespace tessaro::session {

namespace {

namespace qe = tc::qxentry;

struct EntryState {
    uint32_t number = 0;
    int16_t measure = 0;
    int32_t elapsed = 0;
    int16_t duration = 0;
    Pitches pitches;
};

// The entries of every layer that holds some, by staff, measure and layer.
using Snapshot = std::map<FrameKey, std::vector<EntryState>>;

std::vector<int16_t> StavesOf(const Document& doc, const Region& region) {
    std::vector<int16_t> staves;
    const auto [first, last] = std::minmax(region.start.slot, region.end.slot);
    for (int slot = first; slot <= last; ++slot)
        if (int16_t staff = doc.SlotToStaff(static_cast<int16_t>(slot)); staff != 0) staves.push_back(staff);
    return staves;
}

// Every layer of the region's staves in its measures, whole measures.
Snapshot Take(const Document& doc, const Region& region) {
    Snapshot out;
    const auto [firstMeasure, lastMeasure] = std::minmax(region.start.measure, region.end.measure);
    for (int16_t staff : StavesOf(doc, region)) {
        auto from = doc.layers.lower_bound(FrameKey{staff, firstMeasure, INT16_MIN});
        auto to = doc.layers.upper_bound(FrameKey{staff, lastMeasure, INT16_MAX});
        for (auto it = from; it != to; ++it) {
            if (it->second.entries.empty()) continue;
            auto& list = out[it->first];
            list.reserve(it->second.entries.size());
            for (const EntryRecord& record : it->second.entries)
                list.push_back(EntryState{qe::entryNumber.get(record.data()), it->first.measure,
                                          qe::elapsed.get(record.data()), qe::duration.get(record.data()), PitchesOf(record)});
        }
    }
    return out;
}

bool Within(const Region& region, int16_t measure, int32_t position) {
    if (measure < region.start.measure || measure > region.end.measure) return false;
    if (measure == region.start.measure && position < region.start.pos) return false;
    if (measure == region.end.measure && position > region.end.pos) return false;
    return true;
}

// The layer's entries inside the region, in order.
std::vector<const EntryState*> InRegion(const Snapshot& snapshot, int16_t staff, int16_t layer, const Region& region) {
    std::vector<const EntryState*> out;
    for (auto it = snapshot.lower_bound(FrameKey{staff, region.start.measure, layer});
         it != snapshot.end() && it->first.staff == staff && it->first.measure <= region.end.measure; ++it) {
        if (it->first.layer != layer) continue;
        for (const EntryState& e : it->second)
            if (Within(region, e.measure, e.elapsed)) out.push_back(&e);
    }
    return out;
}

bool HasLayer(const Snapshot& snapshot, int16_t staff, int16_t layer) {
    for (const auto& [key, entries] : snapshot)
        if (key.staff == staff && key.layer == layer && !entries.empty()) return true;
    return false;
}

bool Overlapping(const Document& doc, const Region& a, const Region& b) {
    if (a.end.measure < b.start.measure || a.start.measure > b.end.measure) return false;
    if (a.end.measure == b.start.measure && a.end.pos < b.start.pos) return false;
    if (a.start.measure == b.end.measure && a.start.pos > b.end.pos) return false;
    const std::vector<int16_t> first = StavesOf(doc, a), second = StavesOf(doc, b);
    return std::any_of(first.begin(), first.end(),
                       [&](int16_t s) { return std::find(second.begin(), second.end(), s) != second.end(); });
}

// A source layer laid against a destination layer.
struct LayerPair {
    int16_t layer = 0;
    int16_t destinationStaff = 0;
    bool matched = false;
    std::vector<const EntryState*> source;
    std::vector<const EntryState*> destination;
};

std::vector<int16_t> Durations(const std::vector<const EntryState*>& entries) {
    std::vector<int16_t> out;
    out.reserve(entries.size());
    for (const EntryState* e : entries) out.push_back(e->duration);
    return out;
}

std::vector<LayerPair> PairLayers(const Document& doc, const Snapshot& sources, const Snapshot& destinations,
                                  const Region& source, const Region& dest) {
    std::vector<LayerPair> pairs;
    const int16_t sourceStaff = doc.SlotToStaff(source.start.slot);
    const bool overlapping = Overlapping(doc, source, dest);
    const std::vector<bool>& shown = Host().shownLayers;
    for (std::size_t layer = 0; layer < shown.size(); ++layer) {
        const auto l = static_cast<int16_t>(layer);
        if (!shown[layer] || !HasLayer(sources, sourceStaff, l)) continue;
        std::vector<const EntryState*> from = InRegion(sources, sourceStaff, l, source);
        for (int16_t staff : StavesOf(doc, dest)) {
            if (staff == sourceStaff && overlapping) continue;
            LayerPair pair{l, staff, false, from, InRegion(destinations, staff, l, dest)};
            pair.matched = Durations(pair.source) == Durations(pair.destination);
            pairs.push_back(std::move(pair));
        }
    }
    return pairs;
}

// Pitches that MERGE or DIFFERENCES should have added to a destination
// chord and that its entry lacks afterwards: the chord was full.
std::size_t DroppedPitches(Operation op, const std::vector<LayerPair>& pairs, const Snapshot& after) {
    if (op == Operation::Unisons) return 0;
    std::unordered_map<uint32_t, const Pitches*> now;
    for (const auto& [key, entries] : after)
        for (const EntryState& e : entries) now.emplace(e.number, &e.pitches);
    std::size_t dropped = 0;
    for (const LayerPair& pair : pairs) {
        if (!pair.matched) continue;
        for (std::size_t i = 0; i < pair.source.size(); ++i) {
            const Pitches& s = pair.source[i]->pitches;
            const Pitches& d = pair.destination[i]->pitches;
            auto found = now.find(pair.destination[i]->number);
            if (s.empty() || d.empty() || found == now.end()) continue;  // a rest takes the source's notes whole
            for (const auto& p : s)
                if (std::find(d.begin(), d.end(), p) == d.end() &&
                    std::find(found->second->begin(), found->second->end(), p) == found->second->end())
                    ++dropped;
        }
    }
    return dropped;
}

std::size_t ChangedEntries(const Snapshot& before, const Snapshot& after) {
    std::size_t changed = 0;
    for (const auto& [key, was] : before) {
        auto it = after.find(key);
        for (std::size_t i = 0; i < was.size(); ++i)
            if (it == after.end() || i >= it->second.size() || !SamePitches(was[i].pitches, it->second[i].pitches)) ++changed;
    }
    return changed;
}

// Where an unmatched pair's rhythms first differ, measure by measure: the
// k-th measure of each selection.
RhythmDifference FirstDifference(const Document& doc, const LayerPair& pair, const Region& source, const Region& dest) {
    RhythmDifference out;
    out.layer = pair.layer;
    out.slot = doc.StaffToSlot(pair.destinationStaff);
    std::size_t s = 0, d = 0;
    const int measures = std::max(source.end.measure - source.start.measure, dest.end.measure - dest.start.measure) + 1;
    for (int k = 0; k < measures; ++k) {
        const auto sm = static_cast<int16_t>(source.start.measure + k);
        const auto dm = static_cast<int16_t>(dest.start.measure + k);
        std::vector<int16_t> a, b;
        for (; s < pair.source.size() && pair.source[s]->measure == sm; ++s) a.push_back(pair.source[s]->duration);
        for (; d < pair.destination.size() && pair.destination[d]->measure == dm; ++d) b.push_back(pair.destination[d]->duration);
        if (a != b) {
            out.sourceMeasure = sm;
            out.destinationMeasure = dm;
            out.source = RhythmText(a);
            out.destination = RhythmText(b);
            return out;
        }
    }
    // Not reached for a pair that did not match; say so rather than nothing.
    out.sourceMeasure = source.start.measure;
    out.destinationMeasure = dest.start.measure;
    out.source = RhythmText(Durations(pair.source));
    out.destination = RhythmText(Durations(pair.destination));
    return out;
}

std::vector<LayerChanges> Describe(const ScoreSession& score, const Snapshot& before, const Snapshot& after,
                                   const std::map<FrameKey, Match>& marks) {
    const Document& doc = score.Doc();
    std::vector<LayerChanges> out;
    const std::vector<EntryState> none;
    for (const auto& [key, was] : before) {
        LayerChanges layer;
        layer.staff = key.staff;
        layer.slot = doc.StaffToSlot(key.staff);
        const Staff* staff = doc.FindStaff(key.staff);
        layer.staffName = staff != nullptr ? staff->name : std::string();
        layer.measure = key.measure;
        layer.layer = key.layer;
        auto mark = marks.find(key);
        layer.match = mark == marks.end() ? Match::NotCompared : mark->second;
        auto found = after.find(key);
        const std::vector<EntryState>& now = found == after.end() ? none : found->second;
        for (std::size_t i = 0; i < was.size(); ++i) {
            const EntryState& e = was[i];
            EntryChange change;
            change.where = score.Locate(e.number, key.staff, key.measure, key.layer, e.elapsed);
            change.before = score.PitchNames(e.number, e.pitches);
            if (i < now.size()) change.after = score.PitchNames(e.number, now[i].pitches);
            change.changed = i >= now.size() || !SamePitches(e.pitches, now[i].pitches);
            layer.entries.push_back(std::move(change));
        }
        out.push_back(std::move(layer));
    }
    return out;
}

// The k-th measure of a selection, with the selection's start position on
// its first measure and its end position on its last.
Region MeasureOf(const Region& region, int k) {
    Region one = region;
    one.start.measure = one.end.measure = static_cast<int16_t>(region.start.measure + k);
    one.start.pos = k == 0 ? region.start.pos : 0;
    one.end.pos = one.end.measure == region.end.measure ? region.end.pos : tc::qregion::kToMeasureEnd;
    return one;
}

bool SameAlert(const Alert& a, const Alert& b) { return a.title == b.title && a.text == b.text; }

}  // namespace

std::string RhythmText(const std::vector<int16_t>& durations) {
    if (durations.empty()) return "nothing";
    static const std::pair<int, char> kValues[] = {{8192, 'b'}, {4096, 'w'}, {2048, 'h'}, {1024, 'q'},
                                                   {512, 'e'},  {256, 's'},  {128, 't'},  {64, 'x'}};
    std::string text;
    for (int16_t duration : durations) {
        std::string one = std::to_string(duration);
        bool named = false;
        for (const auto& [units, letter] : kValues)
            for (int dots = 0, total = units, add = units / 2; dots <= 3 && !named; ++dots, total += add, add /= 2)
                if (total == duration) {
                    one = std::string(1, letter) + std::string(static_cast<std::size_t>(dots), '.');
                    named = true;
                }
        text += (text.empty() ? "" : " ") + one;
    }
    return text;
}

std::string RhythmDifference::Text(bool withSlot) const {
    std::string text = withSlot ? "slot " + std::to_string(slot) + " " : "";
    text += "m" + std::to_string(destinationMeasure) + " L" + std::to_string(layer);
    if (sourceMeasure != destinationMeasure) text += " (source m" + std::to_string(sourceMeasure) + ")";
    return text + ": source " + source + ", destination " + destination;
}

OperationOutcome RunOperation(ScoreSession& score, PluginDriver& plugin, Operation op, const Region& source,
                              const Region& dest, const RunOptions& options) {
    const int32_t setSource = FindCommand(plugin, "SET SOURCE");
    const int32_t operation = FindCommand(plugin, OperationMenuSuffix(op));
    if (setSource < 0 || operation < 0)
        throw std::runtime_error(std::string("the plug-in module offers no \"SET SOURCE\" or \"") +
                                 OperationMenuSuffix(op) + "\" command");

    const Document& doc = score.Doc();
    OperationOutcome outcome;
    // The destination before and after: over whole selections those of
    // their one run.
    Snapshot destinationBefore, destinationAfter;
    if (options.byMeasure) destinationBefore = Take(doc, dest);
    std::map<FrameKey, Match> marks;
    std::vector<std::pair<bool, RhythmDifference>> differences;  // (matched anywhere, first difference) per layer and slot
    bool anyMatched = false, anyUnmatched = false;

    struct Step {
        bool sourceRefused = false;
        bool succeeded = false;  // the operation's answer
        bool matched = false;    // some layer pair matched
        std::size_t changed = 0;
    };
    // One run of SET SOURCE and the operation, as the host would make it.
    auto run = [&](const Region& from, const Region& to) {
        Step step;
        const Snapshot sources = Take(doc, from);
        Snapshot before = Take(doc, to);
        // SET SOURCE answers nothing useful; it has worked when it showed no
        // alert and the operation became available.
        Invocation recorded = score.Invoke(plugin, setSource, from);
        if (!recorded.alerts.empty() || plugin.MenuStatus(operation) == 0) {
            outcome.sourceRefused = true;
            outcome.alerts = std::move(recorded.alerts);
            step.sourceRefused = true;
            return step;
        }
        Invocation done = score.Invoke(plugin, operation, to);
        step.succeeded = done.result == 1;
        for (const Alert& alert : done.alerts)
            if (std::none_of(outcome.alerts.begin(), outcome.alerts.end(), [&](const Alert& a) { return SameAlert(a, alert); }))
                outcome.alerts.push_back(alert);
        Snapshot after = Take(doc, to);
        const std::vector<LayerPair> pairs = PairLayers(doc, sources, before, from, to);
        outcome.droppedPitches += DroppedPitches(op, pairs, after);
        step.changed = ChangedEntries(before, after);
        for (const LayerPair& pair : pairs) {
            step.matched = step.matched || pair.matched;
            anyUnmatched = anyUnmatched || !pair.matched;
            for (const auto& [key, entries] : before)
                if (key.staff == pair.destinationStaff && key.layer == pair.layer)
                    marks[key] = pair.matched ? Match::Matched : Match::Differs;
            const int16_t slot = doc.StaffToSlot(pair.destinationStaff);
            auto known = std::find_if(differences.begin(), differences.end(), [&](const auto& d) {
                return d.second.layer == pair.layer && d.second.slot == slot;
            });
            if (known == differences.end())
                differences.emplace_back(pair.matched, pair.matched ? RhythmDifference{pair.layer, slot, 0, 0, "", ""}
                                                                    : FirstDifference(doc, pair, from, to));
            else
                known->first = known->first || pair.matched;
        }
        anyMatched = anyMatched || step.matched;
        if (!options.byMeasure) {
            destinationBefore = std::move(before);
            destinationAfter = std::move(after);
        }
        return step;
    };

    if (!options.byMeasure) {
        const Step step = run(source, dest);
        if (step.sourceRefused) return outcome;
        outcome.done = step.succeeded;
    } else {
        const int pairsToRun = std::min(source.end.measure - source.start.measure, dest.end.measure - dest.start.measure) + 1;
        for (int k = 0; k < pairsToRun; ++k) {
            const Region from = MeasureOf(source, k), to = MeasureOf(dest, k);
            const Step step = run(from, to);
            if (step.sourceRefused) return outcome;
            outcome.measures.push_back({from.start.measure, to.start.measure, step.succeeded && step.matched, step.changed});
        }
        // As the plug-in decides for one selection: refused only when layers
        // were compared and none matched anywhere.
        outcome.done = anyMatched || !anyUnmatched;
        if (outcome.done) outcome.alerts.clear();
    }
    if (!outcome.done && !anyMatched)
        for (const auto& [matched, difference] : differences)
            if (!matched) outcome.rhythmDifferences.push_back(difference);

    if (options.byMeasure) destinationAfter = Take(doc, dest);
    outcome.changedEntries = ChangedEntries(destinationBefore, destinationAfter);
    if (options.describe) outcome.destination = Describe(score, destinationBefore, destinationAfter, marks);
    return outcome;
}

}  // namespace tessaro::session
