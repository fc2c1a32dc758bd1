// A MusicXML score open in the substitute host with a plug-in run on it:
// the steps that the tonecross command, the page's server and `tessaro run`
// share, so that each of them reads, runs and writes a score the same way,
// and reports the same things about it.
//
// Everything here runs on the caller's thread and touches the one host of
// the process (Host()) and the plug-in's module state; callers that serve
// several users serialise their calls. The results below are plain values
// that the caller owns; none points into the document.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaro/driver/plugin_driver.h"
#include "tessaro/model/document.h"
#include "tessaro/model/host_state.h"
#include "tessaro/musicxml/score.h"

namespace tessaro::session {

// The plug-in module at `path`, loaded and started on first use. As in the
// host, a module stays loaded until the process ends. Null when it cannot
// be loaded, with the reason in `error`.
PluginDriver* LoadPlugin(const std::string& path, std::string& error);

// The index of the menu command whose name ends with `suffix`, or -1.
int32_t FindCommand(const PluginDriver& plugin, std::string_view suffix);

// What one menu command did: the entry point's answer and the alerts the
// user saw while it ran.
struct Invocation {
    int32_t result = 0;
    std::vector<Alert> alerts;
};

// Where an entry is, in the host's terms and in the score's, so that a page
// can find it in the rendered score and a person in the printed one.
struct EntryLocation {
    uint32_t entry = 0;    // the host's entry number
    int16_t slot = 0;
    int16_t staff = 0;
    int16_t measure = 0;   // the host's measure, from 1
    int16_t layer = 0;
    int32_t position = 0;  // host units from the start of the measure
    musicxml::EntrySource source;  // part, staff in part, measure number, voice, note index
};

// One entry's pitches before and after, named as its staff writes them
// (transposed, spelled in the written key: "F#4"), in the host's note
// order; no pitches: a rest.
struct EntryChange {
    EntryLocation where;
    std::vector<std::string> before;
    std::vector<std::string> after;
    bool changed = false;  // the pitches differ, whatever their order
};

class ScoreSession {
public:
    // Reads the score file at `path` into a new host document. Throws
    // musicxml::FileError or musicxml::ScoreError naming the file.
    static std::unique_ptr<ScoreSession> Open(const std::string& path);
    // Reads a score from its file's bytes; `name` stands for the file in messages.
    static std::unique_ptr<ScoreSession> FromBytes(const std::string& name, std::string bytes);
    // Closes the document in the host.
    ~ScoreSession();
    ScoreSession(const ScoreSession&) = delete;
    ScoreSession& operator=(const ScoreSession&) = delete;

    Document& Doc() { return *document; }
    const Document& Doc() const { return *document; }
    musicxml::Score& Score() { return *score; }
    const musicxml::Score& Score() const { return *score; }

    // What of the score the host does not hold (voices beyond four, staff
    // measures left out), one line each; the rest of the score works.
    const std::vector<musicxml::ScoreWarning>& Warnings() const { return score->Warnings(); }

    // A selection in the tonecross syntax. Throws musicxml::SelectionError.
    Region Select(const std::string& text) const;

    // Makes the document current, selects `selection` and invokes menu
    // command `index`, as the host does when the user picks it.
    Invocation Invoke(PluginDriver& plugin, int32_t index, const Region& selection);

    // Every entry whose pitches differ from the score's text (as read, or
    // as last saved), in staff, measure, layer and time order. Reads the
    // document and the score only.
    std::vector<EntryChange> Changes() const;

    // Writes the document's changes into the score and the score to `path`
    // (atomically). Returns how many entries were rewritten. Throws
    // musicxml::ScoreError or musicxml::FileError.
    std::size_t Save(const std::string& path);

    // The same as bytes in memory: what Save writes to a file named
    // `target`, with the number of entries rewritten.
    struct Encoded {
        std::size_t changed = 0;
        std::string bytes;
    };
    Encoded Encode(const std::string& target);

