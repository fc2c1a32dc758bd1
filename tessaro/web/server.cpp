/*
 * Serves the page and a JSON API over httplib. The constructor loads the plug-in under the host
 * lock and turns off host observing. It then reads each listed asset into memory, noting those not
 * found, and registers the routes. Bind and Listen then serve, and Stop ends Listen from another
 * thread. Each score route captures a 32-hex-digit id, finds the score in the ScoreStore (404 when
 * absent) and calls the matching StoredScore method. A RequestError becomes a 400 with an
 * {"error": message} body, and any other exception a 500 of the same shape.
 */
#include "tessaro/web/server.h"

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tessaro/driver/module_loader.h"
#include "tessaro/model/host_state.h"
#include "tessaro/musicxml/score_file.h"
#include "tessaro/session/score_session.h"
#include "tessaro/web/display.h"
#include "tessaro/web/score_store.h"

namespace tessaro::web {

using nlohmann::json;

// Route, file below the asset root, and content type. Files are read once at construction, so
// later edits to them are not served until a new Server is made.
const std::vector<Asset> kAssets = {
    {"/", "tessaro/web/page/index.html", "text/html; charset=utf-8"},
    {"/app.js", "tessaro/web/page/app.js", "text/javascript; charset=utf-8"},
    {"/style.css", "tessaro/web/page/style.css", "text/css; charset=utf-8"},
    {"/verovio-toolkit-wasm.js", "node_modules/verovio/dist/verovio-toolkit-wasm.js", "text/javascript"},
};

namespace {

constexpr const char* kJson = "application/json";
// A score id as the store makes them; anything else is no score.
constexpr const char* kIdPattern = "([0-9a-f]{32})";

void Reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), kJson);
}

// Every error reply has the body {"error": message}.
void Fail(httplib::Response& res, int status, const std::string& message) { Reply(res, status, {{"error", message}}); }

// found is false when the file cannot be opened, and the result is then empty. Binary mode keeps
// the bytes unchanged.
std::string ReadFile(const std::filesystem::path& path, bool& found) {
    std::ifstream in(path, std::ios::binary);
    found = static_cast<bool>(in);
    std::ostringstream bytes;
    if (found) bytes << in.rdbuf();
    return bytes.str();
}

// The upload's file name without folders, in printable ASCII other than
// quotes and backslashes, so that it can stand in a header.
std::string CleanName(const std::string& given) {
    // For example, "../a/b\"c.xml" keeps "b\"c.xml" after the last slash, then becomes "b_c.xml".
    // Bytes above 0x7E fail one of the two range tests whether char is signed or not.
    const std::size_t slash = given.find_last_of("/\\");
    std::string name = slash == std::string::npos ? given : given.substr(slash + 1);
    for (char& c : name)
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') c = '_';
    // Names left empty, or "." or "..", fall back to a default.
    if (name.empty() || name == "." || name == "..") name = "score.musicxml";
    return name;
}

json Summary(StoredScore& score) {
    json slots = json::array();
    for (const SlotInfo& s : score.Slots())
        slots.push_back({{"slot", s.slot}, {"part", s.part}, {"staff", s.staff}, {"staves", s.staves}});
    // steps comes from Steps(), which takes the score's lock.
    return {{"id", score.Id()},
            {"name", score.Name()},
            {"slots", slots},
            {"measures", score.Measures()},
            {"steps", score.Steps()},
            {"warnings", score.Warnings()}};
}

}  // namespace

struct Server::Impl {
    // Declared before store, so it is initialized first and store's constructor can read
    // options.maxScores.
    ServerOptions options;
    PluginDriver* plugin = nullptr;
    ScoreStore store;
    // Maps each route to its file's bytes and content type.
    std::map<std::string, std::pair<std::string, const char*>> assets;  // route -> bytes, type
    // Asset files that could not be read; their routes fall to the 404 of the catch-all route.
    std::vector<std::string> missing;
    httplib::Server http;
    // Shared between Listen and Stop, which may run on different threads.
    std::atomic<bool> listening{false}, stopped{false};

    explicit Impl(ServerOptions o) : options(std::move(o)), store(options.maxScores) {}

    // The score a request names, or a 404 reply.
    std::shared_ptr<StoredScore> ScoreOf(const httplib::Request& req, httplib::Response& res) {
        auto score = store.Find(req.matches[1]);
        // Fail has already written the 404, so callers only need to return on null.
        if (!score) Fail(res, 404, "no score " + std::string(req.matches[1]));
        return score;
    }

