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

// All checks, in the order the host meets the behaviour they cover.
const std::vector<ValidationCheck>& ValidationChecks();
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
    // Checks to run; empty means all.
    std::vector<std::string> only;
    // Run in this process instead of one child process per check (one
    // check only: a module loaded twice in a process keeps its statics).
    bool inProcess = false;
};

// Prints one line per check and the summary line "N passed, M failed" to
// `out`; returns the number of failed checks.
int RunValidation(const ValidationOptions& options, std::FILE* out);

}  // namespace tessaro
