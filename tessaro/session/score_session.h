// A MusicXML score open in the substitute host with a plug-in run on it:
// the steps that the tonecross command, the page's server and `tessaro run`
// share, so that each of them reads, runs and writes a score the same way.
//
// Everything here runs on the caller's thread and touches the one host of
// the process (Host()) and the plug-in's module state; callers that serve
// several users serialise their calls.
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
    musicxml::Score& Score() { return *score; }

    // A selection in the tonecross syntax. Throws musicxml::SelectionError.
    Region Select(const std::string& text) const;

    // Makes the document current, selects `selection` and invokes menu
    // command `index`, as the host does when the user picks it.
    Invocation Invoke(PluginDriver& plugin, int32_t index, const Region& selection);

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

private:
    ScoreSession() = default;
    static std::unique_ptr<ScoreSession> Read(const std::string& name, musicxml::ScoreFile file);
    Document* document = nullptr;
    std::unique_ptr<musicxml::Score> score;
};

// Where a command writes the result of `input` unless told otherwise: its
// name with ".tonecross" before the extension.
std::string DefaultOutputName(const std::string& input);

// The plug-in's pitch pattern operations.
enum class Operation { Unisons, Differences, Merge };

// "unisons", "differences" or "merge".
std::optional<Operation> OperationNamed(std::string_view name);
const char* OperationName(Operation op);
// The end of the operation's menu text: "UNISONS", "DIFFERENCES", "MERGE".
const char* OperationMenuSuffix(Operation op);

struct OperationOutcome {
    bool done = false;
    // When not done: whether SET SOURCE (rather than the operation) was
    // refused, and the alerts the refusal showed.
    bool sourceRefused = false;
    std::vector<Alert> alerts;
};

// SET SOURCE on `source`, then the operation on `dest`, with the plug-in's
// own commands. Throws std::runtime_error when the plug-in lacks either.
OperationOutcome RunOperation(ScoreSession& score, PluginDriver& plugin, Operation op, const Region& source,
                              const Region& dest);

}  // namespace tessaro::session
