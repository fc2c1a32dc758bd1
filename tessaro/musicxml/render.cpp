/*
 * Draws before-and-after pictures of one region of a score by cutting each score text down to that
 * region and running MuseScore 3 on the excerpt without a display. RenderPair makes a private work
 * folder and passes each text through ExcerptForRegion and then Render. Render writes the excerpt
 * into the work folder, clears older pictures of the same name from the output folder, runs the
 * program with its output sent to a log, and collects the pictures it drew. ExcerptForRegion uses
 * AttributesInForce to carry the clefs, keys and times of the cut-away earlier measures into the
 * first kept one.
 */
#include "tessaro/musicxml/render.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <map>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <set>
#include <sstream>

// Declared so that the child's environment can be built from this process's own.
extern char** environ;

namespace tessaro::musicxml {

namespace fs = std::filesystem;

namespace {

// Returns the first executable named `name` found in the PATH folders, in their order, or an empty
// string; with no PATH set, /usr/bin and /bin are searched, and empty entries are skipped.
std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Keeps, of an element's children, the last of each kind of attribute in
// force, so an excerpt starts with the clefs, keys and times of its place.
struct AttributesInForce {
    // Parallel to `kinds`: kinds[i] names the element last[i] holds.
    std::vector<pugi::xml_node> last;  // one per kind (and number)
    std::vector<std::string> kinds;
    void Take(pugi::xml_node attributes) {
        for (pugi::xml_node c : attributes.children()) {
            if (c.type() != pugi::node_element) continue;
            // The kind is the element name plus its number attribute, so "clef#1" and "clef#2"
            // stay apart, and an element without a number becomes "clef#".
            std::string kind = std::string(c.name()) + "#" + c.attribute("number").value();
            auto it = std::find(kinds.begin(), kinds.end(), kind);
            if (it == kinds.end()) {
                kinds.push_back(kind);
                last.push_back(c);
            } else {
                // A later element of the same kind replaces the earlier one in its first-seen
                // slot.
                last[static_cast<std::size_t>(it - kinds.begin())] = c;
            }
        }
    }
    // A new <attributes> holding copies of them, in the element order the format requires.
    void WriteInto(pugi::xml_node measure) const {
        // Nothing taken means no empty <attributes> is added.
        if (last.empty()) return;
        static const char* const kOrder[] = {"footnote", "level", "divisions", "key", "time", "staves", "part-symbol",
                                             "instruments", "clef", "staff-details", "transpose", "for-part"};
        // Goes first in the measure, ahead of any attributes the measure has itself; taken
        // elements whose names are not in kOrder are left out.
        pugi::xml_node attributes = measure.prepend_child("attributes");
        for (const char* name : kOrder)
            for (pugi::xml_node n : last)
                if (std::strcmp(n.name(), name) == 0) attributes.append_copy(n);
    }
};

}  // namespace

std::string ExcerptForRegion(const std::string& xml, const std::vector<StaffInfo>& staves, const Region& region) {
    pugi::xml_document doc;
    // The declaration and doctype are parsed so that the saved excerpt keeps them.
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype))
        throw std::runtime_error("the score text does not parse");
    // A part is wanted when any of its staves lies within the region's slots, both ends included.
    std::set<std::string> wanted;
    for (const StaffInfo& s : staves)
        if (s.staff >= region.start.slot && s.staff <= region.end.slot) wanted.insert(s.partId);
    pugi::xml_node root = doc.document_element();
    // Measures are counted by position from 1, not by their number attribute: a region from 3 to 4
    // keeps indices 2 and 3.
    auto keepMeasure = [&](std::size_t index) {
        return static_cast<int>(index) + 1 >= region.start.measure && static_cast<int>(index) + 1 <= region.end.measure;
    };
    for (pugi::xml_node sp = root.child("part-list").child("score-part"); sp;) {
        // Read before the removal, since a removed node has no siblings left to follow.
        pugi::xml_node next = sp.next_sibling("score-part");
        if (!wanted.count(sp.attribute("id").value())) root.child("part-list").remove_child(sp);
        sp = next;
    }
    // Partwise scores nest measures in parts; anything else is handled as timewise, with parts
    // nested in measures.
    if (std::strcmp(root.name(), "score-partwise") == 0) {
        for (pugi::xml_node part = root.child("part"); part;) {
            pugi::xml_node nextPart = part.next_sibling("part");
            if (!wanted.count(part.attribute("id").value())) {
                root.remove_child(part);
            } else {
                AttributesInForce inForce;
                std::size_t index = 0;
                pugi::xml_node firstKept;
                for (pugi::xml_node m = part.child("measure"); m; ++index) {
                    pugi::xml_node nextMeasure = m.next_sibling("measure");
                    if (!keepMeasure(index)) {
                        // Only measures before the region feed the attributes in force; those
                        // after it are simply dropped.
                        if (static_cast<int>(index) + 1 < region.start.measure)
                            for (pugi::xml_node a : m.children("attributes")) inForce.Take(a);
                        part.remove_child(m);
                    } else if (!firstKept) {
                        firstKept = m;
                    }
                    m = nextMeasure;
                }
                // A part with no measure in the region gets no attributes.
                if (firstKept) inForce.WriteInto(firstKept);
            }
            part = nextPart;
        }
    } else {
        // Timewise, the attributes are gathered per part id and written into each part of the
        // first kept measure.
        std::map<std::string, AttributesInForce> inForce;
        std::size_t index = 0;
        bool first = true;
        for (pugi::xml_node m = root.child("measure"); m; ++index) {
            pugi::xml_node nextMeasure = m.next_sibling("measure");
            for (pugi::xml_node p = m.child("part"); p;) {
                pugi::xml_node nextPart = p.next_sibling("part");
                if (!wanted.count(p.attribute("id").value())) m.remove_child(p);
                else if (!keepMeasure(index))
                    for (pugi::xml_node a : p.children("attributes")) inForce[p.attribute("id").value()].Take(a);
                else if (first)
                    inForce[p.attribute("id").value()].WriteInto(p);
                p = nextPart;
            }
            // `first` turns false only once a kept measure has been passed, so exactly that
            // measure receives the attributes.
            if (!keepMeasure(index)) root.remove_child(m);
            else first = false;
            m = nextMeasure;
        }
    }
    std::ostringstream out;
    // Saved indented by two spaces.
    doc.save(out, "  ", pugi::format_default);
    return out.str();
}

