// The page's server through its HTTP API: a client against a server started
// in this process on a free port. Results are compared byte for byte with
// what the tonecross command writes for the same steps.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sstream>
#include <thread>
#include <utility>

#include "tessaro/model/host_state.h"
#include "tessaro/musicxml/score_file.h"
#include "tessaro/web/server.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The sample is read from the source tree, whose location the build passes in as a macro.
const std::string kSamplePath = std::string(TONECROSS_SOURCE_DIR) + "/examples/tonecross-sample.musicxml";

// Reads a whole file as bytes; a file that cannot be opened yields an empty string.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string& Sample() {
    // Read once on first use and then shared by every test in the process.
    static const std::string bytes = Slurp(kSamplePath);
    return bytes;
}

// The sample as a compressed file, as an .mxl upload brings it.
const std::string& CompressedSample() {
    // true together with the .mxl name produces the compressed form of the same sample.
    static const std::string bytes =
        tessaro::musicxml::EncodeScoreFile(Sample(), tessaro::musicxml::ScoreFile{}, true, "sample.mxl");
    return bytes;
}

// A server of this process on a free port, serving until the test ends.
class Served {
public:
    // Port 0 lets Bind pick a free port and return it; Bind runs on this thread, so port is set
    // before any client is created.
    explicit Served(tessaro::web::ServerOptions options = {}) {
        options.port = 0;
        // Page assets are served straight from the source tree.
        options.assetRoot = TONECROSS_SOURCE_DIR;
        server = std::make_unique<tessaro::web::Server>(options);
        port = server->Bind();
        listening = std::thread([this] { server->Listen(); });
    }
    // Stop has to come first, because join waits until Listen returns on the listening thread.
    ~Served() {
        server->Stop();
        listening.join();
    }
    httplib::Client Client() const {
        httplib::Client client("127.0.0.1", port);
        // Allows up to 120 seconds for a response, so a slow step does not fail the request.
        client.set_read_timeout(120);
        return client;
    }

    std::unique_ptr<tessaro::web::Server> server;
    int port = 0;
    std::thread listening;
};

// Parses with exceptions off, so a body that is not JSON gives a discarded value rather than
// throwing; r must hold an answer, because it is dereferenced.
json Body(const httplib::Result& r) { return json::parse(r->body, nullptr, false); }

std::string Upload(httplib::Client& client, const std::string& name, const std::string& bytes) {
    auto r = client.Post(("/api/scores?name=" + name).c_str(), bytes, "application/octet-stream");
    EXPECT_TRUE(r && r->status == 201) << (r ? r->body : "no answer");
    // On failure the test is already marked failed, and the empty id sends later requests to a
    // score that does not exist.
    return r && r->status == 201 ? Body(r)["id"].get<std::string>() : "";
}

httplib::Result RunStep(httplib::Client& client, const std::string& id, const json& request) {
    return client.Post(("/api/scores/" + id + "/run").c_str(), request.dump(), "application/json");
}