    void Routes() {
        // A larger body is answered 413, which the error handler words.
        http.set_payload_max_length(options.maxUploadBytes);
        // httplib's default also sets SO_REUSEPORT, with which a second
        // server on the same port starts silently and shares the requests,
        // each finding only half the scores. Only SO_REUSEADDR, so that
        // a taken port is an error and a restart need not wait.
        http.set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });

        http.Post("/api/scores", [this](const httplib::Request& req, httplib::Response& res) {
            // The body is the raw file. The name comes from the query and is cleaned before it can
            // reach a header.
            std::string name = CleanName(req.has_param("name") ? req.get_param_value("name") : "");
            try {
                Reply(res, 201, Summary(*store.Add(name, req.body)));
            } catch (const RequestError& e) {
                Fail(res, 400, e.what());
            }
        });
        http.Get(std::string("/api/scores/") + kIdPattern, [this](const httplib::Request& req, httplib::Response& res) {
            if (auto score = ScoreOf(req, res)) Reply(res, 200, Summary(*score));
        });
        http.Post(std::string("/api/scores/") + kIdPattern + "/run",
                  [this](const httplib::Request& req, httplib::Response& res) {
                      auto score = ScoreOf(req, res);
                      if (score) Run(*score, req, res);
                  });
        http.Post(std::string("/api/scores/") + kIdPattern + "/undo",
                  [this](const httplib::Request& req, httplib::Response& res) {
                      auto score = ScoreOf(req, res);
                      if (!score) return;
                      if (!score->Undo()) return Fail(res, 400, "nothing to undo");
                      Reply(res, 200, {{"steps", score->Steps()}});
                  });
        http.Get(std::string("/api/scores/") + kIdPattern + "/result",
                 [this](const httplib::Request& req, httplib::Response& res) {
                     auto score = ScoreOf(req, res);
                     if (!score) return;
                     // The filename in the header is built from the cleaned upload name.
                     std::string name = score->ResultName();
                     res.set_content(score->Current(), musicxml::IsCompressedName(name)
                                                           ? "application/vnd.recordare.musicxml"
                                                           : "application/vnd.recordare.musicxml+xml");
                     res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
                 });
        http.Get(std::string("/api/scores/") + kIdPattern + "/changes",
                 [this](const httplib::Request& req, httplib::Response& res) {
                     auto score = ScoreOf(req, res);
                     if (!score) return;
                     auto changes = score->LastChanges();
                     // LastChanges is empty before any step, and also after undo back to the
                     // upload.
                     if (!changes) return Fail(res, 404, "no step has been run");
                     json entries = json::array();
                     for (const ChangedEntry& e : *changes)
                         entries.push_back({{"slot", e.slot},
                                            {"part", e.partId},
                                            {"staff", e.staffInPart},
                                            {"measure", e.measure},
                                            {"measureNumber", e.measureNumber},
                                            {"voice", e.voice},
                                            {"layer", e.layer},
                                            {"position", e.position},
                                            {"before", e.before},
                                            {"after", e.after},
                                            {"notes", e.notes}});
                     Reply(res, 200, {{"steps", score->Steps()}, {"entries", entries}});
                 });
        http.Get(std::string("/api/scores/") + kIdPattern + "/display",
                 [this](const httplib::Request& req, httplib::Response& res) {
                     auto score = ScoreOf(req, res);
                     if (!score) return;
                     // Defaults to the current score. "previous" has nothing to show until a step
                     // has been run.
                     std::string version = req.has_param("version") ? req.get_param_value("version") : "current";
                     std::optional<std::string> bytes;
                     if (version == "current") bytes = score->Current();
                     else if (version == "previous") bytes = score->Previous();
                     else return Fail(res, 400, "version is current or previous, not \"" + version + "\"");
                     if (!bytes) return Fail(res, 404, "no step has been run");
                     try {
                         // Reading or parsing failures become a 400 with the reader's message.
                         res.set_content(DisplayCopy(score->Name(), std::move(*bytes)), "application/xml");
                     } catch (const std::exception& e) {
                         Fail(res, 400, e.what());
                     }
                 });

        // The page's files, from the table only; every other path is 404.
        http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            // Registered after the API routes, which httplib checks first, in order of
            // registration.
            auto it = assets.find(req.path);
            if (it == assets.end()) return Fail(res, 404, "not found");
            res.set_content(it->second.first, it->second.second);
        });
        http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            // A body already set by a handler is kept; only empty error replies get a JSON
            // message.
            if (!res.body.empty()) return;
            Fail(res, res.status,
                 res.status == 413 ? "the upload is larger than the server takes"
                 : res.status == 404 ? "not found"
                                     : "the request cannot be served (status " + std::to_string(res.status) + ")");
        });
        // An exception that is not a std::exception keeps the message "internal error".
        http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
            std::string message = "internal error";
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                message = e.what();
            } catch (...) {
            }
            Fail(res, 500, message);
        });
        // no-store makes the page fetch the current and previous versions fresh after each step.
        http.set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}});
    }

    void Run(StoredScore& score, const httplib::Request& req, httplib::Response& res) {
        // Without exceptions, malformed JSON yields a discarded value, which is not an object and
        // so gets a 400.
        json body = json::parse(req.body, nullptr, false);
        RunRequest run;
        try {
            if (!body.is_object()) throw RequestError("the request is not a JSON object");
            for (const char* field : {"op", "source", "dest"})
                if (!body.contains(field) || !body[field].is_string())
                    throw RequestError(std::string("\"") + field + "\" is missing or not a string");
            if (body.contains("byMeasure") && !body["byMeasure"].is_boolean())
                throw RequestError("\"byMeasure\" is not true or false");
            run.op = body["op"];
            run.source = body["source"];
            run.dest = body["dest"];
            // byMeasure is optional and defaults to false.
            run.byMeasure = body.value("byMeasure", false);
            RunReply reply = score.Run(*plugin, run);
            json alert = nullptr;
            // alert stays JSON null unless the plug-in refused.
            if (reply.refused) alert = {{"title", reply.alertTitle}, {"text", reply.alertText}};
            json answer = {{"changed", reply.changed},
                           {"alert", alert},
                           {"steps", score.Steps()},
                           {"rhythmDifferences", reply.rhythmDifferences},
                           {"warnings", reply.warnings}};
            // The measure counts are sent only for a by-measure run that was carried out.
            if (run.byMeasure && !reply.refused)
                answer["measures"] = {
                    {"run", reply.measuresRun}, {"matched", reply.measuresMatched}, {"changed", reply.measuresChanged}};
            Reply(res, 200, answer);
        } catch (const RequestError& e) {
            Fail(res, 400, e.what());
        }
    }
};

