// Programs the plug-in starts (the panel's web view, the user's browser): by exec, with the
// arguments as a list, never through a shell and never as a bare fork of the host, and with
// nothing of the host's descriptors or signal settings but what the program needs.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace lumivox::plugin {

struct SpawnOptions {
    int channel = -1;        // when set, the program finds it as its descriptor 3
    bool own_group = false;    // a process group of its own: a terminal's Ctrl-C reaches only the host
    bool own_session = false;  // a session of its own, away from the host's terminal and its signals
};

// Starts the program at `argv[0]` (a full path) with `argv`, standard input from /dev/null, no
// signal blocked or ignored, and no descriptor of the host but standard output and error (and
// the channel). Gives the process id, or -1.
pid_t spawn_program(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// The full path of the program `name` as the first executable on PATH (only its absolute
// folders; /usr/local/bin:/usr/bin:/bin when PATH is unset), or `name` itself when it is a
// path to an executable; "" when there is none.
std::string find_program(const std::string& name);

}  // namespace lumivox::plugin