// The tonecross command on `bytes` saved as `name` in a folder of its own:
// its exit status, the bytes it wrote to `output` and its error text.
struct CommandResult {
    // -1 means the shell did not exit normally.
    int status = -1;
    std::string written, err;
};
CommandResult Command(const std::string& name, const std::string& bytes, const std::string& args,
                      const std::string& output) {
    // The process id plus a counter keep folders distinct across calls and across test processes
    // running at once.
    static int serial = 0;
    fs::path dir = fs::temp_directory_path() / ("tonecross-web-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
    // Runs inside the folder so relative names resolve there; stdout is dropped, stderr goes to
    // err.txt, and single quotes keep spaces in paths from splitting arguments.
    std::string line = "cd '" + dir.string() + "' && '" + TONECROSS_EXE + "' " + args + " >/dev/null 2>err.txt";
    int raw = std::system(line.c_str());
    CommandResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Empty when the command wrote no output file, as happens when it refuses a step.
    r.written = fs::exists(dir / output) ? Slurp(dir / output) : "";
    r.err = Slurp(dir / "err.txt");
    // The folder is removed once its files have been read.
    fs::remove_all(dir);
    return r;
}

// One operation request; changed is the number of entries the server is expected to report for it.
struct Step {
    const char* op;
    const char* source;
    const char* dest;
    std::size_t changed;
    bool byMeasure = false;

    // byMeasure is always sent, false unless the step sets it.
    json Request() const { return {{"op", op}, {"source", source}, {"dest", dest}, {"byMeasure", byMeasure}}; }
};

// Each step as the command runs it on the previous step's output.
std::vector<std::string> CommandChain(const std::string& name, std::string bytes, const std::vector<Step>& steps) {
    // Every output becomes the next step's input, and the upload's extension is kept so a
    // compressed score stays compressed along the chain.
    std::vector<std::string> outputs;
    const std::string ext = fs::path(name).extension().string();
    for (const Step& s : steps) {
        CommandResult r = Command("in" + ext, bytes,
                                  std::string(s.op) + " in" + ext + " --source " + s.source + " --dest " + s.dest +
                                      (s.byMeasure ? " --by-measure" : "") + " -o out" + ext,
                                  "out" + ext);
        EXPECT_EQ(r.status, 0) << r.err;
        outputs.push_back(bytes = r.written);
    }
    return outputs;
}

// For a plain and a compressed upload, each server step's download must equal the command's output
// for the same chain, and the download name adds .tonecross before the extension.
TEST(WebServer, StepsDownloadAsTheCommandWritesThemAndUndoGoesBack) {
    Served served;
    auto client = served.Client();
    const std::vector<Step> steps = {{"merge", "1:1-4", "2:1-4", 5}, {"unisons", "1:1-4", "2:1-4", 11, true}};
    struct Case {
        std::string name, bytes, contentType, downloadName;
    };
    for (const Case& c : {Case{"tonecross-sample.musicxml", Sample(), "application/vnd.recordare.musicxml+xml",
                               "tonecross-sample.tonecross.musicxml"},
                          Case{"sample.mxl", CompressedSample(), "application/vnd.recordare.musicxml",
                               "sample.tonecross.mxl"}}) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> expected = CommandChain(c.name, c.bytes, steps);
        const std::string id = Upload(client, c.name, c.bytes);
        auto summary = Body(client.Get(("/api/scores/" + id).c_str()));
        // Slots number staves across parts: the Flute has slot 1, and the Piano's two staves are
        // slots 2 and 3.
        EXPECT_EQ(summary["measures"], 4);
        EXPECT_EQ(summary["slots"], json::parse(R"([{"slot":1,"part":"Flute","staff":1,"staves":1},
            {"slot":2,"part":"Piano","staff":1,"staves":2},{"slot":3,"part":"Piano","staff":2,"staves":2}])"));

        for (std::size_t i = 0; i < steps.size(); ++i) {
            auto r = RunStep(client, id, steps[i].Request());
            ASSERT_EQ(r->status, 200) << r->body;
            EXPECT_EQ(Body(r)["changed"], steps[i].changed);
            // A step that succeeds carries a null alert.
            EXPECT_TRUE(Body(r)["alert"].is_null());
            auto result = client.Get(("/api/scores/" + id + "/result").c_str());
            EXPECT_EQ(result->body, expected[i]) << "step " << i;
            EXPECT_EQ(result->get_header_value("Content-Type"), c.contentType);
            EXPECT_EQ(result->get_header_value("Content-Disposition"), "attachment; filename=\"" + c.downloadName + "\"");
        }
        // The display copy before the last step is the first step's score, with note ids.
        auto before = client.Get(("/api/scores/" + id + "/display?version=previous").c_str());
        // The note id tcn-P1-1-0 shows the response is a display copy and not the raw score.
        EXPECT_NE(before->body.find("<note id=\"tcn-P1-1-0\""), std::string::npos);

        // The first undo returns to the first step's output and the second to the uploaded bytes;
        // a third has nothing left to undo.
        for (std::string want : {expected[0], c.bytes}) {
            EXPECT_EQ(client.Post(("/api/scores/" + id + "/undo").c_str(), "", "text/plain")->status, 200);
            EXPECT_EQ(client.Get(("/api/scores/" + id + "/result").c_str())->body, want);
        }
        auto none = client.Post(("/api/scores/" + id + "/undo").c_str(), "", "text/plain");
        EXPECT_EQ(none->status, 400);
        EXPECT_EQ(Body(none)["error"], "nothing to undo");
    }
}

