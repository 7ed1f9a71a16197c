// lumivox-browser-bridge [--port N] [FILE.lvx ...]: serves the application on 127.0.0.1 and
// prints its address; runs until interrupted.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bridge/browser_bridge.hpp"
#include "commands/opened_files.hpp"

int main(int argc, char** argv) {
    auto parsed = lumivox::desktop::parse_bridge_args(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok()) {
        std::fprintf(stderr, "lumivox-browser-bridge: %s\n%s", parsed.error().c_str(),
                     lumivox::desktop::bridge_usage().c_str());
        return 2;
    }
    if (parsed->help) {
        std::fputs(lumivox::desktop::bridge_usage().c_str(), stdout);
        return 0;
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    lumivox::desktop::BrowserBridge bridge;
    auto address = bridge.start(parsed->port);
    if (!address.ok()) {
        std::fprintf(stderr, "lumivox-browser-bridge: %s\n", address.error().c_str());
        return 1;
    }
    std::vector<std::string> args{argv[0]};
    args.insert(args.end(), parsed->files.begin(), parsed->files.end());
    char cwd[4096];
    lumivox::desktop::remember_opened_files(*bridge.app(),
        lumivox::desktop::opened_file_paths_from_args(args, getcwd(cwd, sizeof cwd) ? cwd : ""));
    std::printf("Lumivox browser bridge: %s\n", address->c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&set, &sig);

    // Nothing new is taken from here on. Requests in flight get a moment; a generation still
    // running then is not waited for, since the engine cannot be interrupted and the user asked
    // the program to end.
    bridge.stop_accepting();
    std::promise<void> stopped;
    auto done = stopped.get_future();
    std::thread stopper([&] {
        bridge.stop();
        stopped.set_value();
    });
    if (done.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    stopper.join();
    return 0;
}