Server::Server(ServerOptions options) : impl(std::make_unique<Impl>(std::move(options))) {
    std::string error;
    // An empty plug-in path means the default path.
    const std::string path = impl->options.pluginPath.empty() ? DefaultPluginPath() : impl->options.pluginPath;
    {
        std::lock_guard guard(HostLock());
        // Loading touches host state, so it runs under the host lock. A load failure is thrown
        // only after the lock is released.
        impl->plugin = session::LoadPlugin(path, error);
        // A server runs for long: the host keeps no logs of what it observes.
        Host().observing = false;
    }
    if (!impl->plugin) throw std::runtime_error("cannot load the plug-in module " + path + ": " + error);
    for (const Asset& asset : kAssets) {
        bool found = false;
        // The relative file is joined to the asset root.
        std::string bytes = ReadFile(std::filesystem::path(impl->options.assetRoot) / asset.file, found);
        if (found) impl->assets[asset.route] = {std::move(bytes), asset.contentType};
        else impl->missing.push_back(asset.file);
    }
    impl->Routes();
}

Server::~Server() = default;

const std::vector<std::string>& Server::MissingAssets() const { return impl->missing; }

int Server::Bind() {
    const std::string& host = impl->options.host;
    int port = impl->options.port;
    // Port 0 lets httplib pick any free port, whose number it returns, or a non-positive value on
    // failure. The port actually bound is returned either way.
    bool bound = port == 0 ? (port = impl->http.bind_to_any_port(host)) > 0 : impl->http.bind_to_port(host, port);
    if (!bound) throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(impl->options.port));
    return port;
}

// Stop may come before Listen has begun, or while it is starting; the flags
// make it stop Listen in every case instead of being lost.
void Server::Listen() {
    // listening is set before stopped is read, so a Stop at any moment either prevents the listen
    // or waits to end it.
    impl->listening = true;
    if (!impl->stopped) impl->http.listen_after_bind();
    impl->listening = false;
}

void Server::Stop() {
    // When Listen has begun but the server is not yet running, Stop waits until it runs, so the
    // stop call below is not lost.
    impl->stopped = true;
    while (impl->listening && !impl->http.is_running()) std::this_thread::yield();
    impl->http.stop();
}

}  // namespace tessaro::web