TEST(WebServer, RefusalsAnswerWithTheCommandsMessages) {
    Served served;
    auto client = served.Client();
    const std::string id = Upload(client, "tonecross-sample.musicxml", Sample());

    struct Case {
        const char* what;
        std::string body;
        int status;
        std::string error;  // the expected message, or its start when ending in "..."
    };
    const Case cases[] = {
        {"destination out of range", R"({"op":"merge","source":"1:1-4","dest":"2:1-9"})", 400,
         "--dest: selection \"2:1-9\": measures must lie in 1 to 4..."},
        {"source not a selection", R"({"op":"merge","source":"one","dest":"2:1"})", 400, "--source: ..."},
        {"unknown operation", R"({"op":"swap","source":"1:1","dest":"2:1"})", 400,
         "unknown operation \"swap\" (expected unisons, differences or merge)"},
        {"not JSON", "op=merge", 400, "the request is not a JSON object"},
        {"missing field", R"({"op":"merge","source":"1:1"})", 400, "\"dest\" is missing or not a string"},
        {"byMeasure not a flag", R"({"op":"merge","source":"1:1","dest":"2:1","byMeasure":"yes"})", 400,
         "\"byMeasure\" is not true or false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = client.Post(("/api/scores/" + id + "/run").c_str(), c.body, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        std::string error = Body(r).value("error", "");
        // A case ending in "..." is checked only up to those dots, since the full message is
        // longer.
        if (c.error.ends_with("..."))
            EXPECT_TRUE(error.starts_with(c.error.substr(0, c.error.size() - 3))) << error;
        else
            EXPECT_EQ(error, c.error);
    }

    // The selection message is the one the command prints after "tonecross: ".
    auto bad = RunStep(client, id, {{"op", "merge"}, {"source", "1:1-4"}, {"dest", "2:1-9"}});
    // The command exits 2 on a bad selection, and its stderr is the server's message with
    // "tonecross: " in front and a newline after.
    CommandResult command = Command("s.musicxml", Sample(), "merge s.musicxml --source 1:1-4 --dest 2:1-9", "");
    EXPECT_EQ(command.status, 2);
    EXPECT_EQ("tonecross: " + Body(bad)["error"].get<std::string>() + "\n", command.err);

    // The plug-in's refusal is an answer, not an error: its alert, nothing changed.
    auto refused = RunStep(client, id, {{"op", "merge"}, {"source", "1-2:1"}, {"dest", "2:1"}});
    // "1-2:1" spans two slots; the step is refused with status 200 and an alert, nothing changes,
    // and the steps count stays at 0.
    ASSERT_EQ(refused->status, 200);
    EXPECT_EQ(Body(refused)["changed"], 0);
    EXPECT_EQ(Body(refused)["alert"]["title"], "Source Set Error");
    EXPECT_EQ(Body(refused)["steps"], 0);
    // With no layer matching, the answer says where the rhythms differ, as the command does.
    auto unmatched = RunStep(client, id, {{"op", "unisons"}, {"source", "3:1-4"}, {"dest", "2:1-4"}, {"byMeasure", true}});
    EXPECT_EQ(Body(unmatched)["alert"]["title"], "Orvel Tonecross Error");
    EXPECT_EQ(Body(unmatched)["rhythmDifferences"], json::parse(R"(["m1 L0: source w, destination q q h"])"));
    // After both refusals the result is still the uploaded bytes.
    EXPECT_EQ(client.Get(("/api/scores/" + id + "/result").c_str())->body, Sample());

    // A file the reader refuses gets its message, naming the file; the server goes on.
    auto unreadable = client.Post("/api/scores?name=broken.musicxml", "<score-partwise><part", "application/octet-stream");
    // A malformed upload is answered 400 with the file name prefixed, and the score uploaded
    // earlier still answers.
    EXPECT_EQ(unreadable->status, 400);
    EXPECT_TRUE(Body(unreadable)["error"].get<std::string>().starts_with("broken.musicxml: ")) << unreadable->body;
    EXPECT_EQ(client.Get(("/api/scores/" + id).c_str())->status, 200);
}

// A note of the display copy spelled as the session names pitches ("F#4"),
// "r" for a rest.
std::string Spelled(pugi::xml_node note) {
    // Sharps or flats come from the alter value: step B, alter -1, octave 3 gives "Bb3"; with no
    // alter child atoi returns 0, so no accidental is added.
    if (note.child("rest")) return "r";
    pugi::xml_node pitch = note.child("pitch");
    int alter = std::atoi(pitch.child_value("alter"));
    return pitch.child_value("step") + std::string(std::max(alter, 0), '#') + std::string(std::max(-alter, 0), 'b') +
           pitch.child_value("octave");
}

// Each changes entry lists note ids of the display copy; the pitches found at those ids must equal
// the entry's after pitches, as a multiset, so repeated pitches count.
TEST(WebServer, ChangedEntriesNameTheirNotesInTheResultAsDrawn) {
    Served served;
    auto client = served.Client();
    const Step steps[] = {{"merge", "1:1-4", "2:1-4", 5}, {"unisons", "1:1-4", "2:1-4", 11, true},
                          {"differences", "1:3-4", "2:3-4", 2}};
    const std::string id = Upload(client, "s.musicxml", Sample());
    // Before any step there are no changes to report.
    EXPECT_EQ(client.Get(("/api/scores/" + id + "/changes").c_str())->status, 404);  // no step yet
    for (const Step& step : steps) {
        SCOPED_TRACE(step.op);
        auto run = RunStep(client, id, step.Request());
        ASSERT_EQ(run->status, 200) << run->body;
        const json entries = Body(client.Get(("/api/scores/" + id + "/changes").c_str()))["entries"];
        // One entry per changed item reported by the run.
        EXPECT_EQ(entries.size(), Body(run)["changed"]);
        if (step.byMeasure) {
            // A by-measure run reports the number of measures it ran over, here all 4.
            EXPECT_EQ(Body(run)["measures"]["run"], 4);
        }

        pugi::xml_document drawn;
        ASSERT_TRUE(drawn.load_string(client.Get(("/api/scores/" + id + "/display").c_str())->body.c_str()));
        for (const json& e : entries) {
            EXPECT_EQ(e["part"], "P2");
            EXPECT_EQ(e["slot"], 2);
            // The notes named are the entry's, with its pitches after the step.
            std::multiset<std::string> found, after;
            for (const json& note : e["notes"]) {
                // find_node searches the whole tree for the note carrying this id.
                pugi::xml_node n = drawn.find_node([&](pugi::xml_node x) {
                    return std::string_view(x.name()) == "note" && note.get<std::string>() == x.attribute("id").value();
                });
                ASSERT_TRUE(n) << note;
                found.insert(Spelled(n));
            }
            for (const json& pitch : e["after"]) after.insert(pitch.get<std::string>());
            // An entry with no pitches after the step names a rest, which Spelled reports as "r".
            if (after.empty()) after.insert("r");
            EXPECT_EQ(found, after) << e.dump();
        }
    }
    // Undo brings back the changes of the step before.
    client.Post(("/api/scores/" + id + "/undo").c_str(), "", "text/plain");
    // Undoing the differences step restores the 11 entries of the unisons step before it.
    EXPECT_EQ(Body(client.Get(("/api/scores/" + id + "/changes").c_str()))["entries"].size(), 11u);
}

TEST(WebServer, ServesOnlyItsOwnFilesAndKnownScores) {
    tessaro::web::ServerOptions options;
    // With a 4096-byte limit, the 5000-byte upload below is answered 413.
    options.maxUploadBytes = 4096;
    Served served(options);
    auto client = served.Client();

    for (const char* route : {"/", "/app.js", "/style.css"}) {
        auto r = client.Get(route);
        EXPECT_EQ(r->status, 200) << route;
    }
    const std::string unknownId = "/api/scores/0123456789abcdef0123456789abcdef";
    // None of these is a served asset or a known score: paths inside the tree, paths climbing out
    // of the asset root raw or percent-encoded, absolute paths, the list route and a malformed id
    // each get 404 with a JSON error.
    for (const std::string& path : std::vector<std::string>{"/index.html", "/tessaro/web/page/app.js", "/../CMakeLists.txt", "/%2e%2e/CMakeLists.txt",
                                    "/etc/passwd", "//etc/passwd", "/package.json", "/api/scores", "/api/scores/../../README.md",
                                    unknownId, unknownId + "/result", unknownId + "/display", "/api/scores/x/result"}) {
        auto r = client.Get(path.c_str());
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 404) << path;
        EXPECT_EQ(Body(r)["error"].is_string(), true) << path;
    }
    // Posting to run or undo an unknown score is also 404.
    for (const std::string& path : std::vector<std::string>{unknownId + "/run", unknownId + "/undo"})
        EXPECT_EQ(client.Post(path.c_str(), "{}", "application/json")->status, 404) << path;

    EXPECT_EQ(client.Post("/api/scores?name=big.musicxml", std::string(5000, ' '), "application/octet-stream")->status, 413);
    // A score small enough for this server.
    const std::string tiny = R"(<?xml version="1.0"?>
<score-partwise version="4.0"><part-list><score-part id="P1"><part-name>A</part-name></score-part></part-list>
<part id="P1"><measure number="1"><note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note></measure></part></score-partwise>)";
    // Small enough to pass the 4096-byte limit.
    const std::string id = Upload(client, "s.musicxml", tiny);
    // No step yet: there is nothing before the current score.
    EXPECT_EQ(client.Get(("/api/scores/" + id + "/display?version=previous").c_str())->status, 404);

    // An upload's name loses its folders and whatever cannot stand in a header.
    for (auto [given, kept] : {std::pair{"..%2F..%2Fetc%2Fpass%22wd.xml", "pass_wd.xml"}, {"C%3A%5Cx%5Cs%0A.mxl", "s_.mxl"},
                               {"", "score.musicxml"}, {"..", "score.musicxml"}}) {
        // A given name is kept only up to its last folder, with characters unfit for a header
        // replaced, so "../../etc/pass\"wd.xml" becomes "pass_wd.xml"; an empty name or ".." falls
        // back to score.musicxml.
        auto r = client.Post((std::string("/api/scores?name=") + given).c_str(), tiny, "application/octet-stream");
        EXPECT_EQ(Body(r)["name"], kept) << given;
    }
}

