/*
 * Runs validation checks against a plug-in module. The generic checks come first, then the checks
 * of a named profile, and the list can be narrowed to chosen names. Each check runs either in this
 * process or in a child copy of this executable that is given one check with --in-process. The
 * "PASS|FAIL name: reason" line is written by FormatCheckLine, and ParseChildLine reads it back
 * from the child's output. RunChild captures the child's stdout and stderr through a pipe under a
 * deadline and sorts the ending into exited, crashed or timed out. RunValidation prints one line
 * per check and the totals, and can also write a JUnit report.
 */
#include "tessaro/driver/validation.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>

#include "tessaro/driver/check_support.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// Handed to posix_spawn so the child gets this process's environment.
extern char** environ;
#endif

namespace tessaro {

namespace {

// Both words are shared by FormatCheckLine and ParseChildLine. ParseChildLine compares its loop
// pointer against kPassWord, which works because it iterates over these exact pointers.
constexpr const char* kPassWord = "PASS";
constexpr const char* kFailWord = "FAIL";

// Finds the check's line in a child's output.
bool ParseChildLine(const std::string& output, const char* name, CheckResult& result) {
    // PASS is looked for before FAIL, so a line of each kind for the same check reads as passed.
    for (const char* word : {kPassWord, kFailWord}) {
        std::string prefix = std::string(word) + " " + name + ": ";
        // Takes the last occurrence, then steps back until it finds one at the start of the output
        // or right after a newline. With "x PASS c: a\nPASS c: b", the match inside the first line
        // is skipped in favour of the second line.
        std::size_t at = output.rfind(prefix);
        while (at != std::string::npos && at != 0 && output[at - 1] != '\n') at = output.rfind(prefix, at - 1);
        if (at == std::string::npos) continue;
        std::size_t start = at + prefix.size();
        std::size_t end = output.find('\n', start);
        result.passed = word == kPassWord;
        result.reason = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A '\r' before the newline is dropped, so a reason ending "ok\r\n" comes back as "ok".
        if (!result.reason.empty() && result.reason.back() == '\r') result.reason.pop_back();
        return true;
    }
    return false;
}

// Trailing line breaks are stripped first, so "a\nb\r\n" gives "b" and output with no newline
// gives itself.
std::string LastLine(const std::string& output) {
    std::string text = output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::size_t at = text.find_last_of('\n');
    return at == std::string::npos ? text : text.substr(at + 1);
}

// Running each check in a child process means a crash or hang inside the plug-in costs only that
// check. The child gets the same plug-in path and the single check name.
CheckResult RunCheckInChild(const ValidationCheck& check, const ValidationOptions& options) {
    ChildOutcome child = RunChild(CurrentExecutable(),
                                  {"validate", "--plugin", options.pluginPath, "--in-process", "--check", check.name},
                                  options.timeoutSeconds);
    CheckResult result;
    switch (child.kind) {
        case ChildOutcome::NotStarted:
            return {false, "could not start a host process: " + child.output};
        case ChildOutcome::TimedOut:
            return {false, "no answer within " + std::to_string(options.timeoutSeconds) + " s; host process killed" +
                               (child.output.empty() ? "" : ": " + LastLine(child.output))};
        case ChildOutcome::Crashed:
            return {false, "host process crashed (" + Hex(static_cast<uint32_t>(child.status)) + ")" +
                               (child.output.empty() ? "" : ": " + LastLine(child.output))};
        case ChildOutcome::Exited:
            // A child that exits normally still fails unless its output holds a verdict line for
            // this exact check.
            if (ParseChildLine(child.output, check.name, result)) return result;
            return {false, "host process ended with code " + std::to_string(child.status) + " without a verdict" +
                               (child.output.empty() ? "" : ": " + LastLine(child.output))};
    }
    // Reached only when kind holds none of the four handled values.
    return {false, "unknown outcome"};
}

}  // namespace

// Each profile points at its own static check list, and the list outlives every caller.
const std::vector<ValidationProfile>& ValidationProfiles() {
    static const std::vector<ValidationProfile> profiles{
        {"tonecross", "the Orvel Tonecross plug-in's own menu, byte for byte, and its SET SOURCE rules",
         &TonecrossChecks()},
    };
    return profiles;
}

// The generic checks are always included. An empty profile stops there with true. An unknown
// profile leaves just the generic checks and returns false. The stored pointers point into static
// vectors.
bool ChecksForProfile(const std::string& profile, std::vector<const ValidationCheck*>& checks) {
    checks.clear();
    for (const ValidationCheck& check : GenericChecks()) checks.push_back(&check);
    if (profile.empty()) return true;
    for (const ValidationProfile& candidate : ValidationProfiles())
        if (profile == candidate.name) {
            for (const ValidationCheck& check : *candidate.checks) checks.push_back(&check);
            return true;
        }
    return false;
}

// The generic checks are searched before the profiles, so when a name appears in several lists the
// first match wins. An unknown name gives nullptr.
const ValidationCheck* FindValidationCheck(const std::string& name) {
    for (const ValidationCheck& check : GenericChecks())
        if (name == check.name) return &check;
    for (const ValidationProfile& profile : ValidationProfiles())
        for (const ValidationCheck& check : *profile.checks)
            if (name == check.name) return &check;
    return nullptr;
}

std::string FormatCheckLine(const char* name, const CheckResult& result) {
    return std::string(result.passed ? kPassWord : kFailWord) + " " + name + ": " + result.reason;
}

namespace {

// Attribute values are always written in double quotes, so only '"' needs escaping among the quote
// marks. For example, "a<b\r" becomes "a&lt;b?".
std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // Control characters have no place in XML 1.0 text.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') out += '?';
                else out += c;
        }
    }
    return out;
}

