// Bounded lock-free ring for exactly one writer and one reader. Slots are allocated once; push
// and pop move values in and out, so nothing is allocated or freed by the queue itself.
#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace lumivox::audio {

template <typename T>
class SpscQueue {
public:
    explicit SpscQueue(std::size_t capacity) : capacity_(capacity), slots_(new T[capacity + 1]) {}

    std::size_t capacity() const { return capacity_; }

    // Writer side. False (and `value` untouched) when the queue holds `capacity` items.
    bool push(T& value) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t next = advance(tail);
        if (next == head_.load(std::memory_order_acquire)) return false;
        slots_[tail] = std::move(value);
        tail_.store(next, std::memory_order_release);
        return true;
    }

    // Reader side. False when empty.
    bool pop(T& out) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        out = std::move(slots_[head]);
        head_.store(advance(head), std::memory_order_release);
        return true;
    }

    std::size_t size() const {
        const std::size_t head = head_.load(std::memory_order_acquire);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        return tail >= head ? tail - head : tail + capacity_ + 1 - head;
    }

private:
    std::size_t advance(std::size_t i) const { return i + 1 == capacity_ + 1 ? 0 : i + 1; }

    std::size_t capacity_;
    std::unique_ptr<T[]> slots_;
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace lumivox::audio
