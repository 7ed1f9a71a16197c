// When the window loads its page again after the web view's process ended. A page that ends
// soon after each load (it fails at once, every time) is not loaded over and over: after a few
// such ends in a row the window stops and says so.
#pragma once
#include <cstdint>

namespace lumivox::desktop {

class PageRestarts {
public:
    // An end this soon after the page's load counts as a quick one.
    static constexpr std::int64_t kQuickMs = 60'000;
    // The quick ends in a row after which the page is not loaded again.
    static constexpr int kMostQuickEnds = 3;

    // A load of the page begins (the first one, or a reload).
    void loaded(std::int64_t now_ms) { loaded_at_ms_ = now_ms; }

    // The page's process ended: true when the page is to be loaded again, false when it ended
    // quickly too often in a row. Only ends that each came soon after their load are counted: an
    // end after the page ran a while is none of them, and the count starts anew after it.
    bool may_reload(std::int64_t now_ms) {
        quick_ends_ = now_ms - loaded_at_ms_ < kQuickMs ? quick_ends_ + 1 : 0;
        return quick_ends_ < kMostQuickEnds;
    }

    // The user asked to try again.
    void reset() { quick_ends_ = 0; }

private:
    std::int64_t loaded_at_ms_ = 0;
    int quick_ends_ = 0;
};

}  // namespace lumivox::desktop
