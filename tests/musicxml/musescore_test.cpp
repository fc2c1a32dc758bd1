// MuseScore 3 reads what tonecross writes: the result of an operation,
// converted back to MusicXML by MuseScore, holds the same pitches and
// durations, staff by staff, measure by measure, voice by voice, entry by
// entry. Runs where mscore3 is installed (Debian package musescore3).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One entry of a voice: pitch names such as "C#4", and its duration in quarter notes.
struct Entry {
    std::vector<std::string> pitches;  // sorted; empty for a rest
    double quarters = 0;
};

// Staff (parts in order, staves within a part, from 1), measure (from 1) and
// voice (the staff's voices in increasing numeric order, from 0).
using Place = std::tuple<int, int, int>;
using Music = std::map<Place, std::vector<Entry>>;

// A child's text with surrounding whitespace trimmed; empty when the child is missing.
std::string Text(pugi::xml_node n, const char* child) {
    std::string s = n.child(child).child_value();
    s.erase(0, s.find_first_not_of(" \t\r\n"));
    s.erase(s.find_last_not_of(" \t\r\n") + 1);
    return s;
}

std::string PitchName(pugi::xml_node note) {
    if (pugi::xml_node p = note.child("pitch")) {
        // The alter is rounded to whole steps and written as that many signs: step E, alter -1,
        // octave 4 gives "Eb4"; unpitched notes use their display step and octave, rests give "".
        long alter = std::lround(std::atof(Text(p, "alter").c_str()));
        std::string accidentals(static_cast<std::size_t>(std::labs(alter)), alter > 0 ? '#' : 'b');
        return Text(p, "step") + accidentals + Text(p, "octave");
    }
    if (pugi::xml_node u = note.child("unpitched")) return Text(u, "display-step") + Text(u, "display-octave");
    return {};
}

// What a partwise score sounds, read on its own terms (no host involved).
Music Read(const fs::path& file, std::string& error) {
    pugi::xml_document doc;
    if (!doc.load_file(file.c_str())) {
        error = file.string() + " does not parse";
        return {};
    }
    // Only score-partwise is read; any other root is reported as an error.
    pugi::xml_node root = doc.child("score-partwise");
    if (!root) {
        error = file.string() + " is not a partwise score";
        return {};
    }
    Music music;
    // Staves are numbered across the whole score, continuing from one part to the next.
    int firstStaff = 1;
    for (pugi::xml_node part : root.children("part")) {
        // (staff in part, voice name) -> entries by measure
        std::map<std::pair<int, std::string>, std::map<int, std::vector<Entry>>> byVoice;
        // divisions carries over between measures until an attributes element sets a new positive
        // value.
        double divisions = 1;
        int staves = 1, measureIndex = 0;
        for (pugi::xml_node measure : part.children("measure")) {
            ++measureIndex;
            // Reset at each measure, so a chord note never joins an entry of the previous measure.
            std::vector<Entry>* last = nullptr;
            for (pugi::xml_node c : measure.children()) {
                std::string name = c.name();
                if (name == "attributes") {
                    if (double d = std::atof(Text(c, "divisions").c_str()); d > 0) divisions = d;
                    staves = std::max(staves, std::atoi(Text(c, "staves").c_str()));
                } else if (name == "note" && !c.child("grace")) {
                    std::string pitch = PitchName(c);
                    // A chord note adds its pitch to the previous entry; with no previous entry
                    // (after a backup, forward or a new measure) it starts an entry of its own.
                    if (c.child("chord") && last && !last->empty()) {
                        last->back().pitches.push_back(pitch);
                        continue;
                    }
                    int staff = std::max(1, std::atoi(Text(c, "staff").c_str()));
                    std::string voice = Text(c, "voice").empty() ? "1" : Text(c, "voice");
                    last = &byVoice[{staff, voice}][measureIndex];
                    Entry e;
                    if (!pitch.empty()) e.pitches.push_back(pitch);
                    // Duration 6 with divisions 4 gives 1.5 quarters.
                    e.quarters = std::atof(Text(c, "duration").c_str()) / divisions;
                    last->push_back(e);
                } else if (name == "backup" || name == "forward") {
                    last = nullptr;
                }
            }
        }
        // Each staff's voice labels are sorted numerically and replaced by their rank, so labels
        // "1", "2", "5" become voices 0, 1, 2 and the two files compare voice by order, not by
        // label.
        std::map<int, std::vector<std::string>> voices;
        for (const auto& [key, measures] : byVoice) voices[key.first].push_back(key.second);
        for (auto& [staff, names] : voices)
            std::sort(names.begin(), names.end(),
                      [](const std::string& a, const std::string& b) { return std::atof(a.c_str()) < std::atof(b.c_str()); });
        for (auto& [key, measures] : byVoice) {
            const auto& names = voices[key.first];
            int voice = static_cast<int>(std::find(names.begin(), names.end(), key.second) - names.begin());
            for (auto& [m, entries] : measures) {
                for (Entry& e : entries) std::sort(e.pitches.begin(), e.pitches.end());
                music[{firstStaff + key.first - 1, m, voice}] = entries;
            }
        }
        // The next part begins after this part's largest declared staff count, at least 1.
        firstStaff += staves;
    }
    return music;
}

