// The scores the page's server holds for its users: each the bytes of its
// upload and of every step run on it since, under an unguessable id.
//
// A step is exactly what the tonecross command does to a file: the score is
// read from the previous step's bytes into the host, SET SOURCE and the
// operation run, and the result encoded as the command writes it to a file
// with the upload's name. So the bytes of every step are those of the
// command run on the previous step's output, and undo drops the last step.
//
// The host and the plug-in's recorded source are process state: every
// plug-in run in the process is one critical section. Each score has a
// lock of its own as well, held for a whole request, so a second request on
// one score waits for the first while other scores go on.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessaro/driver/plugin_driver.h"

namespace tessaro::web {

// A request the store refuses (a file tonecross cannot read, a bad
// selection, nothing to undo); the message is the one the command prints.
class RequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SlotInfo {
    int slot = 0;
    std::string part;   // the part's name, or its id when it has none
    int staff = 1;      // the staff within the part, from 1
    int staves = 1;     // the staves of the part
};

struct RunRequest {
    std::string op;  // "unisons", "differences" or "merge"
    std::string source;
    std::string dest;
    bool byMeasure = false;
};

struct RunReply {
    std::size_t changed = 0;
    bool refused = false;  // the plug-in refused; nothing changed
    std::string alertTitle, alertText;
    // When refused with no layer matching: where the rhythms first differ,
    // as the command reports it ("m2 L0: source q q h, destination h h").
    std::vector<std::string> rhythmDifferences;
    // What the command warns of: what the reader left out of the score,
    // pitches the host's 12-note chords could not take.
    std::vector<std::string> warnings;
    // Measure by measure: the measure pairs run, matched and changed.
    std::size_t measuresRun = 0, measuresMatched = 0, measuresChanged = 0;
};

// An entry whose pitches the last step changed, where it is in the score,
// and the display ids of its notes in the result (see DisplayCopy).
struct ChangedEntry {
    int slot = 0;
    std::string partId;
    int staffInPart = 1;
    int measure = 0;            // the i-th measure, from 1
    std::string measureNumber;  // the <measure>'s number attribute
    std::string voice;
    int layer = 0;
    int32_t position = 0;       // host units from the start of the measure (a quarter is 1024)
    std::vector<std::string> before, after;  // pitches as written; none: a rest
    std::vector<std::string> notes;
};

// One uploaded score and the steps run on it.
class StoredScore {
public:
    StoredScore(std::string id, std::string name, std::string bytes, std::vector<SlotInfo> slots, int measures,
                std::vector<std::string> warnings);

    const std::string& Id() const { return id; }
    const std::string& Name() const { return name; }
    const std::vector<SlotInfo>& Slots() const { return slots; }
    int Measures() const { return measures; }
    // What the reader left out of the upload, one line each.
    const std::vector<std::string>& Warnings() const { return warnings; }

    // Runs one operation as a new step (a refusal adds none). Throws RequestError.
    RunReply Run(PluginDriver& plugin, const RunRequest& request);
    // Drops the last step; false when there is none.
    bool Undo();
    // How many steps have been run and not undone.
    std::size_t Steps();
    // The current score file's bytes: the upload's, or the last step's.
    std::string Current();
    // The score file before the last step; nothing when no step was run.
    std::optional<std::string> Previous();
    // The entries the last step changed; nothing when no step was run.
    std::optional<std::vector<ChangedEntry>> LastChanges();
    // The file name a download takes: the upload's name with ".tonecross"
    // before its extension, as the command names its output.
    std::string ResultName() const;

    // Steps kept for undo; older ones are forgotten.
    static constexpr std::size_t kMaxSteps = 16;

private:
    const std::string id, name;
    const std::vector<SlotInfo> slots;
    const int measures;
    const std::vector<std::string> warnings;
    struct Step {
        std::string bytes;
        std::vector<ChangedEntry> changes;
    };
    std::mutex lock;            // held for a whole request on this score
    std::vector<Step> history;  // history[0] the upload, then each step's result
};

class ScoreStore {
public:
    explicit ScoreStore(std::size_t capacity = 32) : capacity(capacity) {}

    // Reads an upload and keeps it, dropping the least recently used score
    // when the store is full. Throws RequestError with the reader's message.
    std::shared_ptr<StoredScore> Add(const std::string& name, std::string bytes);
    // The score with this id (and marks it used), or null.
    std::shared_ptr<StoredScore> Find(const std::string& id);

private:
    const std::size_t capacity;
    std::mutex lock;
    std::list<std::shared_ptr<StoredScore>> byUse;  // most recently used first
    std::map<std::string, std::list<std::shared_ptr<StoredScore>>::iterator> byId;
};

// Held around everything that touches the host or the plug-in.
std::mutex& HostLock();

}  // namespace tessaro::web
