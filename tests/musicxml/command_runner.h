// Running a program of the build as a user would, for the end-to-end tests
// of the commands, in a folder of the test's own, and reading back what it
// left.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace musicxml_test {

struct CommandResult {
    int status = -1;  // exit status; -1 when it could not start, was killed or crashed
    std::string out;
    std::string err;
};

// Runs `program` with `args` in `dir`, standard input empty, with
// `environment` ("NAME=value") added to this process's; killed after
// `timeout`, so that a hang fails the test instead of stalling the suite.
CommandResult RunCommand(const std::filesystem::path& dir, const std::string& program,
                         const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
                         std::chrono::seconds timeout = std::chrono::seconds(120));

// The same with one command line, split into words by the shell (for
// arguments quoted as a user types them).
CommandResult RunCommandLine(const std::filesystem::path& dir, const std::string& program, const std::string& args,
                             const std::vector<std::string>& environment = {});

// An empty folder for the running test alone (named by `prefix`, this
// process and the test), made afresh; the test removes it when done.
std::filesystem::path ScratchDirectory(const std::string& prefix);

// A file's bytes; empty when it cannot be read.
std::string Slurp(const std::filesystem::path& path);

}  // namespace musicxml_test
