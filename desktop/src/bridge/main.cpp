// lumivox-browser-bridge [--port N] [FILE.lvx ...]: serves the application on 127.0.0.1 and
// prints its address; runs until interrupted.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "bridge/browser_bridge.hpp"
#include "commands/opened_files.hpp"

int main(int argc, char** argv) {
    int port = 0;
    std::vector<std::string> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--port") && i + 1 < argc) port = std::atoi(argv[++i]);
        else args.push_back(argv[i]);
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    lumivox::desktop::BrowserBridge bridge;
    auto address = bridge.start(port);
    if (!address.ok()) {
        std::fprintf(stderr, "lumivox-browser-bridge: %s\n", address.error().c_str());
        return 1;
    }
    char cwd[4096];
    lumivox::desktop::remember_opened_files(*bridge.app(),
        lumivox::desktop::opened_file_paths_from_args(args, getcwd(cwd, sizeof cwd) ? cwd : ""));
    std::printf("Lumivox browser bridge: %s\n", address->c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&set, &sig);
    bridge.stop();
    return 0;
}
