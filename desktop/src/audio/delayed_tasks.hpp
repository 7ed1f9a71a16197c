// A timer thread for the short delayed jobs of the audio commands (the note-offs of previews,
// clicks and the test tone). Jobs run in deadline order; jobs still waiting when the runner
// goes are dropped, and the thread is joined.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace lumivox::audio {

class DelayedTasks {
public:
    DelayedTasks() = default;
    ~DelayedTasks() {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        auto pending = std::move(jobs_);
        lock.unlock();
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        // `pending` (and the engine references its jobs hold) goes here, off the lock.
    }
    DelayedTasks(const DelayedTasks&) = delete;
    DelayedTasks& operator=(const DelayedTasks&) = delete;

    // Runs `job` on the timer thread after `delay`. False when the runner is stopping.
    bool run_after(std::chrono::milliseconds delay, std::function<void()> job) {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
        jobs_.emplace(Key{std::chrono::steady_clock::now() + delay, next_++}, std::move(job));
        wake_.notify_all();
        return true;
    }

private:
    using Key = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;

    void loop() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (jobs_.empty()) {
                wake_.wait(lock);
                continue;
            }
            auto first = jobs_.begin();
            if (std::chrono::steady_clock::now() < first->first.first) {
                wake_.wait_until(lock, first->first.first);
                continue;
            }
            std::function<void()> job = std::move(first->second);
            jobs_.erase(first);
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Key, std::function<void()>> jobs_;
    std::uint64_t next_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace lumivox::audio
