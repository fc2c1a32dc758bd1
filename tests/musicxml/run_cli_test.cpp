// `tessaro run` end to end: any plug-in's commands on a score through the
// shared session steps; refusals and bad usage write nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "command_runner.h"

namespace fs = std::filesystem;
using namespace musicxml_test;

namespace {

using Result = CommandResult;

// Each test gets a fresh scratch directory holding only a copy of the sample score, so a listing
// of exactly that one file proves a run wrote nothing; TearDown removes the directory with
// whatever a run left in it.
class TessaroRun : public testing::Test {
protected:
    void SetUp() override {
        dir = ScratchDirectory("tessaro-run");
        fs::copy_file(std::string(TONECROSS_SOURCE_DIR) + "/examples/tonecross-sample.musicxml", dir / "sample.musicxml");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs a program with its arguments inside the scratch directory, so relative score and output
    // names resolve there.
    Result Run(const std::string& program, const std::string& args) { return RunCommandLine(dir, program, args); }
    // Prefixes every call with the plug-in named at build time, quoted like the other arguments
    // that hold spaces; a test that wants another module calls Run directly.
    Result Tessaro(const std::string& args) { return Run(TESSARO_EXE, "run --plugin '" + std::string(PLUGIN) + "' " + args); }

    fs::path dir;
};

TEST_F(TessaroRun, CommandsInTurnWriteWhatTonecrossWrites) {
    const std::string original = Slurp(dir / "sample.musicxml");
    // Each --command is followed by its own --select: SET SOURCE by name on slot 1, then command 2
    // by number on slot 2.
    Result r = Tessaro("--command 'SET SOURCE' --select 1:1-4 --command 2 --select 2:1-4 sample.musicxml");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Orvel Tonecross - MERGE on 2:1-4: returned 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("5 entries changed, written to sample.tonecross.musicxml"), std::string::npos) << r.out;
    // Runs the standalone tool's merge on the same regions; the two outputs must match byte for
    // byte, and the input must be left as it was.
    ASSERT_EQ(Run(TONECROSS_EXE, "merge sample.musicxml --source 1:1-4 --dest 2:1-4 -o merged.musicxml").status, 0);
    EXPECT_EQ(Slurp(dir / "sample.tonecross.musicxml"), Slurp(dir / "merged.musicxml"));
    EXPECT_EQ(Slurp(dir / "sample.musicxml"), original);
}

TEST_F(TessaroRun, RefusalsAndBadUsageWriteNothing) {
    // A status of 1 marks the plug-in's own refusal and 2 a usage or file problem; message is a
    // piece of text expected somewhere in standard error.
    struct Case {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"--command 'SET SOURCE' --select 1-2:1 sample.musicxml", 1,
         "alert \"Source Set Error\": Only one individual staff is allowed as the selected source region."},
        {"--command SHUFFLE --select 1:1 sample.musicxml", 2, "no command \"SHUFFLE\"; its commands:\n  0 \"Orvel Tonecross - SET SOURCE\""},
        {"--command 7 --select 1:1 sample.musicxml", 2, "no command \"7\""},
        {"--command 0 --select 1:1 --command 2 sample.musicxml", 2, "give each --command its --select"},
        {"--command 0 --select 1:9 sample.musicxml", 2, "--select 1:9: selection \"1:9\""},
        {"--command 0 --select 1:1 missing.musicxml", 2, "missing.musicxml"},
        {"--command 0 --select 1:1 sample.musicxml -o nowhere/out.musicxml", 2, "nowhere/out.musicxml"},
    };
    for (const Case& c : cases) {
        Result r = Tessaro(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().filename().string());
        // Only one entry is expected, so the unsorted listing needs no ordering; any output or
        // leftover temporary would fail here.
        EXPECT_EQ(files, std::vector<std::string>{"sample.musicxml"}) << c.args;
    }
    // Without the build's plug-in path, a module that cannot be loaded is also a usage failure
    // with status 2.
    Result missing = Run(TESSARO_EXE, "run --plugin nowhere.so --command 0 --select 1:1 sample.musicxml");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot load the plug-in module nowhere.so"), std::string::npos) << missing.err;
}

}  // namespace
