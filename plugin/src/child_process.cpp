/*
 * Starts programs with posix_spawn and looks up executables on PATH. spawn_program does no
 * searching of its own, so a bare name has to go through find_program first. The child's
 * descriptors, process group and signals are set through two spawn objects, which are destroyed
 * whether or not the start succeeds. Nothing here waits for the child; the caller gets only its
 * process id.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

extern char** environ;

namespace lumivox::plugin {
namespace {

constexpr int kChannelFd = 3;

bool is_executable_file(const std::string& path) {
    struct stat st {};
    // Folders usually carry the execute bit too, so access alone would accept them.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

pid_t spawn_program(const std::vector<std::string>& argv, const SpawnOptions& options) {
    if (argv.empty()) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    // The child carries out these file actions in the order they are added: the channel must be
    // copied to 3 before its original number is closed.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.channel >= 0) posix_spawn_file_actions_adddup2(&actions, options.channel, kChannelFd);
    // A browser started here would otherwise keep the host's sockets and files open after it.
    posix_spawn_file_actions_addclosefrom_np(&actions, options.channel >= 0 ? kChannelFd + 1 : kChannelFd);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A new session already gives the child its own process group, so own_session wins when both
    // are set.
    if (options.own_session) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (options.own_group) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    // The host's blocked or ignored signals are no business of the program.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, flags);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

std::string find_program(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : std::string();
    const char* env = std::getenv("PATH");
    const std::string path = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
    // With "/usr/bin:/bin" (13 characters) the first entry ends at 8, the second starts at 9 and
    // ends at 13, and start = 14 stops the loop.
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string folder = path.substr(start, end - start);
        // A relative entry would search the host's working folder.
        if (!folder.empty() && folder[0] == '/') {
            const std::string candidate = folder + "/" + name;
            if (is_executable_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

}  // namespace lumivox::plugin
