// tonecross-serve: the page's server, which `tonecross serve` becomes (by
// exec, so the process and its signals stay the user's). It lives in a
// program of its own so that the operations, run far more often, do not
// load the HTTP library and the TLS libraries it brings.
//
//   tonecross-serve HOST PORT [PLUGIN]      (the options as tonecross checked them)
//
// Serves until SIGINT or SIGTERM; exit status 0 when stopped, 2 when it
// cannot serve (the address is taken, say).
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "tessaro/model/frame_memory.h"
#include "tessaro/web/server.h"

namespace {

constexpr int kDone = 0;
constexpr int kBadUsage = 2;

void Error(const std::string& message) { std::fprintf(stderr, "tonecross: %s\n", message.c_str()); }

// The signals are taken by a thread of their own (sigwait), which stops the
// server from outside any signal handler.
int Serve(const tessaro::web::ServerOptions& options) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before any thread starts, so all inherit it

    std::unique_ptr<tessaro::web::Server> server;
    int port = 0;
    try {
        server = std::make_unique<tessaro::web::Server>(options);
        port = server->Bind();
    } catch (const std::exception& e) {
        Error(e.what());
        return kBadUsage;
    }
    for (const std::string& missing : server->MissingAssets())
        Error("warning: " + missing + " is missing (scripts/install-deps installs the page's packages)");

    std::thread waiter([&stopSignals, &server] {
        int received = 0;
        sigwait(&stopSignals, &received);
        server->Stop();
    });
    std::printf("tonecross: serving the page on http://%s:%d/ (Ctrl-C to stop)\n", options.host.c_str(), port);
    std::fflush(stdout);
    server->Listen();
    // Listen also returns when the server fails; the waiter needs a signal to end.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    std::printf("tonecross: stopped\n");
    return kDone;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        Error("tonecross-serve is started by `tonecross serve`; see tonecross serve --help");
        return kBadUsage;
    }
    // As in tonecross: a finished plug-in on users' scores need not fault on
    // freed frames, which saves two system calls per frame.
    tessaro::SetFreedMemoryProtection(false);
    tessaro::web::ServerOptions options;
    options.host = argv[1];
    options.port = std::atoi(argv[2]);
    options.pluginPath = argc == 4 ? argv[3] : "";
    options.assetRoot = TONECROSS_ASSET_ROOT;
    return Serve(options);
}
