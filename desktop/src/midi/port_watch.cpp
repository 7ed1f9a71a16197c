#include "midi/port_watch.hpp"

namespace lumivox::midi {

PortWatch::PortWatch(Lister list, std::function<void()> changed, std::chrono::milliseconds every)
    : list_(std::move(list)), changed_(std::move(changed)), every_(every) {
    // The first look before the thread starts: what changes after the caller's listing is news.
    last_ = list_(waker_).names;
    thread_ = std::thread([this] { run(); });
}

PortWatch::~PortWatch() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
    // The lister's clients go before the lock and the signal that their callbacks use.
    list_ = nullptr;
}

void PortWatch::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    cv_.notify_all();
}

void PortWatch::run() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(mutex_);
    Clock::time_point told = Clock::now() - kNewsGap;
    bool waiting = false;  // a change was seen within the gap and waits for its end
    while (!stopping_) {
        if (waiting) {
            // Wakes meanwhile add nothing: the look at the gap's end sees what they announced.
            cv_.wait_until(lock, told + kNewsGap, [this] { return stopping_; });
        } else {
            cv_.wait_for(lock, every_, [this] { return stopping_ || woken_; });
            if (woken_) cv_.wait_for(lock, kSettle, [this] { return stopping_; });
        }
        if (stopping_) break;
        woken_ = false;
        lock.unlock();
        Look now = list_(waker_);
        // A keyboard pulled out and plugged in again, within the gap or between two looks, is news
        // too: it must be opened again.
        const bool news = waiting || now.went || now.names != last_;
        waiting = news && Clock::now() - told < kNewsGap;
        if (news && !waiting) {
            last_ = std::move(now.names);
            told = Clock::now();
            changed_();
        }
        lock.lock();
    }
}

}  // namespace lumivox::midi