TEST(WebServer, TheLeastRecentlyUsedScoreIsDroppedAndTheHostKeepsNoLogs) {
    tessaro::web::ServerOptions options;
    // With room for two scores, a third upload drops the one used least recently.
    options.maxScores = 2;
    Served served(options);
    auto client = served.Client();
    const std::string a = Upload(client, "a.musicxml", Sample());
    const std::string b = Upload(client, "b.musicxml", Sample());
    // Reading a marks it as used, so b is now the least recently used.
    EXPECT_EQ(client.Get(("/api/scores/" + a).c_str())->status, 200);  // a used after b
    const std::string c = Upload(client, "c.musicxml", Sample());
    EXPECT_EQ(client.Get(("/api/scores/" + a).c_str())->status, 200);
    EXPECT_EQ(client.Get(("/api/scores/" + b).c_str())->status, 404);
    EXPECT_EQ(client.Get(("/api/scores/" + c).c_str())->status, 200);

    // Many runs leave nothing behind in the host: no documents, no logs.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(RunStep(client, a, {{"op", i % 2 ? "merge" : "differences"}, {"source", "1:1-4"}, {"dest", "2:1-4"}})->status, 200);
    // After 20 alternating runs the shared host holds no documents and keeps no call, edit, redraw
    // or alert records.
    tessaro::HostState& host = tessaro::Host();
    EXPECT_TRUE(host.documents.empty());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(host.edits.empty());
    EXPECT_TRUE(host.redraws.empty());
    EXPECT_TRUE(host.alerts.empty());
}

