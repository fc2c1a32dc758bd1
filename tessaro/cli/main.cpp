// tessaro: the substitute Tessaro host's command line.
//
//   tessaro menu       the plug-in's menu as the host receives it
//   tessaro demo       the menu, then SET SOURCE on a bundled demo score
//   tessaro validate   named checks any plug-in must pass (and a profile's), each in a fresh host process
//   tessaro scenarios  end-to-end scenario files (tessaro/driver/scenarios.h)
//   tessaro run        any plug-in's commands on a MusicXML score (native builds)
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "tessaro/driver/plugin_driver.h"
#include "tessaro/driver/scenarios.h"
#include "tessaro/driver/validation.h"
#include "tessaro/model/host_state.h"
#if defined(TESSARO_WITH_SCORES)
#include "tessaro/cli/run_command.h"
#endif

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

using tessaro::Host;

// Status for a failed validation or scenario run, or for a plug-in whose menu is empty when the
// demo needs its first command.
constexpr int kExitFailure = 1;
// Status when the module cannot be loaded or the options name an unknown profile or check, or
// misuse --in-process.
constexpr int kExitCannotLoad = 2;

// Loads the module and calls Start only if the load succeeded; on failure the loader's reason is
// printed and Start is never called, so Menu and Demo read the driver's menu only after a
// successful start.
bool LoadAndStart(tessaro::PluginDriver& driver, const std::string& path) {
    std::string error;
    if (!driver.Load(path, error)) {
        std::fprintf(stderr, "tessaro: %s\n", error.c_str());
        return false;
    }
    driver.Start();
    return true;
}

// Any non-zero value counts as yes, so flags and statuses given as 32-bit integers print the same
// way.
const char* YesNo(int32_t value) { return value != 0 ? "yes" : "no"; }

void PrintMenu(tessaro::PluginDriver& driver) {
    // The header's field widths match the row format below, so each column lines up under its
    // title.
    std::printf("%-3s %-7s %-22s %-31s %-4s %s\n", "#", "enabled", "menu path", "name", "flag", "modifies document");
    for (std::size_t i = 0; i < driver.Menu().size(); ++i) {
        const tessaro::MenuItem& item = driver.Menu()[i];
        std::printf("%-3zu %-7s %-22s %-31s %-4u %s\n", i, YesNo(driver.MenuStatus(static_cast<int32_t>(i))),
                    item.menuPath.c_str(), item.name.c_str(), item.itemFlag, YesNo(item.modifiesDocument));
        // A description of 64 characters fills its field with no terminator.
        const bool cut = item.description.size() == 64;
        std::printf("    description: \"%s\"%s\n", item.description.c_str(), cut ? " (64 bytes, no terminator)" : "");
    }
}

void PrintStatuses(tessaro::PluginDriver& driver) {
    std::printf("   menu enabled:");
    // The status of each command follows its menu path; a comma separates the items and the last
    // one ends the line, so the list takes exactly one line after the label.
    for (std::size_t i = 0; i < driver.Menu().size(); ++i)
        std::printf(" %s %s%s", driver.Menu()[i].menuPath.c_str(), YesNo(driver.MenuStatus(static_cast<int32_t>(i))),
                    i + 1 < driver.Menu().size() ? "," : "\n");
}

// Prints only the menu; no document is created, so no command is invoked.
int Menu(const std::string& pluginPath) {
    tessaro::PluginDriver driver;
    if (!LoadAndStart(driver, pluginPath)) return kExitCannotLoad;
    std::printf("Plug-in %s: %zu menu commands\n", pluginPath.c_str(), driver.Menu().size());
    PrintMenu(driver);
    return 0;
}

// Picks a menu command on a selection and shows what the user would see.
void PickOnSelection(tessaro::PluginDriver& driver, int step, const char* selection, int16_t firstSlot,
                     int16_t lastSlot, int16_t firstMeasure, int16_t lastMeasure) {
    // Works on whichever document is current; Demo creates it just before, and the selection is
    // replaced each time.
    tessaro::Document& doc = *Host().Current();
    doc.Select(firstSlot, lastSlot, firstMeasure, lastMeasure);
    std::printf("\n%d. Select %s, measures %d-%d, and pick \"%s\"\n", step, selection, firstMeasure, lastMeasure,
                driver.Menu()[0].name.c_str());
    // Alerts are counted before the call, so only those raised by this invocation are printed,
    // even though the host keeps every earlier alert.
    const std::size_t alertsBefore = Host().alerts.size();
    // Always menu item 0: the demo shows the first command only, which is why Demo refuses an
    // empty menu before getting here.
    int32_t result = driver.Invoke(0);
    std::printf("   the plug-in returned %d\n", result);
    if (Host().alerts.size() == alertsBefore) std::printf("   no alert\n");
    for (std::size_t i = alertsBefore; i < Host().alerts.size(); ++i)
        std::printf("   alert \"%s\": %s\n", Host().alerts[i].title.c_str(), Host().alerts[i].text.c_str());
    PrintStatuses(driver);
}

