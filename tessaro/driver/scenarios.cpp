/*
 * Reads scenario files and runs each scenario against one loaded plug-in, printing PASS or FAIL
 * per scenario and then a totals line. ReadScenarios parses every file into Scenario records of
 * trimmed step lines. RunScenarioFiles loads and starts the plug-in once and hands each scenario
 * to a Runner. The Runner resets host state and the frame store, creates a fresh document and
 * executes the steps in order. Steps build the score, set the selection and host options, invoke
 * menu commands and check expectations against what the last invoke produced.
 */
#include "tessaro/driver/scenarios.h"

#include <fstream>
#include <sstream>

#include "tessaro/driver/plugin_driver.h"
#include "tessaro/model/frame_store.h"
#include "tessaro/model/host_state.h"
#include "tessaro/model/score_text.h"

namespace tessaro {

namespace {

// line is the source line number used in failure messages; text is the step after comment
// stripping and trimming.
struct Step {
    int line = 0;
    std::string text;
};

// file and line locate the "scenario" header for the FAIL report.
struct Scenario {
    std::string file;
    int line = 0;
    std::string name;
    std::vector<Step> steps;
};

std::string Trim(const std::string& s) {
    // Blanks are space, tab and carriage return, so CR line endings left by getline are dropped: "
    // key 2\r" becomes "key 2". An all-blank line becomes empty.
    const std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// compare clamps to the length of s, so a string shorter than prefix simply compares unequal.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// A "#" at the line start or after blanks begins a comment ("F#4" is a pitch).
std::string StripComment(const std::string& line) {
    // A # between double quotes is kept, so alert expectations may contain it. An unmatched quote
    // protects the rest of the line.
    bool quoted = false;
    for (std::size_t p = 0; p < line.size(); ++p) {
        if (line[p] == '"') quoted = !quoted;
        if (!quoted && line[p] == '#' && (p == 0 || line[p - 1] == ' ' || line[p - 1] == '\t'))
            return line.substr(0, p);
    }
    return line;
}

bool ReadScenarios(const std::string& path, std::vector<Scenario>& scenarios, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string raw;
    int line = 0;
    Scenario* open = nullptr;
    while (std::getline(in, raw)) {
        ++line;
        const std::string text = Trim(StripComment(raw));
        if (text.empty()) continue;
        // The keyword needs its trailing space, and the name is everything after "scenario ",
        // trimmed.
        if (StartsWith(text, "scenario ")) {
            if (open != nullptr) {
                error = path + ":" + std::to_string(line) + ": scenario inside a scenario";
                return false;
            }
            // open points into the vector, but a push happens only while open is null, so a
            // reallocation never leaves it dangling.
            scenarios.push_back(Scenario{path, line, Trim(text.substr(9)), {}});
            open = &scenarios.back();
        } else if (text == "end") {
            if (open == nullptr) {
                error = path + ":" + std::to_string(line) + ": end without scenario";
                return false;
            }
            open = nullptr;
        } else if (open == nullptr) {
            error = path + ":" + std::to_string(line) + ": step outside a scenario";
            return false;
        } else {
            open->steps.push_back(Step{line, text});
        }
    }
    // A file that ends inside a scenario fails the whole read.
    if (open != nullptr) {
        error = path + ": scenario \"" + open->name + "\" has no end";
        return false;
    }
    return true;
}

// "measure" or "measure:pos".
bool ParsePosition(const std::string& word, int16_t& measure, int32_t& pos, int32_t defaultPos) {
    // Without a colon the whole word is the measure and pos takes defaultPos: "5" gives measure 5
    // with the default, "5:960" gives pos 960. stoi ignores trailing text, so "5x" reads as 5; a
    // word with no leading number throws, and the function returns false.
    const std::size_t colon = word.find(':');
    try {
        measure = static_cast<int16_t>(std::stoi(word.substr(0, colon)));
        pos = colon == std::string::npos ? defaultPos : std::stoi(word.substr(colon + 1));
    } catch (...) {
        return false;
    }
    return true;
}

// Collects the text between successive pairs of double quotes. A final unpaired quote is ignored:
// "a" "b" "c gives a and b.
std::vector<std::string> Quoted(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t p = 0;
    while ((p = text.find('"', p)) != std::string::npos) {
        const std::size_t q = text.find('"', p + 1);
        if (q == std::string::npos) break;
        parts.push_back(text.substr(p + 1, q - p - 1));
        p = q + 1;
    }
    return parts;
}

// A menu name answers to itself and to what follows its plug-in's prefix
// ("MERGE" for "Orvel Tonecross - MERGE").
bool NamesCommand(const std::string& menuName, const std::string& command) {
    // The strict > requires a non-empty prefix before the separator. Example: "Plug X - SPLIT" (14
    // characters) with command "SPLIT": 14 > 5 + 3, the last five characters match, and " - " is
    // found at 14 - 5 - 3 = 6.
    const std::string separator = " - ";
    if (menuName == command) return true;
    return menuName.size() > command.size() + separator.size() &&
           menuName.compare(menuName.size() - command.size(), command.size(), command) == 0 &&
           menuName.compare(menuName.size() - command.size() - separator.size(), separator.size(), separator) == 0;
}

// Keeps per-scenario state: the key (in fifths) used for score lines, the result of the last
// invoke, and the alert and save counts taken just before it. This lets expectations measure only
// what that invoke produced.
class Runner {
public:
    explicit Runner(PluginDriver& driver) : driver(driver) {}

    // Empty on success, else why the scenario failed.
    std::string Run(const Scenario& scenario) {
        // Frames and host state are reset first, so the leak and fault counts checked at the end
        // belong to this scenario alone.
        ResetFrames();
        // The driver's document window owns the plug-in's message boxes: it outlives the reset.
        const uint32_t window = Host().documentWindow;
        Host().Reset();
        Host().documentWindow = window;
        fifths = 0;
        lastResult = 0;
        alertsBefore = 0;
        savesBefore = 0;
        Document& doc = Host().NewDocument(scenario.name);
        for (const Step& step : scenario.steps) {
            std::string why = Do(doc, step.text);
            // Stops at the first failing step; later steps and the frame checks are skipped.
            if (!why.empty()) return "line " + std::to_string(step.line) + ": " + why;
        }
        // Reached only when every step passed: every frame handed to the plug-in must be freed by
        // now.
        if (LiveFrameCount() != 0) return std::to_string(LiveFrameCount()) + " frame(s) never freed";
        if (FrameFaultCount() != 0) return "the plug-in named frames the host never handed out";
        return "";
    }

private:
    std::string Do(Document& doc, const std::string& text) {
        std::istringstream words(text);
        std::string verb;
        words >> verb;
        // Score lines are applied one at a time, so each gets the current key prepended. After
        // "key 2", the line "measures 4" is applied as "key 2\nmeasures 4".
        if (verb == "measures" || verb == "staves" || verb == "staff" || verb == "key") {
            // Each line is applied on its own: the key read so far goes with it.
            std::string error;
            if (!ApplyScoreText(doc, "key " + std::to_string(fifths) + "\n" + text, error)) return error;
            // The key is recorded only after ApplyScoreText accepted the line. stoi skips the
            // blank left after "key".
            if (verb == "key") fifths = std::stoi(text.substr(4));
            return "";
        }
        if (verb == "hide") {
            std::string layerWord;
            int layer = -1;
            words >> layerWord >> layer;
            // The index must fall within shownLayers.
            if (layerWord != "layer" || layer < 0 || layer >= static_cast<int>(Host().shownLayers.size()))
                return "hide layer INDEX";
            Host().shownLayers[static_cast<std::size_t>(layer)] = false;
            return "";
        }
        if (verb == "refuse") {
            std::string saves, staffWord;
            int staff = 0;
            words >> saves >> staffWord >> staff;
            // Staff numbers must be positive.
            if (saves != "saves" || staffWord != "staff" || staff <= 0) return "refuse saves staff N";
            Host().refusedSaveStaves.insert(static_cast<int16_t>(staff));
            return "";
        }
        if (verb == "select") {
            int firstSlot = 0, lastSlot = 0;
            std::string from, to;
            words >> firstSlot >> lastSlot >> from >> to;
            Region region;
            region.start.slot = static_cast<int16_t>(firstSlot);
            region.end.slot = static_cast<int16_t>(lastSlot);
            // The start defaults to position 0 and the end to kToMeasureEnd. So "select 1 2 3 4"
            // runs from the start of measure 3 through the end of measure 4. Missing words are
            // empty, and ParsePosition rejects them.
            if (!ParsePosition(from, region.start.measure, region.start.pos, 0) ||
                !ParsePosition(to, region.end.measure, region.end.pos, tc::qregion::kToMeasureEnd))
                return "select FIRSTSLOT LASTSLOT MEASURE[:POS] MEASURE[:POS]";
            doc.selection = region;
            return "";
        }
        if (verb == "invoke") {
            // Names are tried first, and the first matching menu entry wins. Only when no name
            // matches is the text read as a numeric index, which is passed to the plug-in without
            // a range check.
            const std::string command = Trim(text.substr(6));
            int index = -1;
            for (std::size_t i = 0; i < driver.Menu().size() && index < 0; ++i)
                if (NamesCommand(driver.Menu()[i].name, command)) index = static_cast<int>(i);
            if (index < 0) {
                try {
                    index = std::stoi(command);
                } catch (...) {
                    return "no command \"" + command + "\"";
                }
            }
            // Baselines are taken just before the call, so later expectations count only this
            // invoke's alerts and saves.
            alertsBefore = Host().alerts.size();
            savesBefore = Host().CallCount("TX_SaveTGF");
            lastResult = driver.Invoke(index);
            return "";
        }
        if (verb == "expect") return Expect(doc, Trim(text.substr(6)));
        return "cannot read \"" + text + "\"";
    }

    std::string Expect(const Document& doc, const std::string& text) {
        std::istringstream words(text);
        std::string what;
        words >> what;
        if (what == "result") {
            int expected = 0;
            words >> expected;
            if (lastResult != expected)
                return "result " + std::to_string(lastResult) + ", expected " + std::to_string(expected);
            return "";
        }
        // Compared against the whole expectation, so only the exact text "no alert" matches.
        if (text == "no alert") {
            if (Host().alerts.size() != alertsBefore)
                return "unexpected alert \"" + Host().alerts.back().title + "\": " + Host().alerts.back().text;
            return "";
        }
        if (what == "alert") {
            const std::vector<std::string> parts = Quoted(text);
            if (parts.size() != 2) return "expect alert \"TITLE\" \"TEXT\"";
            // Exactly one new alert must have appeared since the last invoke, and its title and
            // text are compared whole.
            if (Host().alerts.size() != alertsBefore + 1)
                return std::to_string(Host().alerts.size() - alertsBefore) + " alerts, expected 1";
            const Alert& alert = Host().alerts.back();
            if (alert.title != parts[0] || alert.text != parts[1])
                return "alert \"" + alert.title + "\": " + alert.text;
            return "";
        }
        if (what == "saves") {
            int expected = -1;
            words >> expected;
            // Counts TX_SaveTGF calls made since the last invoke.
            const int saves = Host().CallCount("TX_SaveTGF") - savesBefore;
            if (saves != expected) return std::to_string(saves) + " saves, expected " + std::to_string(expected);
            return "";
        }
        if (what == "staff") {
            int staff = 0, layer = -1;
            std::string layerWord;
            words >> staff >> layerWord >> layer;
            // The entries follow the first colon, after the staff and layer words, as in "staff 2
            // layer 0: " followed by the entries.
            const std::size_t colon = text.find(':');
            if (layerWord != "layer" || colon == std::string::npos) return "expect staff N layer L: ENTRIES";
            // Compare in the canonical form: the expectation read and written back.
            Document expected;
            expected.AddMeasures(static_cast<int>(doc.measures.size()), 4096);
            while (expected.staves.size() < doc.staves.size()) expected.AddStaff("");
            std::string error;
            if (!SetLayerText(expected, static_cast<int16_t>(staff), static_cast<int16_t>(layer), 1,
                              text.substr(colon + 1), error, fifths))
                return error;
            const std::string want = LayerText(expected, static_cast<int16_t>(staff), static_cast<int16_t>(layer), 1,
                                               -1, fifths);
            const std::string got =
                LayerText(doc, static_cast<int16_t>(staff), static_cast<int16_t>(layer), 1, -1, fifths);
            if (want != got) return "staff " + std::to_string(staff) + " layer " + std::to_string(layer) + " is \"" +
                                    got + "\", expected \"" + want + "\"";
            return "";
        }
        return "cannot read expectation \"" + text + "\"";
    }

    PluginDriver& driver;
    int fifths = 0;
    int32_t lastResult = 0;
    std::size_t alertsBefore = 0;
    int savesBefore = 0;
};

}  // namespace

int RunScenarioFiles(const std::vector<std::string>& files, std::ostream& out) {
    return RunScenarioFiles(files, DefaultPluginPath(), out);
}

int RunScenarioFiles(const std::vector<std::string>& files, const std::string& pluginPath, std::ostream& out) {
    std::vector<Scenario> scenarios;
    for (const std::string& file : files) {
        std::string error;
        // A file that fails to parse aborts the whole run before the plug-in is loaded, and it is
        // reported as a single failure.
        if (!ReadScenarios(file, scenarios, error)) {
            out << "FAIL " << error << "\n0 passed, 1 failed" << std::endl;
            return 1;
        }
    }
    PluginDriver driver;
    std::string error;
    if (!driver.Load(pluginPath, error)) {
        out << "FAIL cannot load " << pluginPath << ": " << error << "\n0 passed, 1 failed" << std::endl;
        return 1;
    }
    // Start runs once, so every scenario shares the same loaded plug-in and menu, and plug-in
    // state can carry from one scenario to the next.
    driver.Start();

    int passed = 0, failed = 0;
    Runner runner(driver);
    for (const Scenario& scenario : scenarios) {
        const std::string why = runner.Run(scenario);
        if (why.empty()) {
            ++passed;
            out << "PASS " << scenario.name << "\n";
        } else {
            ++failed;
            out << "FAIL " << scenario.name << " (" << scenario.file << ":" << scenario.line << "): " << why << "\n";
        }
    }
    // Clears host state and frames left by the last scenario before the totals line is printed.
    ResetFrames();
    Host().Reset();
    out << passed << " passed, " << failed << " failed" << std::endl;
    // Returns 0 only when no scenario failed, which includes a run with no scenarios at all.
    return failed == 0 ? 0 : 1;
}

}  // namespace tessaro