// Two users work on their own uploads at the same time; three rounds of steps each undone in full
// must leave each score as uploaded, so rerunning the steps reports the first counts and ends on
// the command's result.
TEST(WebServer, TwoUsersAtOnceEachSeeOnlyTheirOwnScore) {
    Served served;
    struct User {
        std::string name;
        std::vector<Step> steps;
    };
    const std::vector<User> users = {
        {"first.musicxml", {{"merge", "1:1-4", "2:1-4", 5}, {"unisons", "1:1-4", "2:1-4", 11, true}}},
        {"second.musicxml", {{"differences", "1:1-4", "2:1-4", 11, true}, {"merge", "1:3-4", "2:3-4", 1}}}};
    std::vector<std::future<std::pair<std::string, std::string>>> work;
    for (const User& user : users)
        work.push_back(std::async(std::launch::async, [&served, &user] {
            auto client = served.Client();
            std::string id = Upload(client, user.name, Sample());
            for (int round = 0; round < 3; ++round) {
                for (const Step& s : user.steps) EXPECT_EQ(RunStep(client, id, s.Request())->status, 200);
                for (std::size_t i = 0; i < user.steps.size(); ++i)
                    EXPECT_EQ(client.Post(("/api/scores/" + id + "/undo").c_str(), "", "text/plain")->status, 200);
            }
            for (const Step& s : user.steps) {
                auto r = RunStep(client, id, s.Request());
                EXPECT_EQ(Body(r)["changed"], s.changed) << user.name << " " << s.op;
            }
            return std::make_pair(id, client.Get(("/api/scores/" + id + "/result").c_str())->body);
        }));
    std::vector<std::pair<std::string, std::string>> got;
    for (auto& w : work) got.push_back(w.get());
    // Each upload gets an id of its own.
    EXPECT_NE(got[0].first, got[1].first);
    for (std::size_t u = 0; u < users.size(); ++u)
        EXPECT_EQ(got[u].second, CommandChain(users[u].name, Sample(), users[u].steps).back()) << users[u].name;
}

