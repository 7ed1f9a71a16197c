// A mutex around a value that stays poisoned once a holder leaves by an exception: every later
// taker gets the lock's own error text instead of data that may be half changed. Shared by the
// engine lock, the engine state lock, the init gate and the MIDI connection lock.
#pragma once
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "engine/base/engine_error.hpp"

namespace lumivox::audio {

template <typename T>
class PoisonLock {
public:
    class Guard {
    public:
        Guard(PoisonLock& owner) : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)),
              exceptions_(other.exceptions_) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
        }
        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }
        // Releases the lock before the guard goes (nothing is poisoned by a later exception).
        void unlock() {
            if (owner_ != nullptr) lock_.unlock();
            owner_ = nullptr;
        }

    private:
        PoisonLock* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    PoisonLock(std::string poisoned_text, T value = T{})
        : value_(std::move(value)), poisoned_text_(std::move(poisoned_text)) {}

    // The guard, or the poisoned text when a holder failed while holding the lock.
    cantor::engine::Result<Guard> lock() {
        Guard guard(*this);
        if (poisoned_) {
            guard.unlock();
            return cantor::engine::error_text(poisoned_text_);
        }
        return guard;
    }

    const std::string& poisoned_text() const { return poisoned_text_; }
    // For tests of the poisoned paths; the mark is never cleared.
    void poison() {
        std::lock_guard lock(mutex_);
        poisoned_ = true;
    }

private:
    std::mutex mutex_;
    T value_;
    bool poisoned_ = false;
    std::string poisoned_text_;
};

}  // namespace lumivox::audio
