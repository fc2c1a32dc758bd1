// tonecross: runs one of the plug-in's operations on a MusicXML score.
//
// The score is opened in the substitute host, the plug-in module is loaded
// as the host loads it, the source selection is recorded with SET SOURCE,
// the operation runs on the destination selection, and the document is
// written back as MusicXML. With --show it prints the destination's entries
// before and after, spelled as the score is written.
//
// Exit status: 0 done; 1 the plug-in refused (its alert on stderr, nothing
// written); 2 bad usage, an unreadable input or an unwritable output; 70 a
// sanitizer's report in the sanitizer builds (sanitizer_exit.cpp).
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/host_records.h"
#include "tessaro/driver/module_loader.h"
#include "tessaro/driver/plugin_driver.h"
#include "tessaro/model/frame_memory.h"
#include "tessaro/model/host_state.h"
#include "tessaro/musicxml/render.h"
#include "tessaro/musicxml/score.h"
#include "tessaro/musicxml/selection.h"
#include "tessaro/session/score_session.h"

#ifndef TONECROSS_VERSION
// The version reported by --version when the build does not set one.
#define TONECROSS_VERSION "0"
#endif

namespace mx = tessaro::musicxml;
namespace session = tessaro::session;

namespace {

// Exit statuses: 0 done, 1 refused by the plug-in, 2 for usage, reading or writing errors.
constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kBadUsage = 2;

void Error(const std::string& message) { std::fprintf(stderr, "tonecross: %s\n", message.c_str()); }

// Where the time of a command went, for --time: the score read (file and
// XML), the host's document built from it, the operation, and the writing.
class Timing {
public:
    // When off, marks are still taken but Print writes nothing.
    explicit Timing(bool on) : on(on) {}
    // Marks the end of the step begun at the last mark.
    void Mark(double& step) {
        // Each mark stores the time since the previous mark in the given step, so a stretch that
        // must not be counted, such as the set-up in RunOperation, is marked into a throwaway
        // variable.
        const auto now = Clock::now();
        step = std::chrono::duration<double>(now - last).count();
        last = now;
    }
    // Seconds for each step; a step that is never marked stays 0.
    double read = 0, operation = 0, write = 0;
    void Print(const session::ScoreSession& score) const {
        if (!on) return;
        // The document's build is timed inside the reading.
        const double document = score.Score().Times().document;
        // The total runs from the construction of the Timing, so it includes unmarked stretches as
        // well.
        const double total = std::chrono::duration<double>(Clock::now() - start).count();
        std::fprintf(stderr, "tonecross: time: read %.3f s, host document %.3f s, operation %.3f s, write %.3f s; total %.3f s\n",
                     read - document, document, operation, write, total);
    }

private:
    using Clock = std::chrono::steady_clock;
    bool on;
    Clock::time_point start = Clock::now();
    Clock::time_point last = start;
};

// The plug-in module named by --plugin, the one built beside tonecross by
// default; null once the reason is printed, naming the path tried.
tessaro::PluginDriver* LoadPlugin(const std::string& option) {
    // An empty option means the module from DefaultPluginPath; the error names whichever path was
    // tried.
    const std::string path = option.empty() ? tessaro::DefaultPluginPath() : option;
    std::string error;
    tessaro::PluginDriver* driver = session::LoadPlugin(path, error);
    if (!driver) Error("cannot load the plug-in module " + path + ": " + error);
    return driver;
}

// A refusal with no alerts still gets one line, so a refusal is never silent.
void ReportAlerts(const std::string& what, const std::vector<tessaro::Alert>& alerts) {
    if (alerts.empty()) {
        Error(what + ": the plug-in refused without a message");
        return;
    }
    for (const auto& a : alerts) std::fprintf(stderr, "tonecross: %s: %s: %s\n", what.c_str(), a.title.c_str(), a.text.c_str());
}

struct OperationOptions {
    std::string input;
    std::string source;
    std::string dest;
    std::string output;
    std::string plugin;
    std::string render;
    bool show = false;
    bool byMeasure = false;
    bool time = false;
};

// ---- what the command prints -------------------------------------------------

// Each warning about the score, one line each on stderr.
void ReportWarnings(const session::ScoreSession& score) {
    for (const auto& w : score.Warnings()) Error("warning: " + w.text);
}

std::string EntryText(const std::vector<std::string>& pitches) {
    // A rest, an entry with no pitches, shows as [r]; pitches {C4, E4} show as [C4 E4].
    if (pitches.empty()) return "[r]";
    std::string text = "[";
    for (std::size_t i = 0; i < pitches.size(); ++i) text += (i ? " " : "") + pitches[i];
    return text + "]";
}

// Prints each staff, measure and layer of the destination twice, before and
// after, with the entries in aligned columns, a * after each changed one,
// and a mark on layers whose rhythm did not match the source's.
void ShowBeforeAndAfter(const std::string& command, const std::vector<session::LayerChanges>& layers) {
    std::printf("%s, the destination before and after (pitches as written, * changed):\n", command.c_str());
    // A staff heading is printed whenever a layer's staff differs from the previous layer's, so
    // layers of one staff in a row share a heading.
    int16_t staff = 0;
    for (const session::LayerChanges& layer : layers) {
        if (layer.staff != staff) {
            staff = layer.staff;
            std::printf("slot %d, %s\n", layer.slot, layer.staffName.c_str());
        }
        std::string label = "m" + std::to_string(layer.measure) + " L" + std::to_string(layer.layer);
        std::string lineBefore = "  " + label + " before:", lineAfter = "  " + label + " after: ";
        for (const session::EntryChange& e : layer.entries) {
            std::string b = EntryText(e.before);
            std::string a = EntryText(e.after) + (e.changed ? "*" : "");
            // The star is left out of the width, so both cells get the same width and the star
            // falls in the padding; e.g. before [C4] (4) and after [C4 E4]* (8) give width 8, and
            // each column starts at the same place on both lines.
            std::size_t width = std::max(b.size(), a.size() - (e.changed ? 1 : 0)) + 1;
            b.resize(width, ' ');
            a.resize(width, ' ');
            lineBefore += " " + b;
            lineAfter += " " + a;
        }
        // The padding of the last cell is trimmed from both lines, so the lines do not end in
        // spaces.
        for (std::string* line : {&lineBefore, &lineAfter})
            while (!line->empty() && line->back() == ' ') line->pop_back();
        if (layer.match == session::Match::Differs) lineAfter += "  (rhythm differs)";
        std::printf("%s\n%s\n", lineBefore.c_str(), lineAfter.c_str());
    }
}

// Every step that can fail on its input, whether opening, both selections, the output name or the
// renderer, comes before the module loads, and each returns 2; only the operation itself can end
// with 1.
int RunOperation(session::Operation op, const OperationOptions& o) {
    const std::string command = session::OperationName(op);
    Timing timing(o.time);
    std::unique_ptr<session::ScoreSession> score;
    try {
        score = session::ScoreSession::Open(o.input);
    } catch (const std::exception& e) {
        Error(e.what());
        return kBadUsage;
    }
    // Covers the file, the XML and the host document; Print separates the document's share.
    timing.Mark(timing.read);
    ReportWarnings(*score);
    tessaro::Region source, dest;
    try {
        source = score->Select(o.source);
    } catch (const mx::SelectionError& e) {
        Error(std::string("--source: ") + e.what());
        return kBadUsage;
    }
    try {
        dest = score->Select(o.dest);
    } catch (const mx::SelectionError& e) {
        Error(std::string("--dest: ") + e.what());
        return kBadUsage;
    }
    std::string output = o.output.empty() ? session::DefaultOutputName(o.input) : o.output;
    if (o.output.empty() && session::SameFile(output, o.input)) {
        Error("the default output " + output + " is the input itself; name an output with -o");
        return kBadUsage;
    }
    // The renderer is looked for only with --render, and before the operation, so a missing
    // renderer stops the command before anything runs or is written.
    std::unique_ptr<mx::Renderer> renderer;
    if (!o.render.empty()) {
        std::string why;
        renderer = mx::Renderer::Find(why);
        if (!renderer) {
            Error("--render: " + why);
            return kBadUsage;
        }
    }

    tessaro::PluginDriver* plugin = LoadPlugin(o.plugin);
    if (!plugin) return kBadUsage;

    std::string before;
    // The score text is taken before the operation, as the before picture's input.
    if (renderer) before = score->Score().Text();

    session::OperationOutcome outcome;
    session::RunOptions options;
    options.byMeasure = o.byMeasure;
    options.describe = o.show;
    // The label for alerts and rhythm messages: the command, --by-measure when given, and the
    // destination selection.
    const std::string what = command + (o.byMeasure ? " --by-measure " : " ") + o.dest;
    double setUp = 0;  // selections, the plug-in loaded: not the operation's
    // The selections and the module load fall into setUp and are left out of the operation's time.
    timing.Mark(setUp);
    try {
        // A runtime_error from the session is a usage error, status 2; a refusal comes back in the
        // outcome.
        outcome = session::RunOperation(*score, *plugin, op, source, dest, options);
    } catch (const std::runtime_error& e) {
        Error(e.what());
        return kBadUsage;
    }
    // Terminated right after the run, before the outcome is checked, so the module ends on every
    // path from here.
    plugin->Terminate();
    timing.Mark(timing.operation);
    // Not done means refused: the alerts are reported under SET SOURCE with the source selection
    // when the source was refused, otherwise under the operation's label, then each rhythm
    // difference, and nothing is written.
    if (!outcome.done) {
        ReportAlerts(outcome.sourceRefused ? "SET SOURCE " + o.source : what, outcome.alerts);
        // A difference names its slot only when the destination spans more than one slot.
        const bool severalSlots = dest.start.slot != dest.end.slot;
        for (const auto& d : outcome.rhythmDifferences)
            Error(what + ": the rhythms differ at " + d.Text(severalSlots));
        return kRefused;
    }
    // Measure ranges are inclusive: measures 1 to 4 count as 4.
    const int sourceMeasures = source.end.measure - source.start.measure + 1;
    const int destMeasures = dest.end.measure - dest.start.measure + 1;
    // Only a warning: with --by-measure and ranges of unequal length, e.g. 4 source measures and 6
    // destination measures, the message says the destination's other 2 were not run, and the score
    // is still written.
    if (o.byMeasure && sourceMeasures != destMeasures)
        Error("warning: --by-measure pairs the first " + std::to_string(outcome.measures.size()) + " measures of each selection; the " +
              (sourceMeasures > destMeasures ? "source's" : "destination's") + " other " +
              std::to_string(std::abs(sourceMeasures - destMeasures)) + " were not run");
    // Pitches the chords had no room for are counted here; the operation still succeeds.
    if (outcome.droppedPitches > 0)
        Error("warning: " + command + " left out " + std::to_string(outcome.droppedPitches) + " pitch" +
              (outcome.droppedPitches == 1 ? "" : "es") + ": the chords already held 12 notes, the most the host holds");
    std::size_t changed = 0;
    try {
        changed = score->Save(output);
    } catch (const std::exception& e) {
        Error(e.what());
        return kBadUsage;
    }
    // The write is marked before Print, so the times are complete before the listing and summary.
    timing.Mark(timing.write);
    timing.Print(*score);
    // The listing comes after the save, so it is printed only when the score was written.
    if (o.show) ShowBeforeAndAfter(command, outcome.destination);
    std::string matched;
    // By measure, a measure counts as changed when at least one of its entries changed.
    if (o.byMeasure) {
        std::size_t matchedMeasures = 0, changedMeasures = 0;
        for (const auto& m : outcome.measures) {
            matchedMeasures += m.matched ? 1 : 0;
            changedMeasures += m.changedEntries > 0 ? 1 : 0;
        }
        matched = " measure by measure, " + std::to_string(matchedMeasures) + " of " + std::to_string(outcome.measures.size()) +
                  " measures matched, " + std::to_string(changedMeasures) + " changed;";
    }
    std::printf("%s:%s %zu %s changed, written to %s\n", command.c_str(), matched.c_str(), changed,
                changed == 1 ? "entry" : "entries", output.c_str());

    // Pictures come last and only after the save; a rendering failure is reported but the status
    // stays 0.
    if (renderer) {
        try {
            auto pictures = renderer->RenderPair(before, score->Score().Text(), score->Score().Staves(), dest, o.render);
            for (const auto& p : pictures) std::printf("picture: %s\n", p.c_str());
        } catch (const std::exception& e) {
            // The score itself is written and complete; only the pictures failed.
            Error("--render: " + std::string(e.what()) + " (the score was written)");
        }
    }
    return kDone;
}

// Reads the score and describes it without loading any module; only opening can fail, with status
// 2.
int RunInfo(const std::string& input) {
    std::unique_ptr<session::ScoreSession> opened;
    try {
        opened = session::ScoreSession::Open(input);
    } catch (const std::exception& e) {
        Error(e.what());
        return kBadUsage;
    }
    ReportWarnings(*opened);
    const tessaro::Document& doc = opened->Doc();
    const mx::Score& score = opened->Score();
    std::printf("%s: %zu slots, %zu measures, %zu entries\n", input.c_str(), doc.slots.size(), doc.measures.size(),
                score.EntryCount());
    for (const auto& s : score.Staves()) {
        // The slot comes from the host document, the staff and part from the MusicXML score.
        int16_t slot = doc.StaffToSlot(s.staff);
        std::printf("slot %d: staff %d, part %s", slot, s.staff, s.partId.c_str());
        if (!s.partName.empty()) std::printf(" \"%s\"", s.partName.c_str());
        if (s.stavesInPart > 1) std::printf(", staff %d of %d", s.staffInPart, s.stavesInPart);
        std::printf(", voices");
        if (s.voices.empty()) std::printf(" none");
        // Voices become layers by position: the first listed voice is layer 0, the next layer 1.
        for (std::size_t v = 0; v < s.voices.size(); ++v)
            std::printf("%s %s = layer %zu", v == 0 ? "" : ",", s.voices[v].c_str(), v);
        for (std::size_t v = 0; v < s.otherVoices.size(); ++v)
            std::printf("%s %s", v == 0 ? "; outside the layers:" : ",", s.otherVoices[v].c_str());
        // Where the staff sounds, from its start and wherever that changes.
        mx::Transposition shown = s.InitialTransposition();
        if (shown.Transposes()) std::printf("; %s", shown.Describe().c_str());
        // Only changes are printed: a transposition equal to the last one shown is skipped, and a
        // position is added only when it is past the start of the measure.
        for (const auto& t : s.transpositions) {
            if (t.transposition == shown) continue;
            shown = t.transposition;
            std::printf("; from m%d%s: %s", t.measure, t.position > 0 ? ("@" + std::to_string(t.position)).c_str() : "",
                        shown.Describe().c_str());
        }
        std::printf("\n");
        // Only warnings tied to this staff and to a measure are listed under it.
        for (const auto& w : score.Warnings())
            if (w.staff == s.staff && w.measure > 0) std::printf("  m%d left out: %s\n", w.measure, w.text.c_str());
    }
    return kDone;
}

// Opening, reading and saving share one try, so any exception from them returns 2 and no "written"
// line is printed.
int RunRoundTrip(const std::string& input, const std::string& outputOption, bool time) {
    std::string output = outputOption.empty() ? session::DefaultOutputName(input) : outputOption;
    Timing timing(time);
    try {
        auto score = session::ScoreSession::Open(input);
        timing.Mark(timing.read);
        ReportWarnings(*score);
        score->Save(output);
        timing.Mark(timing.write);
        timing.Print(*score);
    } catch (const std::exception& e) {
        Error(e.what());
        return kBadUsage;
    }
    std::printf("written to %s\n", output.c_str());
    return kDone;
}

struct ServeOptions {
    // By default only this machine can reach the server; port 0 lets the system pick a free port.
    std::string host = "127.0.0.1";
    int port = 8765;
    std::string plugin;
};

// The page's server is a program of its own beside this one (see
// serve_main.cpp); this process becomes it.
int RunServe(const ServeOptions& o) {
    // The server program is looked for in this program's own directory.
    const std::string server = tessaro::ProgramDirectory() + "tonecross-serve";
    const std::string port = std::to_string(o.port);
    // execv takes non-const strings; the strings it points into stay alive, since execv either
    // replaces the process or returns here.
    std::vector<char*> args{const_cast<char*>(server.c_str()), const_cast<char*>(o.host.c_str()),
                            const_cast<char*>(port.c_str())};
    if (!o.plugin.empty()) args.push_back(const_cast<char*>(o.plugin.c_str()));
    // execv needs a null pointer to end the argument list.
    args.push_back(nullptr);
    // All output streams are flushed, as anything still buffered would be lost when the process
    // image is replaced.
    std::fflush(nullptr);
    ::execv(server.c_str(), args.data());
    // Reached only when execv failed; errno gives the reason.
    Error("cannot start the page's server " + server + ": " + std::strerror(errno));
    return kBadUsage;
}

// Lists index, name, menu path and description of each command; the module is not terminated
// before returning.
int RunMenu(const std::string& plugin) {
    tessaro::PluginDriver* driver = LoadPlugin(plugin);
    if (!driver) return kBadUsage;
    for (std::size_t i = 0; i < driver->Menu().size(); ++i) {
        const auto& item = driver->Menu()[i];
        std::printf("%zu  %s  (%s)\n    %s\n", i, item.name.c_str(), item.menuPath.c_str(), item.description.c_str());
    }
    return kDone;
}

}  // namespace