// Order matters: the module is loaded and its menu printed before the score exists, and the
// empty-menu check comes before PickOnSelection indexes the first item.
int Demo(const std::string& pluginPath) {
    tessaro::PluginDriver driver;
    if (!LoadAndStart(driver, pluginPath)) return kExitCannotLoad;
    std::printf("Tessaro substitute host: loaded %s\n", pluginPath.c_str());
    std::printf("Start-up: version 0x%08X announced, plug-in answered 0x%08X; init returned %d, flags 0x%08X\n\n",
                tessaro::kHostVersion, driver.VersionAnswer(), driver.InitResult(), driver.InitFlags());
    std::printf("The plug-in's menu as the host receives it:\n");
    PrintMenu(driver);

    tessaro::Document& doc = Host().NewDocument("String Trio (demo)");
    for (const char* staff : {"Violin", "Viola", "Cello"}) doc.AddStaff(staff);
    doc.AddMeasures(4, 4096);
    std::printf("\nDemo score \"%s\": staves Violin (slot 1), Viola (slot 2), Cello (slot 3); four 4/4 measures.\n",
                doc.path.c_str());

    if (driver.Menu().empty()) {
        std::fprintf(stderr, "tessaro: the plug-in offers no menu commands\n");
        return kExitFailure;
    }
    // The first selection covers one staff slot and the second two slots, so the run shows how the
    // first command answers each kind of selection, with the menu statuses printed after each.
    PickOnSelection(driver, 1, "the Violin staff", 1, 1, 1, 3);
    PickOnSelection(driver, 2, "Violin and Viola (two staves)", 1, 2, 1, 2);
    return 0;
}

// The checks run in order: the profile name, then each --check name, then the --in-process rule;
// any failure returns before a single check runs.
int Validate(const tessaro::ValidationOptions& options) {
    std::vector<const tessaro::ValidationCheck*> checks;
    if (!tessaro::ChecksForProfile(options.profile, checks)) {
        std::fprintf(stderr, "tessaro: no profile named %s\n", options.profile.c_str());
        return kExitCannotLoad;
    }
    for (const std::string& name : options.only)
        if (tessaro::FindValidationCheck(name) == nullptr) {
            std::fprintf(stderr, "tessaro: no check named %s\n", name.c_str());
            return kExitCannotLoad;
        }
    // An in-process run needs exactly one named check, so a run with zero or several --check names
    // is refused.
    if (options.inProcess && options.only.size() != 1) {
        // A module loaded a second time into one process may keep its statics.
        std::fprintf(stderr, "tessaro: --in-process runs exactly one check; name it with --check\n");
        return kExitCannotLoad;
    }
#if defined(_WIN32)
    // A crashing plug-in ends this process quietly instead of opening a dialog.
    if (options.inProcess) SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#endif
    // The banner is printed only for the out-of-process run, where each check gets its own host
    // process.
    if (!options.inProcess)
        std::printf("Validating %s%s%s: each check in a fresh host process, timeout %d s\n", options.pluginPath.c_str(),
                    options.profile.empty() ? "" : " with profile ", options.profile.c_str(), options.timeoutSeconds);
    // Buffered output is written before the validation starts, so the banner comes before anything
    // the run prints.
    std::fflush(stdout);
    // Any non-zero result from the run becomes status 1; the run's own count is not passed on.
    return tessaro::RunValidation(options, stdout) == 0 ? 0 : kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"tessaro: the substitute Tessaro host. Loads a plug-in module and drives it as Tessaro does."};
    app.require_subcommand(1);
    // The default module path is read once and shown as the default of every --plugin option.
    const std::string defaultPlugin = tessaro::DefaultPluginPath();

    // The menu, demo, validate and scenarios subcommands all write their --plugin into this one
    // string; only one subcommand is parsed, so it holds that subcommand's value.
    std::string pluginPath = defaultPlugin;
    auto addPluginOption = [&](CLI::App* command) {
        command->add_option("--plugin", pluginPath, "The plug-in module to load")->capture_default_str();
    };

    CLI::App* menu = app.add_subcommand("menu", "Show the plug-in's menu as the host receives it");
    addPluginOption(menu);

    CLI::App* demo = app.add_subcommand("demo", "Show the menu, then SET SOURCE on a demo score: one staff, two staves");
    addPluginOption(demo);

    // Filled by the validate options; the plug-in path is copied in only just before validation
    // runs.
    tessaro::ValidationOptions options;
    bool list = false;
    CLI::App* validate = app.add_subcommand("validate", "Run named checks of the plug-in; non-zero exit on failure");
    addPluginOption(validate);
    // CLI::PositiveNumber rejects zero and negative timeouts at parse time.
    validate->add_option("--timeout", options.timeoutSeconds, "Seconds each check may take")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    validate->add_option("--check", options.only, "Run only the named check (repeatable)");
    validate->add_option("--profile", options.profile, "Also run the named profile's checks (see --list)");
    validate->add_option("--junit", options.junitPath, "Write a JUnit report of the run to this file");
    validate->add_flag("--in-process", options.inProcess, "Run the one named check in this process");
    validate->add_flag("--list", list, "List the checks and exit");

    std::vector<std::string> scenarioFiles;
    CLI::App* scenarios = app.add_subcommand("scenarios", "Run scenario files against the plug-in; non-zero exit on failure");
    addPluginOption(scenarios);
    // At least one file is needed, and each must exist when the options are parsed.
    scenarios->add_option("files", scenarioFiles, "Scenario files")->required()->check(CLI::ExistingFile);

