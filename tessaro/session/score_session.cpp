#include "tessaro/session/score_session.h"

#include <filesystem>
#include <map>
#include <stdexcept>

#include "tessaro/musicxml/score_file.h"
#include "tessaro/musicxml/selection.h"

namespace tessaro::session {

PluginDriver* LoadPlugin(const std::string& path, std::string& error) {
    // Never destroyed: the module stays loaded, and its drivers with it,
    // until the process ends.
    static auto* loaded = new std::map<std::string, PluginDriver*>;
    if (auto it = loaded->find(path); it != loaded->end()) return it->second;
    auto driver = std::make_unique<PluginDriver>();
    if (!driver->Load(path, error)) return nullptr;
    driver->Start();
    return (*loaded)[path] = driver.release();
}

int32_t FindCommand(const PluginDriver& plugin, std::string_view suffix) {
    const auto& menu = plugin.Menu();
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

std::unique_ptr<ScoreSession> ScoreSession::Read(const std::string& name, musicxml::ScoreFile file) {
    std::unique_ptr<ScoreSession> session(new ScoreSession);
    session->document = &Host().NewDocument(name);
    session->score = musicxml::Score::Read(std::move(file), *session->document);
    return session;
}

ScoreSession::~ScoreSession() {
    score.reset();
    if (document != nullptr) Host().CloseDocument(document->number);
}

Region ScoreSession::Select(const std::string& text) const { return musicxml::ParseSelection(text, *document); }

Invocation ScoreSession::Invoke(PluginDriver& plugin, int32_t index, const Region& selection) {
    HostState& host = Host();
    host.currentDocument = document->number;
    document->selection = selection;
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
    out.changed = score->Apply(*document);
    out.bytes = musicxml::EncodeScoreFile(score->Text(), score->File(), musicxml::IsCompressedName(target), target);
    return out;
}

std::string DefaultOutputName(const std::string& input) {
    std::filesystem::path p(input);
    return (p.parent_path() / (p.stem().string() + ".tonecross" + p.extension().string())).string();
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
    return kOperations[0];
}

}  // namespace

std::optional<Operation> OperationNamed(std::string_view name) {
    for (const auto& names : kOperations)
        if (name == names.name) return names.op;
    return std::nullopt;
}

const char* OperationName(Operation op) { return NamesOf(op).name; }
const char* OperationMenuSuffix(Operation op) { return NamesOf(op).menuSuffix; }

OperationOutcome RunOperation(ScoreSession& score, PluginDriver& plugin, Operation op, const Region& source,
                              const Region& dest) {
    const int32_t setSource = FindCommand(plugin, "SET SOURCE");
    const int32_t operation = FindCommand(plugin, OperationMenuSuffix(op));
    if (setSource < 0 || operation < 0)
        throw std::runtime_error(std::string("the plug-in module offers no \"SET SOURCE\" or \"") +
                                 OperationMenuSuffix(op) + "\" command");

    OperationOutcome outcome;
    // SET SOURCE answers nothing useful; it has worked when it showed no
    // alert and the operation became available.
    Invocation recorded = score.Invoke(plugin, setSource, source);
    if (!recorded.alerts.empty() || plugin.MenuStatus(operation) == 0) {
        outcome.sourceRefused = true;
        outcome.alerts = std::move(recorded.alerts);
        return outcome;
    }
    Invocation done = score.Invoke(plugin, operation, dest);
    outcome.done = done.result == 1;
    outcome.alerts = std::move(done.alerts);
    return outcome;
}

}  // namespace tessaro::session