TEST(WebServer, RequestsOnOneScoreWaitForEachOther) {
    Served served;
    auto client = served.Client();
    const std::string once = CommandChain("s.musicxml", Sample(), {{"merge", "1:1-4", "2:1-4", 5}}).back();
    for (int round = 0; round < 3; ++round) {
        const std::string id = Upload(client, "s.musicxml", Sample());
        // MERGE twice at once: one changes 5 entries, the other, reading the
        // first one's result, none. Run side by side, both would change 5.
        std::vector<std::future<std::size_t>> runs;
        for (int i = 0; i < 2; ++i)
            runs.push_back(std::async(std::launch::async, [&served, &id] {
                auto own = served.Client();
                auto r = RunStep(own, id, {{"op", "merge"}, {"source", "1:1-4"}, {"dest", "2:1-4"}});
                return Body(r)["changed"].get<std::size_t>();
            }));
        std::multiset<std::size_t> changed;
        for (auto& r : runs) changed.insert(r.get());
        EXPECT_EQ(changed, (std::multiset<std::size_t>{0, 5}));
        // Both runs are recorded as steps, even the one that changed nothing.
        EXPECT_EQ(Body(client.Get(("/api/scores/" + id).c_str()))["steps"], 2);
        // The final score is exactly one merge, as the command writes it.
        EXPECT_EQ(client.Get(("/api/scores/" + id + "/result").c_str())->body, once);
    }
}

// `tonecross serve` as a user starts it: it prints its address, serves, and
// ends cleanly on SIGINT or SIGTERM; a port already taken is an error.
TEST(WebServer, TheCommandServesUntilInterrupted) {
    // A server the test started; one the test did not see end (a failed
    // assertion returns early) is killed, never left serving.
    struct Started {
        pid_t pid = 0;
        FILE* out = nullptr;
        Started(pid_t p, FILE* f) : pid(p), out(f) {}
        // A moved-from value has pid 0 and a null stream, so only the last owner kills the process
        // and closes the stream.
        Started(Started&& o) noexcept : pid(std::exchange(o.pid, 0)), out(std::exchange(o.out, nullptr)) {}
        Started(const Started&) = delete;
        ~Started() {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            if (out) fclose(out);
        }
    };
    // In the child, stdout and stderr both go into the pipe; if execl fails, the child exits with
    // 127.
    auto start = [](const std::string& port) {
        int pipes[2];
        EXPECT_EQ(pipe(pipes), 0);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(pipes[1], 1);
            dup2(pipes[1], 2);
            close(pipes[0]);
            execl(TONECROSS_EXE, TONECROSS_EXE, "serve", "--port", port.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent closes the write end, so reading sees end of file once the child exits.
        close(pipes[1]);
        return Started(pid, fdopen(pipes[0], "r"));
    };
    auto finish = [](Started s) {
        int status = 0;
        // Clearing pid before the wait stops the destructor from killing a process that has
        // already been reaped.
        waitpid(std::exchange(s.pid, 0), &status, 0);
        std::string rest;
        char line[512];
        while (std::fgets(line, sizeof line, s.out)) rest += line;
        // Gives the exit code, or -1 if the process was ended by a signal, together with
        // everything it printed after the lines already read.
        return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, rest);
    };
    for (int signal : {SIGINT, SIGTERM}) {
        Started server = start("0");
        char line[512] = {};
        ASSERT_TRUE(std::fgets(line, sizeof line, server.out));
        int port = 0;
        // The first line the command prints carries the port the system chose for port 0.
        ASSERT_EQ(std::sscanf(line, "tonecross: serving the page on http://127.0.0.1:%d/", &port), 1) << line;
        httplib::Client client("127.0.0.1", port);
        const auto home = client.Get("/");
        ASSERT_TRUE(home);
        EXPECT_EQ(home->status, 200);

        // While it serves, its port cannot be taken twice.
        auto [status, message] = finish(start(std::to_string(port)));
        // A second server on the same port exits 2 with the message that it cannot listen.
        EXPECT_EQ(status, 2);
        EXPECT_EQ(message, "tonecross: cannot listen on 127.0.0.1:" + std::to_string(port) + "\n");

        kill(server.pid, signal);
        auto [code, rest] = finish(std::move(server));
        // On either signal the server exits 0 and prints "tonecross: stopped" as its last line.
        EXPECT_EQ(code, 0) << "signal " << signal;
        EXPECT_EQ(rest, "tonecross: stopped\n");
    }
}

}  // namespace
