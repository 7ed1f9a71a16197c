#include "midi/port_watch.hpp"

namespace lumivox::midi {

PortWatch::PortWatch(Lister list, std::function<void()> changed, std::chrono::milliseconds every)
    : list_(std::move(list)), changed_(std::move(changed)), every_(every) {
    // The first look before the thread starts: what changes after the caller's listing is news.
    last_ = list_(waker_);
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
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        cv_.wait_for(lock, every_, [this] { return stopping_ || woken_; });
        if (stopping_) break;
        woken_ = false;
        lock.unlock();
        std::vector<std::string> now = list_(waker_);
        if (now != last_) {
            last_ = std::move(now);
            changed_();
        }
        lock.lock();
    }
}

}  // namespace lumivox::midi
