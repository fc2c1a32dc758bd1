// Scenario files: end-to-end runs of the plug-in through the substitute
// host, written in the score text form (tessaro/model/score_text.h).
//
//     scenario MERGE gives the union
//       measures 1
//       staves 2
//       staff 1 layer 0: q C4 E4
//       staff 2 layer 0: q E4 G4
//       select 1 1 1 1            first slot, last slot, first measure, last measure
//       invoke SET SOURCE
//       select 2 2 1 1:512         a measure may carry a position: measure:pos
//       invoke MERGE               a menu name, what follows its " - ", or an index
//       expect result 1
//       expect no alert            or: expect alert "TITLE" "TEXT"
//       expect saves 1             TX_SaveTGF calls of the last invoke
//       expect staff 2 layer 0: q C4 E4 G4
//     end
//
// Further steps: "hide layer L" (the host stops showing layer index L),
// "refuse saves staff N" (TX_SaveTGF refuses that staff's frames). Each
// scenario starts with a fresh host; the plug-in is loaded once per run.
// A scenario fails at its first unmet expectation, and also when frames
// were left unfreed or the plug-in named frames the host never handed out.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tessaro {

// Runs every scenario of every file with the plug-in beside this host.
// Prints one PASS/FAIL line per scenario and a final "N passed, M failed";
// returns 0 when all passed.
int RunScenarioFiles(const std::vector<std::string>& files, std::ostream& out);

// As above with a given plug-in module.
int RunScenarioFiles(const std::vector<std::string>& files, const std::string& pluginPath, std::ostream& out);

}  // namespace tessaro