// One finished check with its wall-clock duration, as the JUnit report needs it.
struct RecordedCheck {
    const ValidationCheck* check;
    CheckResult result;
    double seconds;
};

// A JUnit report of the run, written to a temporary file and renamed so the
// report is whole or absent.
bool WriteJUnit(const std::string& path, const ValidationOptions& options, const std::vector<RecordedCheck>& run) {
    int failures = 0;
    double total = 0;
    for (const RecordedCheck& recorded : run) {
        failures += recorded.result.passed ? 0 : 1;
        total += recorded.seconds;
    }
    // Writing to path plus ".partial" and renaming only after a clean flush and close leaves
    // either the old report or the whole new one.
    const std::string temporary = path + ".partial";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return false;
    std::fprintf(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    std::fprintf(file, "<testsuites tests=\"%zu\" failures=\"%d\" time=\"%.3f\">\n", run.size(), failures, total);
    std::fprintf(file, "  <testsuite name=\"tessaro validate %s\" tests=\"%zu\" failures=\"%d\" errors=\"0\" time=\"%.3f\">\n",
                 XmlEscaped(options.pluginPath).c_str(), run.size(), failures, total);
    for (const RecordedCheck& recorded : run) {
        std::fprintf(file, "    <testcase classname=\"tessaro.validate\" name=\"%s\" time=\"%.3f\"",
                     XmlEscaped(recorded.check->name).c_str(), recorded.seconds);
        // A passed check keeps its reason as system-out, while a failed one puts it in the failure
        // message attribute.
        if (recorded.result.passed) {
            std::fprintf(file, ">\n      <system-out>%s</system-out>\n    </testcase>\n",
                         XmlEscaped(recorded.result.reason).c_str());
        } else {
            std::fprintf(file, ">\n      <failure message=\"%s\"/>\n    </testcase>\n",
                         XmlEscaped(recorded.result.reason).c_str());
        }
    }
    std::fprintf(file, "  </testsuite>\n</testsuites>\n");
    // fflush pushes out buffered text and ferror catches any earlier write failure, since the
    // fprintf results are not checked one by one.
    const bool written = std::fflush(file) == 0 && !std::ferror(file);
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::remove(temporary.c_str());
        return false;
    }
    std::remove(path.c_str());  // Windows does not rename over an existing file
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

// Returns the number of failed checks, or that number plus one when the JUnit report could not be
// written.
int RunValidation(const ValidationOptions& options, std::FILE* out) {
    std::vector<const ValidationCheck*> checks;
    ChecksForProfile(options.profile, checks);
    std::vector<const ValidationCheck*> selected;
    // With no names given, every check of the profile runs. Otherwise the profile's checks keep
    // their own order, names outside the profile follow in the order given, and names that match
    // no check are skipped.
    for (const ValidationCheck* check : checks)
        if (options.only.empty() || std::find(options.only.begin(), options.only.end(), check->name) != options.only.end())
            selected.push_back(check);
    // A check named on its own runs even when its profile was not asked for.
    for (const std::string& name : options.only)
        if (std::none_of(selected.begin(), selected.end(), [&](const ValidationCheck* c) { return name == c->name; }))
            if (const ValidationCheck* check = FindValidationCheck(name)) selected.push_back(check);

    std::vector<RecordedCheck> run;
    int passed = 0, failed = 0;
    for (const ValidationCheck* check : selected) {
        const auto started = std::chrono::steady_clock::now();
        // In-process runs call the check directly. Otherwise each check gets its own child process
        // and timeout.
        CheckResult result = options.inProcess ? check->run(options.pluginPath) : RunCheckInChild(*check, options);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        run.push_back({check, result, took.count()});
        (result.passed ? passed : failed)++;
        std::fprintf(out, "%s\n", FormatCheckLine(check->name, result).c_str());
        // Flushing each line means a verdict already printed stays visible to a parent reading the
        // pipe, even if a later check brings this process down.
        std::fflush(out);
    }
    std::fprintf(out, "%d passed, %d failed\n", passed, failed);
    std::fflush(out);
    // Write errors go to stderr so the PASS/FAIL lines on out stay uninterrupted.
    if (!options.junitPath.empty() && !WriteJUnit(options.junitPath, options, run)) {
        std::fprintf(stderr, "tessaro: cannot write the JUnit report %s\n", options.junitPath.c_str());
        return failed + 1;
    }
    return failed;
}

// ---------------------------------------------------------------------------
// Child processes.

#if defined(_WIN32)

std::string CurrentExecutable() {
    // Builds the string from the returned length. On failure the length is 0 and the result is
    // empty.
    char buffer[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return std::string(buffer, n);
}

namespace {
// One argument quoted for the Windows command line parser.
std::string Quote(const std::string& argument) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}
}  // namespace

// The child's stdout and stderr share one pipe, so the captured output keeps their interleaving as
// written.
ChildOutcome RunChild(const std::string& executable, const std::vector<std::string>& arguments, int timeoutSeconds) {
    ChildOutcome outcome;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        outcome.output = "CreatePipe failed";
        return outcome;
    }
    // Only the write end is made inheritable for the child.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    std::string commandLine = Quote(executable);
    for (const std::string& argument : arguments) {
        commandLine += ' ';
        commandLine += Quote(argument);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    // bInheritHandles is TRUE so the child actually receives writeEnd as its standard handles.
    BOOL started = CreateProcessA(executable.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                  &startup, &process);
    // Closing the parent's copy right away leaves the child as the only writer.
    CloseHandle(writeEnd);
    if (!started) {
        outcome.output = "CreateProcess failed with error ";
        outcome.output += std::to_string(GetLastError());
        CloseHandle(readEnd);
        return outcome;
    }
    CloseHandle(process.hThread);

    // PeekNamedPipe reports how much is waiting, so ReadFile never blocks. That keeps the loop
    // free to check for exit and the deadline.
    auto drain = [&] {
        DWORD available = 0;
        while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            char buffer[4096];
            DWORD got = 0;
            if (!ReadFile(readEnd, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) break;
            outcome.output.append(buffer, got);
        }
    };
    // For example, a 30-second timeout puts the deadline 30000 ticks past now.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutSeconds) * 1000;
    for (;;) {
        drain();
        // Draining before each 20 ms wait keeps a talkative child from stalling on a full pipe.
        // The second drain picks up whatever it wrote just before exiting.
        if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) {
            drain();
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            outcome.status = static_cast<int>(code);
            // Exception codes (0xC0000005 and the like) are how a crashed process ends.
            outcome.kind = (code & 0xC0000000u) == 0xC0000000u ? ChildOutcome::Crashed : ChildOutcome::Exited;
            break;
        }
        if (GetTickCount64() > deadline) {
            // The killed process is waited on before its handle is closed. Output read up to that
            // point is kept for the message.
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, INFINITE);
            outcome.kind = ChildOutcome::TimedOut;
            break;
        }
    }
    CloseHandle(process.hProcess);
    CloseHandle(readEnd);
    return outcome;
}

