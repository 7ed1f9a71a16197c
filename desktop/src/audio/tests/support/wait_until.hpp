// Waiting in tests for something another thread or process does.
#pragma once
#include <chrono>
#include <functional>
#include <thread>

namespace lumivox::audio::testing {

// Polls `done` until it holds or `limit` passes. The limit only ends a wait for what never comes:
// it is set for a busy machine (the whole suite at ctest -j$(nproc) on eight cores), where a
// thread or a server may run seconds late.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

}  // namespace lumivox::audio::testing
