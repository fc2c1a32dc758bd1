#include "tessaro/web/score_store.h"

#include <random>

#include "tessaro/musicxml/score.h"
#include "tessaro/musicxml/selection.h"
#include "tessaro/session/score_session.h"

namespace tessaro::web {

std::mutex& HostLock() {
    static std::mutex lock;
    return lock;
}

namespace {

// 128 random bits in hex: ids nobody can guess, so one user never reaches
// another's score.
std::string NewId() {
    static std::mutex lock;
    static std::random_device device;
    std::lock_guard guard(lock);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (int word = 0; word < 4; ++word) {
        uint32_t bits = device();
        for (int i = 0; i < 8; ++i, bits >>= 4) id += kHex[bits & 0xF];
    }
    return id;
}

}  // namespace

StoredScore::StoredScore(std::string id, std::string name, std::string bytes, std::vector<SlotInfo> slots,
                         int measures)
    : id(std::move(id)), name(std::move(name)), slots(std::move(slots)), measures(measures) {
    history.push_back(std::move(bytes));
}

RunReply StoredScore::Run(PluginDriver& plugin, const RunRequest& request) {
    std::lock_guard scoreGuard(lock);
    auto op = session::OperationNamed(request.op);
    if (!op) throw RequestError("unknown operation \"" + request.op + "\" (expected unisons, differences or merge)");
    if (request.byMeasure) throw RequestError("byMeasure: not yet");

    std::lock_guard hostGuard(HostLock());
    std::unique_ptr<session::ScoreSession> score;
    try {
        score = session::ScoreSession::FromBytes(name, history.back());
    } catch (const std::exception& e) {
        throw RequestError(e.what());
    }
    Region source, dest;
    try {
        source = score->Select(request.source);
    } catch (const musicxml::SelectionError& e) {
        throw RequestError(std::string("--source: ") + e.what());
    }
    try {
        dest = score->Select(request.dest);
    } catch (const musicxml::SelectionError& e) {
        throw RequestError(std::string("--dest: ") + e.what());
    }
    session::OperationOutcome outcome = session::RunOperation(*score, plugin, *op, source, dest);
    RunReply reply;
    if (!outcome.done) {
        reply.refused = true;
        if (!outcome.alerts.empty()) {
            reply.alertTitle = outcome.alerts.front().title;
            reply.alertText = outcome.alerts.front().text;
        }
        return reply;
    }
    session::ScoreSession::Encoded written;
    try {
        written = score->Encode(session::DefaultOutputName(name));
    } catch (const std::exception& e) {
        throw RequestError(e.what());
    }
    reply.changed = written.changed;
    history.push_back(std::move(written.bytes));
    if (history.size() > kMaxSteps + 1) history.erase(history.begin());
    return reply;
}

bool StoredScore::Undo() {
    std::lock_guard guard(lock);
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
    return history.back();
}

std::optional<std::string> StoredScore::Previous() {
    std::lock_guard guard(lock);
    if (history.size() < 2) return std::nullopt;
    return history[history.size() - 2];
}

std::string StoredScore::ResultName() const { return session::DefaultOutputName(name); }

std::shared_ptr<StoredScore> ScoreStore::Add(const std::string& name, std::string bytes) {
    std::vector<SlotInfo> slots;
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
    }
    auto stored = std::make_shared<StoredScore>(NewId(), name, std::move(bytes), std::move(slots), measures);

    std::lock_guard guard(lock);
    byUse.push_front(stored);
    byId[stored->Id()] = byUse.begin();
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
    byUse.splice(byUse.begin(), byUse, it->second);
    return *it->second;
}

}  // namespace tessaro::web