std::unique_ptr<Renderer> Renderer::Find(std::string& why) {
    // mscore3 is tried before musescore3.
    for (const char* name : {"mscore3", "musescore3"}) {
        std::string program = FindOnPath(name);
        if (!program.empty()) return std::unique_ptr<Renderer>(new Renderer(program));
    }
    why = "MuseScore 3 is not installed (no mscore3 on the PATH); install the Debian package musescore3";
    return nullptr;
}

std::vector<std::string> Renderer::Render(const std::string& xml, const std::string& folder, const std::string& name,
                                          const std::string& workDir) const {
    std::string input = workDir + "/" + name + ".musicxml";
    {
        std::ofstream out(input, std::ios::binary);
        out << xml;
        if (!out) throw std::runtime_error("cannot write " + input);
    }
    // Old pictures of the same name would be mistaken for new ones.
    for (const auto& e : fs::directory_iterator(folder)) {
        std::string f = e.path().filename().string();
        // rfind at position 0 is a starts-with test, so "before-3.png" matches the name "before".
        if (f.rfind(name + "-", 0) == 0 && e.path().extension() == ".png") fs::remove(e.path());
    }
    // The program is given NAME.png; the pictures gathered afterwards are those it writes as
    // NAME-N.png.
    std::string target = folder + "/" + name + ".png";
    std::string log = workDir + "/" + name + ".log";
    std::string runtime = workDir + "/runtime";
    // Its result is not checked; the folder serves as the child's XDG_RUNTIME_DIR.
    mkdir(runtime.c_str(), 0700);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) env.emplace_back(*e);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    std::vector<char*> envp;
    // The pointers point into `env` and `args`, which must outlive the spawn.
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {program, "-o", target, input};
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to the log, standard error is joined to it, and standard input reads
    // /dev/null, so the program never waits for input.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number rather than setting errno.
    if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    int status = 0;
    // The exit status is not used.
    waitpid(pid, &status, 0);

    // MuseScore's exit status says nothing; the pictures it wrote do.
    std::vector<std::string> pictures;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::string f = e.path().filename().string();
        if (f.rfind(name + "-", 0) == 0 && e.path().extension() == ".png") pictures.push_back(e.path().string());
    }
    // A plain string sort: "before-10.png" comes before "before-2.png".
    std::sort(pictures.begin(), pictures.end());
    if (pictures.empty()) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        std::string tail = text.str();
        // Only the last 600 characters of the log are shown, prefixed with "...".
        if (tail.size() > 600) tail = "..." + tail.substr(tail.size() - 600);
        throw std::runtime_error(program + " drew no picture of the " + name + " score" +
                                 (tail.empty() ? std::string() : ": " + tail));
    }
    return pictures;
}

std::vector<std::string> Renderer::RenderPair(const std::string& before, const std::string& after,
                                              const std::vector<StaffInfo>& staves, const Region& region,
                                              const std::string& folder) const {
    std::error_code ec;
    // The error is ignored here; whether a folder now exists is checked next.
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder)) throw std::runtime_error("cannot create the folder " + folder);
    std::string pattern = (fs::temp_directory_path() / "tonecross-render-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp replaces the XXXXXX in place, hence the writable, terminated copy of the pattern.
    if (!mkdtemp(name.data())) throw std::runtime_error("cannot create a temporary folder");
    std::string work = name.data();
    // Removes the work folder on every way out, a throw from Render included.
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            std::error_code e;
            fs::remove_all(dir, e);
        }
    } cleanup{work};
    std::vector<std::string> pictures = Render(ExcerptForRegion(before, staves, region), folder, "before", work);
    std::vector<std::string> afterPictures = Render(ExcerptForRegion(after, staves, region), folder, "after", work);
    // The before pictures come first, then the after ones.
    pictures.insert(pictures.end(), afterPictures.begin(), afterPictures.end());
    return pictures;
}

}  // namespace tessaro::musicxml
