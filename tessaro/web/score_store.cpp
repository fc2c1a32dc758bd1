/*
 * Keeps uploaded scores and the steps run on them. ScoreStore::Add reads an upload once under the
 * host lock to learn its slots, measure count and warnings, then files it under a fresh random id
 * at the front of a recently used list capped at the store's capacity. StoredScore::Run reads the
 * current bytes back into the host, selects source and destination, and runs the operation. On
 * success it appends the encoded result and its located changes to history, which Undo, Current,
 * Previous and LastChanges read under the score's own lock. Run takes the score lock before the
 * host lock.
 */
#include "tessaro/web/score_store.h"

#include <algorithm>
#include <random>

#include "host/host_records.h"
#include "tessaro/musicxml/score.h"
#include "tessaro/musicxml/selection.h"
#include "tessaro/session/score_session.h"
#include "tessaro/web/display.h"

namespace tessaro::web {

// A function-local static, so one mutex is built on first use and shared by every caller in the
// process.
std::mutex& HostLock() {
    static std::mutex lock;
    return lock;
}

namespace {

// 128 random bits in hex: ids nobody can guess, so one user never reaches
// another's score.
std::string NewId() {
    // Calls to one std::random_device from several threads would race, so draws are serialized.
    static std::mutex lock;
    static std::random_device device;
    std::lock_guard guard(lock);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    // Four 32-bit draws, each written as eight hex digits from the low nibble up, give 32
    // characters, matching the server's id pattern.
    for (int word = 0; word < 4; ++word) {
        uint32_t bits = device();
        for (int i = 0; i < 8; ++i, bits >>= 4) id += kHex[bits & 0xF];
    }
    return id;
}

}  // namespace

StoredScore::StoredScore(std::string id, std::string name, std::string bytes, std::vector<SlotInfo> slots,
                         int measures, std::vector<std::string> warnings)
    : id(std::move(id)), name(std::move(name)), slots(std::move(slots)), measures(measures),
      warnings(std::move(warnings)) {
    // history[0] is the upload with no changes; Steps counts only the entries after it.
    history.push_back({std::move(bytes), {}});
}

namespace {

// The step's changes with the display ids of their notes in the result. The
// result is read back, as the next step will read it, and each changed
// entry found there at its staff, measure, layer and position: notes added
// to chords before it have moved its notes along.
std::vector<ChangedEntry> LocateChanges(const std::vector<session::EntryChange>& changes, const std::string& name,
                                        const std::string& result) {
    std::vector<ChangedEntry> out;
    // The reread costs one full read of the result per step. Entries whose pitches did not change
    // are skipped below.
    auto reread = session::ScoreSession::FromBytes(name, result);
    for (const session::EntryChange& change : changes) {
        if (!change.changed) continue;
        const session::EntryLocation& where = change.where;
        ChangedEntry entry{where.slot,          where.source.partId, where.source.staffInPart,
                           where.measure,       where.source.measureNumber, where.source.voice,
                           where.layer,         where.position,      change.before,
                           change.after,        {}};
        // The layer is keyed by staff, measure ordinal and layer. When the reread has no such
        // layer, the entry's notes stay empty.
        auto layer = reread->Doc().layers.find(FrameKey{where.staff, where.measure, where.layer});
        if (layer != reread->Doc().layers.end())
            for (const EntryRecord& record : layer->second.entries) {
                // Only the first record at the entry's position is used. The break ends the search
                // whether or not Locate found its source.
                if (tc::qxentry::elapsed.get(record.data()) != where.position) continue;
                musicxml::EntrySource source;
                // Adds one id per pitch after the step, or one for a rest, counting from the
                // entry's first note. For example, first note index 4 with three pitches gives
                // indexes 4, 5 and 6.
                if (reread->Score().Locate(tc::qxentry::entryNumber.get(record.data()), source))
                    for (std::size_t k = 0; k < std::max<std::size_t>(1, change.after.size()); ++k)
                        entry.notes.push_back(
                            DisplayNoteId(source.partId, where.measure, source.noteIndex + static_cast<int>(k)));
                break;
            }
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace

RunReply StoredScore::Run(PluginDriver& plugin, const RunRequest& request) {
    // Held for the whole request, so a second request on this score waits. The operation name is
    // checked before the host lock is taken.
    std::lock_guard scoreGuard(lock);
    auto op = session::OperationNamed(request.op);
    if (!op) throw RequestError("unknown operation \"" + request.op + "\" (expected unisons, differences or merge)");

    // The host lock is held from here to the end: reading, selecting, running, encoding and the
    // reread in LocateChanges all use the host.
    std::lock_guard hostGuard(HostLock());
    std::unique_ptr<session::ScoreSession> score;
    try {
        // Each run starts from the last step's bytes, never from host state left by an earlier
        // request.
        score = session::ScoreSession::FromBytes(name, history.back().bytes);
    } catch (const std::exception& e) {
        throw RequestError(e.what());
    }
    Region source, dest;
    try {
        source = score->Select(request.source);
    } catch (const musicxml::SelectionError& e) {
        // Prefixed with the command's flag name so the message matches the one tonecross prints.
        throw RequestError(std::string("--source: ") + e.what());
    }
    try {
        dest = score->Select(request.dest);
    } catch (const musicxml::SelectionError& e) {
        throw RequestError(std::string("--dest: ") + e.what());
    }
    session::RunOptions options;
    options.byMeasure = request.byMeasure;
    options.describe = false;  // the page takes the changes from the score (Changes below)
    session::OperationOutcome outcome = session::RunOperation(*score, plugin, *op, source, dest, options);
    RunReply reply;
    // Warnings are gathered before the outcome is checked, so a refusal still reports them.
    for (const musicxml::ScoreWarning& w : score->Warnings()) reply.warnings.push_back(w.text);
    // A refusal returns without touching history, and only the first alert is passed on.
    if (!outcome.done) {
        reply.refused = true;
        if (!outcome.alerts.empty()) {
            reply.alertTitle = outcome.alerts.front().title;
            reply.alertText = outcome.alerts.front().text;
        }
        for (const session::RhythmDifference& d : outcome.rhythmDifferences)
            reply.rhythmDifferences.push_back(d.Text(dest.start.slot != dest.end.slot));
        return reply;
    }
    // For example, 1 gives "1 pitch left out" and 3 gives "3 pitches left out".
    if (outcome.droppedPitches > 0)
        reply.warnings.push_back(std::to_string(outcome.droppedPitches) + " pitch" + (outcome.droppedPitches == 1 ? "" : "es") +
                                 " left out: the chords already held 12 notes, the most the host holds");
    for (const session::MeasureOutcome& m : outcome.measures) {
        ++reply.measuresRun;
        reply.measuresMatched += m.matched ? 1 : 0;
        reply.measuresChanged += m.changedEntries > 0 ? 1 : 0;
    }
    Step step;
    try {
        // Changes are taken before Encode, and the bytes are encoded under the name the command
        // would write.
        const std::vector<session::EntryChange> changes = score->Changes();
        session::ScoreSession::Encoded written = score->Encode(session::DefaultOutputName(name));
        reply.changed = written.changed;
        step.changes = LocateChanges(changes, name, written.bytes);
        step.bytes = std::move(written.bytes);
    } catch (const std::exception& e) {
        throw RequestError(e.what());
    }
    history.push_back(std::move(step));
    // History holds at most kMaxSteps + 1 entries. For example, on the 17th run it reaches 18, and
    // the upload is dropped, leaving results 1 to 17 and 16 undoable steps.
    if (history.size() > kMaxSteps + 1) history.erase(history.begin());
    return reply;
}

bool StoredScore::Undo() {
    std::lock_guard guard(lock);
    // history[0] is never popped, so once trimmed, undo stops at the oldest result kept.
    if (history.size() < 2) return false;
    history.pop_back();
    return true;
}

std::size_t StoredScore::Steps() {
    std::lock_guard guard(lock);
    return history.size() - 1;
}

std::string StoredScore::Current() {
    std::lock_guard guard(lock);
    return history.back().bytes;
}

std::optional<std::string> StoredScore::Previous() {
    std::lock_guard guard(lock);
    if (history.size() < 2) return std::nullopt;
    return history[history.size() - 2].bytes;
}

std::optional<std::vector<ChangedEntry>> StoredScore::LastChanges() {
    std::lock_guard guard(lock);
    if (history.size() < 2) return std::nullopt;
    return history.back().changes;
}

// No lock is needed, as name is const.
std::string StoredScore::ResultName() const { return session::DefaultOutputName(name); }

// Only the read is under the host lock. Drawing the id and building the score happen outside it,
// and the store lock covers only the list updates, so a slow upload does not block Find.
std::shared_ptr<StoredScore> ScoreStore::Add(const std::string& name, std::string bytes) {
    std::vector<SlotInfo> slots;
    std::vector<std::string> warnings;
    int measures = 0;
    {
        std::lock_guard hostGuard(HostLock());
        std::unique_ptr<session::ScoreSession> score;
        try {
            score = session::ScoreSession::FromBytes(name, bytes);
        } catch (const std::exception& e) {
            throw RequestError(e.what());
        }
        for (const musicxml::StaffInfo& s : score->Score().Staves())
            slots.push_back({score->Doc().StaffToSlot(s.staff), s.partName.empty() ? s.partId : s.partName,
                             s.staffInPart, s.stavesInPart});
        measures = static_cast<int>(score->Doc().measures.size());
        for (const musicxml::ScoreWarning& w : score->Warnings()) warnings.push_back(w.text);
    }
    auto stored = std::make_shared<StoredScore>(NewId(), name, std::move(bytes), std::move(slots), measures,
                                                std::move(warnings));

    std::lock_guard guard(lock);
    byUse.push_front(stored);
    // std::list iterators stay valid across splice and other erasures, so byId can hold them.
    byId[stored->Id()] = byUse.begin();
    // Eviction is from the back, the least recently used score.
    while (byUse.size() > capacity) {
        // A request still working on the dropped score keeps it until it ends.
        byId.erase(byUse.back()->Id());
        byUse.pop_back();
    }
    return stored;
}

std::shared_ptr<StoredScore> ScoreStore::Find(const std::string& id) {
    std::lock_guard guard(lock);
    auto it = byId.find(id);
    if (it == byId.end()) return nullptr;
    // splice moves the node to the front without invalidating the iterator held in byId.
    byUse.splice(byUse.begin(), byUse, it->second);
    return *it->second;
}

}  // namespace tessaro::web
