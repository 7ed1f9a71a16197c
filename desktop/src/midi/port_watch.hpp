// Follows the MIDI input ports while the program runs: a thread looks at the port list every
// interval, and soon after it is woken (a MIDI service that announces its changes wakes it), and
// calls back when the list differs from the one last told. The page then lists the ports again.
// Changes come in bursts (a hub of keyboards, a sound server that restarts, a program that makes
// hundreds of ports), so wakes that come together make one look, and the news is told at most once
// a gap: a change seen within the gap is told when it ends, as the list then stands.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumivox::midi {

class PortWatch {
public:
    // One look at the ports: their names now, and whether one went away since the last look
    // (it may be back under its name already: a keyboard plugged in again, to be opened again).
    struct Look {
        std::vector<std::string> names;
        bool went = false;
    };
    // Looks at the ports. Called on the watch's thread only; `wake` may be kept and called from
    // any thread (until the watch ends) to have the list looked at again soon.
    using Lister = std::function<Look(const std::function<void()>& wake)>;

    // The first look, made before this returns, only learns the list; `changed` (on the watch's
    // thread) follows the changes after it.
    PortWatch(Lister list, std::function<void()> changed, std::chrono::milliseconds every);

    // How long a look waits after a wake for the wakes that come with it.
    static constexpr std::chrono::milliseconds kSettle{50};
    // The least time between two calls of `changed`.
    static constexpr std::chrono::milliseconds kNewsGap{500};
    ~PortWatch();
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;

    void wake();

private:
    void run();

    Lister list_;
    std::function<void()> changed_;
    std::chrono::milliseconds every_;
    const std::function<void()> waker_ = [this] { wake(); };
    std::vector<std::string> last_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace lumivox::midi