#if defined(TESSARO_WITH_SCORES)
    tessaro::cli::RunOptions run;
    CLI::App* runCommand = app.add_subcommand(
        "run", "Run the plug-in's menu commands on a MusicXML score, each on a selection, and write the score");
    // run has its own required --plugin and ignores the shared plug-in path and its default.
    runCommand->add_option("--plugin", run.plugin, "The plug-in module to load")->required();
    // With extra arguments disallowed, each --command and --select takes one value, so repeated
    // options form two lists that pair up by position.
    runCommand->add_option("--command", run.commands, "A menu command, by index or the end of its menu text (repeatable)")
        ->allow_extra_args(false)
        ->required();
    runCommand->add_option("--select", run.selections,
                           "The selection of the command in the same place: SLOTS:MEASURES, e.g. 2:1-4 (repeatable)")
        ->allow_extra_args(false)
        ->required();
    runCommand->add_option("input", run.input, "The MusicXML score (.musicxml, .xml or .mxl)")->required();
    runCommand->add_option("-o,--output", run.output, "Where to write the score (default: INPUT.MODULE.EXT)");
#endif

    // On a parse error, --help or a missing subcommand, the macro prints and returns the library's
    // exit code from main.
    CLI11_PARSE(app, argc, argv);

#if defined(TESSARO_WITH_SCORES)
    // Checked first; run returns its own statuses, 0, 1 or 2.
    if (runCommand->parsed()) return tessaro::cli::RunPluginOnScore(run);
#endif

    // The scenario runner's non-zero result becomes status 1.
    if (scenarios->parsed())
        return tessaro::RunScenarioFiles(scenarioFiles, pluginPath, std::cout) == 0 ? 0 : kExitFailure;
    if (menu->parsed()) return Menu(pluginPath);
    if (demo->parsed()) return Demo(pluginPath);
    // --list belongs only to validate: it prints the generic checks, then each profile with its
    // checks, and returns without loading any module.
    if (list) {
        for (const tessaro::ValidationCheck& check : tessaro::GenericChecks()) std::printf("%s\n", check.name);
        for (const tessaro::ValidationProfile& profile : tessaro::ValidationProfiles()) {
            std::printf("profile %s: %s\n", profile.name, profile.description);
            for (const tessaro::ValidationCheck& check : *profile.checks) std::printf("  %s\n", check.name);
        }
        return 0;
    }
    // Validate is reached only when no other subcommand was parsed; as exactly one is required,
    // that one is validate.
    options.pluginPath = pluginPath;
    return Validate(options);
}