    // An entry's location (entry number, staff, measure, layer, position filled in).
    EntryLocation Locate(uint32_t entry, int16_t staff, int16_t measure, int16_t layer, int32_t position) const;
    // Host pitches of an entry as its staff writes them.
    std::vector<std::string> PitchNames(uint32_t entry, const std::vector<std::pair<int16_t, int16_t>>& pitches) const;

private:
    ScoreSession() = default;
    static std::unique_ptr<ScoreSession> Read(const std::string& name, musicxml::ScoreFile file);
    Document* document = nullptr;
    std::unique_ptr<musicxml::Score> score;
};

// Where a command writes the result of `input` unless told otherwise: its
// name with ".tonecross" before the extension.
std::string DefaultOutputName(const std::string& input);

// Whether two paths name one file: the same file when both exist (through
// links too), otherwise the same path once resolved. A default output that
// is its input is refused by the commands, never written.
bool SameFile(const std::string& a, const std::string& b);

// The plug-in's pitch pattern operations.
enum class Operation { Unisons, Differences, Merge };

// "unisons", "differences" or "merge".
std::optional<Operation> OperationNamed(std::string_view name);
const char* OperationName(Operation op);
// The end of the operation's menu text: "UNISONS", "DIFFERENCES", "MERGE".
const char* OperationMenuSuffix(Operation op);

// Whether a destination layer's rhythm was laid against a source layer's
// and matched it.
enum class Match { NotCompared, Matched, Differs };

// One layer of one destination staff in one measure, before and after.
struct LayerChanges {
    int16_t slot = 0;
    int16_t staff = 0;
    std::string staffName;
    int16_t measure = 0;
    int16_t layer = 0;
    Match match = Match::NotCompared;
    std::vector<EntryChange> entries;
};

// Where a destination layer's rhythm first departs from the source layer's:
// the first pair of measures (the k-th of each selection) whose durations
// differ, both in short form ("q q h"; see RhythmText).
struct RhythmDifference {
    int16_t layer = 0;
    int16_t slot = 0;  // the destination's
    int16_t sourceMeasure = 0;
    int16_t destinationMeasure = 0;
    std::string source;
    std::string destination;
    // "m2 L0: source q q h, destination h h"; the slot leads when
    // `withSlot`, and the source's measure follows when it differs.
    std::string Text(bool withSlot) const;
};

// Durations in short form: b breve, w whole, h half, q quarter, e eighth,
// s 16th, t 32nd, x 64th, a "." for each dot; any other value in host units;
// "nothing" for none.
std::string RhythmText(const std::vector<int16_t>& durations);

// One measure pair of a run measure by measure.
struct MeasureOutcome {
    int16_t sourceMeasure = 0;
    int16_t destinationMeasure = 0;
    bool matched = false;         // a source layer matched a destination layer there
    std::size_t changedEntries = 0;
};

struct RunOptions {
    // SET SOURCE and the operation once per measure: the k-th measure of the
    // source with the k-th of the destination, up to the shorter of the two;
    // the selections' start position applies to their first measure and
    // their end position to their last. Measures run in order, so a source
    // measure that an earlier pair changed is laid on as changed.
    bool byMeasure = false;
    // OperationOutcome::destination, the entries before and after with
    // their places and pitch names: asked for only to show them.
    bool describe = true;
};

struct OperationOutcome {
    // Whole selection: the operation succeeded. By measure: at least one
    // measure matched.
    bool done = false;
    // When not done: whether SET SOURCE (rather than the operation) was
    // refused. The alerts the refusal showed (by measure: each different
    // alert once).
    bool sourceRefused = false;
    std::vector<Alert> alerts;
    // Every layer of the destination that holds entries, before and after,
    // in staff, measure and layer order (when RunOptions::describe).
    std::vector<LayerChanges> destination;
    std::size_t changedEntries = 0;
    // Pitches the operation would have added to a chord that already held
    // the host's 12 notes, and so left out.
    std::size_t droppedPitches = 0;
    // When no layer matched anywhere: for each source layer and destination
    // slot compared, where the rhythms first differ.
    std::vector<RhythmDifference> rhythmDifferences;
    // By measure only: each measure pair run, in order.
    std::vector<MeasureOutcome> measures;
};

// SET SOURCE on `source`, then the operation on `dest`, with the plug-in's
// own commands, over the whole selections or measure by measure. Changes
// the document as the plug-in does; writes nothing. Throws
// std::runtime_error when the plug-in lacks either command.
OperationOutcome RunOperation(ScoreSession& score, PluginDriver& plugin, Operation op, const Region& source,
                              const Region& dest, const RunOptions& options = {});

}  // namespace tessaro::session
