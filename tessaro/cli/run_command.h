// `tessaro run`: any plug-in's menu commands on a MusicXML score, each on a
// selection, through the session steps every front end shares (reading the
// score into the host, invoking as the host does, writing the changed notes
// back). Native builds only, as MusicXML scores are.
#pragma once

#include <string>
#include <vector>

namespace tessaro::cli {

struct RunOptions {
    std::string plugin;
    // Menu commands by index or by the end of their menu text, run in order,
    // the i-th on the i-th selection.
    std::vector<std::string> commands;
    std::vector<std::string> selections;
    std::string input;
    std::string output;  // empty: INPUT with the module's name before its extension
};

// Exit status: 0 written; 1 the plug-in refused (an error alert; its title
// and text on stderr, nothing written); 2 bad usage, an unreadable or
// refused input, an unknown command or an output that cannot be written.
int RunPluginOnScore(const RunOptions& options);

}  // namespace tessaro::cli
