// The page's server: the page and its scripts from a fixed table, and the
// JSON API over a ScoreStore. Binds 127.0.0.1 unless told otherwise.
//
//   POST /api/scores?name=FILE        the file's bytes -> 201 {id, name, slots, measures, steps}
//   GET  /api/scores/ID               the same summary
//   POST /api/scores/ID/run           {op, source, dest, byMeasure} -> {changed, alert, ...}
//   POST /api/scores/ID/undo          -> {steps}
//   GET  /api/scores/ID/result        the current score file, as the command writes it
//   GET  /api/scores/ID/changes       the entries the last step changed, with their notes' display ids
//   GET  /api/scores/ID/display?version=current|previous   the score to render (note ids added)
//
// Errors are JSON {"error": "..."}: 400 for what tonecross refuses, 404 for
// an id, path or file that does not exist, 413 for an upload over the limit.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tessaro::web {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8765;                  // 0: any free port
    std::string pluginPath;           // empty: the plug-in beside the program
    std::string assetRoot;            // the repository holding the page and node_modules
    std::size_t maxScores = 32;
    std::size_t maxUploadBytes = std::size_t{64} << 20;
};

// The page's files: the route, the file under the asset root, its type.
struct Asset {
    const char* route;
    const char* file;
    const char* contentType;
};
extern const std::vector<Asset> kAssets;

class Server {
public:
    // Loads the plug-in and the page's files. Throws std::runtime_error
    // when the plug-in cannot be loaded.
    explicit Server(ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The page's files that were not found (the server runs without them).
    const std::vector<std::string>& MissingAssets() const;
    // Binds the address; returns the port. Throws std::runtime_error.
    int Bind();
    // Serves until Stop.
    void Listen();
    // Stops Listen; callable from any thread.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace tessaro::web
