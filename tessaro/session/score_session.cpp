/*
 * Reads a MusicXML score into a new host document, runs plug-in menu commands on it, then reports
 * and writes what changed. Open and FromBytes both go through Read, which creates the host
 * document before the score is read into it; the destructor releases the score and then closes
 * that document. Invoke gives back only the alerts raised during its command. Changes compares
 * each entry's current pitches with those the score recorded, ignoring note order. One table maps
 * each operation to its name and menu suffix.
 */
#include "tessaro/session/score_session.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "host/host_records.h"
#include "tessaro/musicxml/score_file.h"
#include "tessaro/musicxml/selection.h"
#include "tessaro/session/entry_pitches.h"

namespace tessaro::session {

PluginDriver* LoadPlugin(const std::string& path, std::string& error) {
    // Never destroyed: the module stays loaded, and its drivers with it,
    // until the process ends.
    static auto* loaded = new std::map<std::string, PluginDriver*>;
    // Drivers are cached by the exact path string, so a second call with the same path returns the
    // already started driver.
    if (auto it = loaded->find(path); it != loaded->end()) return it->second;
    auto driver = std::make_unique<PluginDriver>();
    // A failed load is not cached, so a later call with the same path tries again.
    if (!driver->Load(path, error)) return nullptr;
    driver->Start();
    // release hands ownership to the map, which is never freed.
    return (*loaded)[path] = driver.release();
}

int32_t FindCommand(const PluginDriver& plugin, std::string_view suffix) {
    const auto& menu = plugin.Menu();
    // The first match wins when several command names share the suffix; the comparison is
    // case-sensitive.
    for (std::size_t i = 0; i < menu.size(); ++i)
        if (std::string_view(menu[i].name).ends_with(suffix)) return static_cast<int32_t>(i);
    return -1;
}

std::unique_ptr<ScoreSession> ScoreSession::Open(const std::string& path) {
    return Read(path, musicxml::ReadScoreFile(path));
}

std::unique_ptr<ScoreSession> ScoreSession::FromBytes(const std::string& name, std::string bytes) {
    return Read(name, musicxml::ReadScoreBytes(name, std::move(bytes)));
}

namespace {

// How many pitches an entry record holds: its notes, none for a rest.
int PitchCount(const EntryRecord& record) {
    namespace qe = tc::qxentry;
    // An entry without the note flag counts as a rest with no pitches, whatever its note count
    // says.
    if ((qe::entryFlags.get(record.data()) & qe::kNoteEntry) == 0) return 0;
    // Clamping keeps the loop in PitchesOf within 0..kMaxNotes even for a negative or oversized
    // stored count.
    return std::clamp<int>(qe::noteCount.get(record.data()), 0, qe::kMaxNotes);
}

std::pair<int16_t, int16_t> PitchOf(const EntryRecord& record, int n) {
    const unsigned char* note = tc::qxentry::Note(record.data(), n);
    return {tc::qxnote::displacement.get(note), tc::qxnote::raiseLower.get(note)};
}

}  // namespace

Pitches PitchesOf(const EntryRecord& record) {
    Pitches out;
    for (int n = 0, count = PitchCount(record); n < count; ++n) out.push_back(PitchOf(record, n));
    return out;
}

// Taking the vectors by value lets them be sorted without reordering the caller's copies. Sorting
// makes the test ignore order, so {(2,0),(0,0)} equals {(0,0),(2,0)}, but duplicates still count.
bool SamePitches(Pitches a, Pitches b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

std::unique_ptr<ScoreSession> ScoreSession::Read(const std::string& name, musicxml::ScoreFile file) {
    std::unique_ptr<ScoreSession> session(new ScoreSession);
    // The document must exist before Score::Read, which reads the file into it.
    session->document = &Host().NewDocument(name);
    session->score = musicxml::Score::Read(std::move(file), *session->document);
    return session;
}

ScoreSession::~ScoreSession() {
    // The score is released first, while the document it was read into is still open.
    score.reset();
    if (document != nullptr) Host().CloseDocument(document->number);
}

Region ScoreSession::Select(const std::string& text) const { return musicxml::ParseSelection(text, *document); }

Invocation ScoreSession::Invoke(PluginDriver& plugin, int32_t index, const Region& selection) {
    HostState& host = Host();
    host.currentDocument = document->number;
    document->selection = selection;
    // Example: with 3 alerts already held and 2 raised by the command, done.alerts gets those 2
    // and the host's list is cut back to 3, so repeated invocations do not pile up alerts.
    const std::size_t alertsBefore = host.alerts.size();
    Invocation done;
    done.result = plugin.Invoke(index);
    done.alerts.assign(host.alerts.begin() + static_cast<std::ptrdiff_t>(alertsBefore), host.alerts.end());
    host.alerts.resize(alertsBefore);
    return done;
}

std::size_t ScoreSession::Save(const std::string& path) { return score->Save(*document, path); }

ScoreSession::Encoded ScoreSession::Encode(const std::string& target) {
    Encoded out;
    // Apply writes the document's changes into the score and returns how many entries were
    // rewritten.
    out.changed = score->Apply(*document);
    // Whether to compress is decided from the target's name alone.
    out.bytes = musicxml::EncodeScoreFile(score->Text(), score->File(), musicxml::IsCompressedName(target), target);
    return out;
}

std::string DefaultOutputName(const std::string& input) {
    std::filesystem::path p(input);
    // Example: "scores/a.musicxml" becomes "scores/a.tonecross.musicxml", and "a.mxl.gz" becomes
    // "a.mxl.tonecross.gz", since only the last extension counts.
    return (p.parent_path() / (p.stem().string() + ".tonecross" + p.extension().string())).string();
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    // equivalent is asked only when both paths exist; otherwise the two resolved paths are
    // compared as text.
    if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec)) return std::filesystem::equivalent(a, b, ec);
    return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

EntryLocation ScoreSession::Locate(uint32_t entry, int16_t staff, int16_t measure, int16_t layer, int32_t position) const {
    EntryLocation where;
    where.entry = entry;
    where.slot = document->StaffToSlot(staff);
    where.staff = staff;
    where.measure = measure;
    where.layer = layer;
    where.position = position;
    score->Locate(entry, where.source);
    return where;
}

std::vector<std::string> ScoreSession::PitchNames(uint32_t entry, const Pitches& pitches) const {
    std::vector<std::string> names;
    names.reserve(pitches.size());
    for (const auto& [displacement, raiseLower] : pitches)
        names.push_back(score->WrittenPitchName(entry, displacement, raiseLower));
    return names;
}

std::vector<EntryChange> ScoreSession::Changes() const {
    namespace qe = tc::qxentry;
    std::vector<EntryChange> changes;
    for (const auto& [key, content] : document->layers)
        for (const EntryRecord& record : content.entries) {
            const uint32_t number = qe::entryNumber.get(record.data());
            const Pitches now = PitchesOf(record);
            const Pitches before = score->Pitches(number);
            // Entries whose pitches are unchanged are skipped, so every change pushed below has
            // changed set.
            if (SamePitches(before, now)) continue;
            EntryChange change;
            change.where = Locate(number, key.staff, key.measure, key.layer, qe::elapsed.get(record.data()));
            change.before = PitchNames(number, before);
            change.after = PitchNames(number, now);
            change.changed = true;
            changes.push_back(std::move(change));
        }
    return changes;
}

namespace {

struct OperationNames {
    Operation op;
    const char* name;
    const char* menuSuffix;
};
constexpr OperationNames kOperations[] = {
    {Operation::Unisons, "unisons", "UNISONS"},
    {Operation::Differences, "differences", "DIFFERENCES"},
    {Operation::Merge, "merge", "MERGE"},
};

const OperationNames& NamesOf(Operation op) {
    for (const auto& names : kOperations)
        if (names.op == op) return names;
    // An operation missing from the table falls back to its first row.
    return kOperations[0];
}

}  // namespace

std::optional<Operation> OperationNamed(std::string_view name) {
    // The match is exact and case-sensitive against the lowercase names.
    for (const auto& names : kOperations)
        if (name == names.name) return names.op;
    return std::nullopt;
}

const char* OperationName(Operation op) { return NamesOf(op).name; }
const char* OperationMenuSuffix(Operation op) { return NamesOf(op).menuSuffix; }

}  // namespace tessaro::session
