// lumivox-browser-bridge [--port N] [FILE.lvx ...]: serves the application on 127.0.0.1 and
// prints its address; runs until interrupted.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bridge/browser_bridge.hpp"
#include "commands/opened_files.hpp"
#include "media/media_state.hpp"

namespace {

// How long the bridge takes at most to end once it is asked to.
constexpr std::chrono::milliseconds kStopGrace{1500};

// _Exit skips atexit, so what atexit would remove (the now-playing artwork's temporary folder) goes
// here first.
[[noreturn]] void exit_at_once() {
    lumivox::media::remove_artwork_folder_now();
    std::_Exit(0);
}

// Ends the process with status 0 once `grace` has passed or another signal of `set` has come,
// whatever the shutdown is waiting for then. Only system calls and _Exit here: a stuck thread may
// hold any lock, stdio's and malloc's among them.
void end_after_grace(sigset_t set, std::chrono::milliseconds grace) {
    try {
        std::thread([set, grace] {
            const auto deadline = std::chrono::steady_clock::now() + grace;
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) break;
                const timespec wait{static_cast<time_t>(left.count() / 1000000000),
                                    static_cast<long>(left.count() % 1000000000)};
                if (sigtimedwait(&set, nullptr, &wait) > 0) exit_at_once();
                if (errno != EINTR) break;
            }
            static const char text[] =
                "lumivox-browser-bridge: stopped without waiting longer for requests in flight or the sound output\n";
            (void)!write(STDERR_FILENO, text, sizeof text - 1);
            exit_at_once();
        }).detach();
    } catch (const std::system_error&) {
        // Without the thread the shutdown below simply runs to its end.
    }
}

}  // namespace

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

    // Nothing new is taken from here on. Requests in flight, the command pools and the sound output
    // then end in order; whatever still holds the program once the grace has passed (a generation
    // the engine cannot interrupt, a sound device that never lets go of its stream) or a second
    // signal ends it all the same: the user asked the program to end.
    end_after_grace(set, kStopGrace);
    bridge.stop();
    return 0;
}
