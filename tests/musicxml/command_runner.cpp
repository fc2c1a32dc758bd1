/*
 * Runs build programs as child processes with posix_spawn: standard input comes from /dev/null,
 * standard output and error go to files beside the working folder, and the parent polls for exit
 * until a deadline, then reads both files back into a CommandResult. RunCommandLine routes one
 * command line through /bin/sh, which splits the words and then execs the program, so the status
 * seen is the program's own. ScratchDirectory and Slurp are the folder and file helpers the tests
 * share.
 */
#include "command_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace musicxml_test {

// The pid and test name keep folders of parallel processes and of different tests apart; a
// leftover from an earlier run is removed first.
fs::path ScratchDirectory(const std::string& prefix) {
    const fs::path dir = fs::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" +
                                                      testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

CommandResult RunCommand(const fs::path& dir, const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, std::chrono::seconds timeout) {
    // Output goes to files beside `dir`, never into it: tests compare its listing.
    const std::string stem = (dir.parent_path() / (dir.filename().string() + ".run-" + std::to_string(::getpid()))).string();
    const std::string outFile = stem + ".out", errFile = stem + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A glibc extension (the _np suffix): the child starts in `dir` while this process keeps its
    // own working folder.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    CommandResult result;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // WNOHANG returns 0 while the child runs, so the loop polls every 5 ms and, past the
        // deadline, kills and reaps it.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A killed or crashed child is not WIFEXITED and reports -1, as does a failed spawn, whose
        // status stays at its default.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    result.out = Slurp(outFile);
    result.err = Slurp(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return result;
}

CommandResult RunCommandLine(const fs::path& dir, const std::string& program, const std::string& args,
                             const std::vector<std::string>& environment) {
    // Only the program is single-quoted; `args` goes unquoted so the shell splits and unquotes it
    // as typed, under RunCommand's default timeout.
    return RunCommand(dir, "/bin/sh", {"-c", "exec '" + program + "' " + args}, environment);
}

}  // namespace musicxml_test