#else

std::string CurrentExecutable() {
    char buffer[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length. Failure
    // gives an empty string.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

ChildOutcome RunChild(const std::string& executable, const std::vector<std::string>& arguments, int timeoutSeconds) {
    ChildOutcome outcome;
    int pipeEnds[2];
    // O_CLOEXEC keeps both original pipe ends out of the child. The dup2 copies onto stdout and
    // stderr do not carry that flag, so they stay open across the exec.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        outcome.output = "pipe failed";
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);

    // argv points into argvStrings, which stays alive until posix_spawn returns.
    std::vector<std::string> argvStrings{executable};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    int error = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Once the parent's write end is closed, read returns 0 when the child's copies close, which
    // is how the loop sees the end of output.
    close(pipeEnds[1]);
    if (error != 0) {
        close(pipeEnds[0]);
        outcome.output = std::string("posix_spawn failed: ") + std::strerror(error);
        return outcome;
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    bool open = true, timedOut = false;
    int status = 0;
    for (;;) {
        if (open) {
            pollfd poller{pipeEnds[0], POLLIN, 0};
            if (poll(&poller, 1, 20) > 0) {
                char buffer[4096];
                // A read of 0 or an error marks the pipe closed. After that the loop sleeps
                // instead of polling.
                ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
                if (got > 0) outcome.output.append(buffer, static_cast<std::size_t>(got));
                else open = false;
            }
        } else {
            usleep(20000);
        }
        // The child is reaped only after the pipe has closed, so all output it wrote has been read
        // by then.
        if (!open && waitpid(pid, &status, WNOHANG) == pid) break;
        if (Clock::now() > deadline) {
            // SIGKILL cannot be caught, and the blocking waitpid reaps the child so no zombie is
            // left behind.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            timedOut = true;
            break;
        }
    }
    close(pipeEnds[0]);
    if (timedOut) {
        outcome.kind = ChildOutcome::TimedOut;
    } else if (WIFSIGNALED(status)) {
        outcome.kind = ChildOutcome::Crashed;
        outcome.status = WTERMSIG(status);
    } else {
        outcome.kind = ChildOutcome::Exited;
        outcome.status = WEXITSTATUS(status);
    }
    return outcome;
}

#endif

}  // namespace tessaro