// Reading options begins only after freed-memory protection is turned off, so every frame the
// plug-in later frees is covered.
int main(int argc, char** argv) {
    // A finished plug-in on users' scores: freed frames need not fault (the
    // tests and `tessaro` keep that safety), which saves two system calls
    // per frame and the pages held in quarantine.
    tessaro::SetFreedMemoryProtection(false);
    CLI::App app{
        "tonecross: transfers pitch patterns between staves of a MusicXML score with the Orvel Tonecross plug-in.\n"
        "Selections are SLOTS:MEASURES, e.g. 2:1-4 (slot 2, measures 1 to 4), 1-3:5-8, 1:2@1024-2@3072\n"
        "(positions in units where a quarter is 1024) or *:* (everything). `tonecross info` lists the slots.",
        "tonecross"};
    app.set_version_flag("--version", std::string("tonecross ") + TONECROSS_VERSION);
    // Exactly one subcommand must be given.
    app.require_subcommand(1, 1);

    // The three operations share one set of options; only the subcommand that was given fills it,
    // and its callback records its name in chosen.
    OperationOptions operation;
    std::string chosen;
    for (const char* name : {"unisons", "differences", "merge"}) {
        static const std::map<std::string, std::string> kHelp = {
            {"unisons", "keep in each destination entry only the pitches it shares with the source"},
            {"differences", "keep the pitches in exactly one of source and destination entry"},
            {"merge", "give each destination entry the pitches of both"}};
        CLI::App* sub = app.add_subcommand(name, kHelp.at(name));
        sub->add_option("INPUT", operation.input, "MusicXML score (.musicxml, .xml or .mxl)")->required();
        sub->add_option("--source", operation.source, "the source selection, one slot")->required();
        sub->add_option("--dest", operation.dest, "the destination selection")->required();
        sub->add_option("-o,--output", operation.output,
                        "the score to write (default: INPUT with .tonecross before its extension)");
        sub->add_option("--plugin", operation.plugin, "the plug-in module (default: the one beside tonecross)");
        sub->add_flag("--show", operation.show,
                      "print the destination's entries (written pitch names) before and after, marking those that changed");
        sub->add_flag("--by-measure", operation.byMeasure,
                      "run SET SOURCE and the operation once per measure (the k-th of the source with the k-th of the "
                      "destination), so that a measure whose rhythm differs leaves only that measure alone");
        sub->add_flag("--time", operation.time,
                      "print where the time went on stderr: reading the score, building the host's document, the "
                      "operation, writing");
        sub->add_option("--render", operation.render,
                        "write PNG pictures of the destination staves before and after into this folder (MuseScore 3)");
        // name points at a string literal, so the callback's copy stays valid after the loop.
        sub->callback([&chosen, name] { chosen = name; });
    }
    std::string infoInput;
    CLI::App* info = app.add_subcommand("info", "list the score's slots, parts, staves, voices and layers");
    info->add_option("INPUT", infoInput, "MusicXML score")->required();
    info->callback([&chosen] { chosen = "info"; });

    std::string roundInput, roundOutput;
    bool roundTime = false;
    CLI::App* roundtrip = app.add_subcommand("roundtrip", "read a score into the host and write it back unchanged");
    roundtrip->add_option("INPUT", roundInput, "MusicXML score")->required();
    roundtrip->add_option("-o,--output", roundOutput, "the score to write (default: INPUT with .tonecross before its extension)");
    roundtrip->add_flag("--time", roundTime, "print where the time went on stderr (as the operations do)");
    roundtrip->callback([&chosen] { chosen = "roundtrip"; });

    ServeOptions serve;
    CLI::App* serveCommand = app.add_subcommand("serve", "serve the page for opening scores and running operations in a browser");
    serveCommand->add_option("--port", serve.port, "the port (default 8765; 0 for any free port)")->check(CLI::Range(0, 65535));
    serveCommand->add_option("--host", serve.host, "the address to listen on (default 127.0.0.1, this machine only)");
    serveCommand->add_option("--plugin", serve.plugin, "the plug-in module (default: the one beside tonecross)");
    serveCommand->callback([&chosen] { chosen = "serve"; });

    std::string menuPlugin;
    CLI::App* menu = app.add_subcommand("menu", "list the plug-in's menu commands");
    menu->add_option("--plugin", menuPlugin, "the plug-in module (default: the one beside tonecross)");
    menu->callback([&chosen] { chosen = "menu"; });

    const std::vector<std::string> kNames = {"unisons", "differences", "merge", "info", "roundtrip", "serve", "menu"};
    // A first argument that is not an option and not a known command gets its own message listing
    // the commands, with status 2.
    if (argc > 1 && argv[1][0] != '-' && std::find(kNames.begin(), kNames.end(), argv[1]) == kNames.end()) {
        Error(std::string("unknown command \"") + argv[1] +
              "\" (expected unisons, differences, merge, info, roundtrip, serve or menu; see --help)");
        return kBadUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, version or error; help and version give 0 and are reported as
        // done, and every other parse error gives 2.
        int code = app.exit(e);
        return code == 0 ? kDone : kBadUsage;
    }
    if (chosen == "info") return RunInfo(infoInput);
    if (chosen == "roundtrip") return RunRoundTrip(roundInput, roundOutput, roundTime);
    if (chosen == "menu") return RunMenu(menuPlugin);
    if (chosen == "serve") return RunServe(serve);
    // Only the three operation names are left here, since exactly one subcommand was required and
    // the others returned above, so OperationNamed finds the name.
    return RunOperation(*session::OperationNamed(chosen), operation);
}