// "[C4 E4 1q] [r 0.5q] " for a chord of a quarter and an eighth rest.
std::string Describe(const std::vector<Entry>& entries) {
    std::ostringstream s;
    for (const Entry& e : entries) {
        s << "[";
        for (std::size_t i = 0; i < e.pitches.size(); ++i) s << (i ? " " : "") << e.pitches[i];
        s << (e.pitches.empty() ? "r" : "") << " " << e.quarters << "q] ";
    }
    return s.str();
}

// Equal sizes, equal sorted pitches, and durations within 1e-6 quarter of each other.
bool Same(const std::vector<Entry>& a, const std::vector<Entry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].pitches != b[i].pitches || std::fabs(a[i].quarters - b[i].quarters) > 1e-6) return false;
    return true;
}

// std::system's raw status decoded; -1 when the shell was killed by a signal.
int Shell(const std::string& command) {
    int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(MuseScore, ReadsTheOperationsResultsWithTheirPitchesAndDurations) {
    if (Shell("command -v mscore3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "MuseScore 3 (mscore3, Debian package musescore3) is not installed; nothing to compare with";
    fs::path dir = fs::temp_directory_path() / ("tonecross-musescore-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string sample = std::string(TONECROSS_SOURCE_DIR) + "/examples/tonecross-sample.musicxml";
    std::string error;
    const Music original = Read(sample, error);
    ASSERT_TRUE(error.empty()) << error;

    struct Case { const char* name; const char* args; } cases[] = {
        {"merge", "merge --source 1:1-4 --dest 2:1-4"},             // chords grow, a rest becomes a note
        {"unisons", "unisons --source 1:1-4 --dest 2:1-4"},         // chords shrink, one becomes a rest
        {"differences", "differences --source 1:1-4 --dest 2-3:1-4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        fs::path ours = dir / (std::string(c.name) + ".musicxml");
        fs::path back = dir / (std::string(c.name) + ".musescore.musicxml");
        ASSERT_EQ(Shell("'" + std::string(TONECROSS_EXE) + "' " + c.args + " '" + sample + "' -o '" + ours.string() +
                        "' >/dev/null"),
                  0);
        // The offscreen Qt platform needs no display, timeout stops a hanging mscore3 after 120
        // seconds, and its output goes to a log in `dir`.
        int status = Shell("cd '" + dir.string() + "' && QT_QPA_PLATFORM=offscreen timeout 120 mscore3 -o '" +
                           back.string() + "' '" + ours.string() + "' >'" + c.name + ".log' 2>&1");
        ASSERT_EQ(status, 0) << "mscore3 failed; its log is in " << dir;
        ASSERT_TRUE(fs::exists(back)) << "mscore3 wrote nothing; its log is in " << dir;

        Music mine = Read(ours, error), theirs = Read(back, error);
        ASSERT_TRUE(error.empty()) << error;
        EXPECT_NE(mine.size(), 0u);
        // If the result matched the sample place for place, the comparison below would say nothing
        // about the operation.
        EXPECT_FALSE(std::equal(mine.begin(), mine.end(), original.begin(), original.end(),
                                [](const auto& a, const auto& b) { return a.first == b.first && Same(a.second, b.second); }))
            << "the operation changed nothing, so the comparison proves little";
        for (const auto& [place, entries] : mine) {
            auto [staff, measure, voice] = place;
            auto it = theirs.find(place);
            ASSERT_NE(it, theirs.end()) << "MuseScore lost staff " << staff << " measure " << measure << " voice " << voice;
            EXPECT_TRUE(Same(entries, it->second))
                << "staff " << staff << " measure " << measure << " voice " << voice << "\n  tonecross: "
                << Describe(entries) << "\n  MuseScore: " << Describe(it->second);
        }
        // Every place tonecross wrote is found in MuseScore's file; equal sizes mean MuseScore
        // added none either.
        EXPECT_EQ(mine.size(), theirs.size());
    }
    // On failure the folder and its logs are kept for inspection.
    if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
