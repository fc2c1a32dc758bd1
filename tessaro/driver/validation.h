// Plug-in validation: named checks that load a plug-in module into the
// substitute host and drive it as the Tessaro host does, each reporting
// PASS or FAIL with a reason.
//
// Every check starts from a freshly loaded module and a fresh host state, so
// the suite normally runs each check in a child process of the host
// executable (crashes and hangs then fail one check instead of the run).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tessaro {

struct CheckResult {
    bool passed = false;
    std::string reason;
};

struct ValidationCheck {
    const char* name;
    // Loads the plug-in at the path into this process and runs the check.
    CheckResult (*run)(const std::string& pluginPath);
};

// The checks every plug-in must pass, in the order the host meets the
// behaviour they cover (generic_checks.cpp).
const std::vector<ValidationCheck>& GenericChecks();
// The checks of the tonecross plug-in's own behaviour (tonecross_profile.cpp).
const std::vector<ValidationCheck>& TonecrossChecks();

// A named set of checks for one plug-in, run after the generic ones.
struct ValidationProfile {
    const char* name;
    const char* description;
    const std::vector<ValidationCheck>* checks;
};
const std::vector<ValidationProfile>& ValidationProfiles();

// The generic checks, then those of `profile` (none for ""). False when
// there is no such profile.
bool ChecksForProfile(const std::string& profile, std::vector<const ValidationCheck*>& checks);
// A generic or profile check by name; null when there is none.
const ValidationCheck* FindValidationCheck(const std::string& name);

// How a child process ended.
struct ChildOutcome {
    enum Kind { Exited, Crashed, TimedOut, NotStarted } kind = NotStarted;
    int status = 0;      // exit code, or the signal / exception code of a crash
    std::string output;  // standard output and standard error, interleaved
};

// Runs `executable` with `arguments`, capturing its output, and kills it
// when it outlives `timeoutSeconds`.
ChildOutcome RunChild(const std::string& executable, const std::vector<std::string>& arguments,
                      int timeoutSeconds);

// The path of the running executable.
std::string CurrentExecutable();

// One check's line: "PASS name: reason" or "FAIL name: reason".
std::string FormatCheckLine(const char* name, const CheckResult& result);

struct ValidationOptions {
    std::string pluginPath;
    int timeoutSeconds = 60;
    // Profile whose checks follow the generic ones; empty for none.
    std::string profile;
    // Checks to run; empty means all of the generic and the profile's.
    std::vector<std::string> only;
    // Where to write a JUnit report of the run; empty for none.
    std::string junitPath;
    // Run in this process instead of one child process per check (one
    // check only: a module loaded twice in a process keeps its statics).
    bool inProcess = false;
};

// Prints one line per check and the summary line "N passed, M failed" to
// `out`, and writes the JUnit report when asked; returns the number of failed
// checks (one more when the report cannot be written).
int RunValidation(const ValidationOptions& options, std::FILE* out);

}  // namespace tessaro
