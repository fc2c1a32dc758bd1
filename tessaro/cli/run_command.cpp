/*
 * Runs a list of menu commands, each on its own selection, over a MusicXML score and writes the
 * changed score. Everything that can be checked is checked before the first command runs: the
 * command and selection counts agree, the default output is not the input, the score opens, each
 * selection parses, the module loads and each command resolves; any failure there returns 2. The
 * commands then run in order through the session and stop at the first error alert; the module is
 * terminated, and the score is saved only if no command was refused.
 */
#include "tessaro/cli/run_command.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

#include "platform/windows_api.h"
#include "tessaro/musicxml/selection.h"
#include "tessaro/session/score_session.h"

namespace tessaro::cli {

namespace {

namespace fs = std::filesystem;

constexpr int kWritten = 0;
constexpr int kRefused = 1;
constexpr int kBadUsage = 2;

void Error(const std::string& message) { std::fprintf(stderr, "tessaro run: %s\n", message.c_str()); }

// INPUT's name with the plug-in module's name before its extension.
std::string DefaultOutput(const std::string& input, const std::string& plugin) {
    // The module's stem goes before the input's extension in the input's folder, e.g. input
    // scores/trio.musicxml with module lib/tc.so gives scores/trio.tc.musicxml.
    const fs::path in(input);
    return (in.parent_path() / (in.stem().string() + "." + fs::path(plugin).stem().string() + in.extension().string()))
        .string();
}

// A command given by its index or by the end of its menu text; -1 when the
// plug-in has none such.
int32_t ResolveCommand(const PluginDriver& plugin, const std::string& command) {
    const int32_t count = static_cast<int32_t>(plugin.Menu().size());
    // A string of digits only is an index; anything else is matched against the end of a menu
    // text.
    if (!command.empty() && command.find_first_not_of("0123456789") == std::string::npos) {
        // At six digits or more the value is not parsed and is treated as out of range, so stol
        // never sees a number too long for a long; e.g. with 5 commands, "3" gives 3 and "12" or
        // "1234567" give -1.
        const long index = command.size() < 6 ? std::stol(command) : count;
        return index < count ? static_cast<int32_t>(index) : -1;
    }
    // An empty command matches nothing and gives -1.
    return command.empty() ? -1 : session::FindCommand(plugin, command);
}

std::string MenuList(const PluginDriver& plugin) {
    std::string list;
    for (std::size_t i = 0; i < plugin.Menu().size(); ++i)
        list += "\n  " + std::to_string(i) + " \"" + plugin.Menu()[i].name + "\"";
    // With no commands the error reads "its commands: none".
    return list.empty() ? " none" : list;
}

}  // namespace

int RunPluginOnScore(const RunOptions& o) {
    // Also refuses zero commands, so at least one command always runs.
    if (o.commands.empty() || o.commands.size() != o.selections.size()) {
        Error("give each --command its --select, in order (" + std::to_string(o.commands.size()) + " commands, " +
              std::to_string(o.selections.size()) + " selections)");
        return kBadUsage;
    }
    const std::string output = o.output.empty() ? DefaultOutput(o.input, o.plugin) : o.output;
    // Only the default name is checked; an -o naming the input itself is accepted.
    if (o.output.empty() && session::SameFile(output, o.input)) {
        Error("the default output " + output + " is the input itself; name an output with -o");
        return kBadUsage;
    }

    std::unique_ptr<session::ScoreSession> score;
    try {
        score = session::ScoreSession::Open(o.input);
    } catch (const std::exception& e) {
        Error(e.what());
        return kBadUsage;
    }
    // Every selection is parsed before the module loads, so a bad selection costs no load.
    std::vector<Region> regions;
    for (const std::string& text : o.selections) {
        try {
            regions.push_back(score->Select(text));
        } catch (const musicxml::SelectionError& e) {
            Error("--select " + text + ": " + e.what());
            return kBadUsage;
        }
    }

    std::string error;
    PluginDriver* plugin = session::LoadPlugin(o.plugin, error);
    if (plugin == nullptr) {
        Error("cannot load the plug-in module " + o.plugin + ": " + error);
        return kBadUsage;
    }
    std::vector<int32_t> indices;
    for (const std::string& command : o.commands) {
        const int32_t index = ResolveCommand(*plugin, command);
        if (index < 0) {
            Error("the plug-in has no command \"" + command + "\"; its commands:" + MenuList(*plugin));
            return kBadUsage;
        }
        indices.push_back(index);
    }

    // The loop stops after the first command that raised an error alert; the commands after it
    // never run.
    bool refused = false;
    for (std::size_t i = 0; i < indices.size() && !refused; ++i) {
        const std::string name = plugin->Menu()[static_cast<std::size_t>(indices[i])].name;
        const session::Invocation done = score->Invoke(*plugin, indices[i], regions[i]);
        std::printf("%s on %s: returned %d\n", name.c_str(), o.selections[i].c_str(), done.result);
        for (const Alert& alert : done.alerts) {
            std::fprintf(stderr, "tessaro run: %s: alert \"%s\": %s\n", name.c_str(), alert.title.c_str(),
                         alert.text.c_str());
            // An error alert is the plug-in refusing; others only inform.
            if ((alert.type & 0xF0u) == MB_ICONERROR) refused = true;
        }
    }
    // Terminated before the outcome is acted on, so the module ends whether or not anything is
    // written.
    plugin->Terminate();
    if (refused) {
        Error("the plug-in refused; nothing written");
        return kRefused;
    }
    // Save returns the number of changed entries, which picks "entry" or "entries" below.
    std::size_t changed = 0;
    try {
        changed = score->Save(output);
    } catch (const std::exception& e) {
        Error(e.what());
        return kBadUsage;
    }
    std::printf("%zu %s changed, written to %s\n", changed, changed == 1 ? "entry" : "entries", output.c_str());
    return kWritten;
}

}  // namespace tessaro::cli
