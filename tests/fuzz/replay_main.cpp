// fuzz_replay TARGET PATH...: runs every input file given (or found in a
// folder given) through the fuzzing entry point TARGET, as the libFuzzer
// target would, in an ordinary build. Exits 0 when each input is handled;
// a fault aborts.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/entries.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: fuzz_replay TARGET FILE_OR_FOLDER...\n");
        return 2;
    }
    const tonecross_fuzz::EntryFunction entry = tonecross_fuzz::FindEntry(argv[1]);
    if (!entry) {
        std::fprintf(stderr, "fuzz_replay: no target %s (score_xml, score_archive, selection, score_text)\n", argv[1]);
        return 2;
    }
    std::vector<fs::path> inputs;
    for (int i = 2; i < argc; ++i) {
        std::error_code ec;
        if (fs::is_directory(argv[i], ec)) {
            for (const auto& e : fs::directory_iterator(argv[i]))
                if (e.is_regular_file()) inputs.push_back(e.path());
        } else {
            inputs.emplace_back(argv[i]);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "fuzz_replay: cannot read %s\n", input.c_str());
            return 2;
        }
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::printf("%s %s\n", argv[1], input.c_str());
        std::fflush(stdout);
        entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    return 0;
}
