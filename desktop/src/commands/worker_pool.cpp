/*
 * Workers sleep on one condition variable and take jobs from the front of a shared queue, oldest
 * first. Posting and shutdown change the queue under its mutex and wake workers after releasing
 * it.
 */
#include "commands/worker_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace lumivox::desktop {

struct WorkerPool::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;

    static void run(const std::shared_ptr<Queue>& q) {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(q->mutex);
                q->wake.wait(lock, [&] { return q->stopping || !q->jobs.empty(); });
                // Stopping ends a worker only once the queue is empty, so jobs already posted
                // still run.
                if (q->jobs.empty()) return;
                job = std::move(q->jobs.front());
                q->jobs.pop_front();
            }
            // Runs without the lock, so a job may post another.
            job();
        }
    }
};

WorkerPool::WorkerPool(std::size_t threads) : queue_(std::make_shared<Queue>()) {
    if (threads == 0) threads = 1;
    workers_.reserve(threads);
    // Each thread holds its own reference to the queue, which a detached worker still needs.
    for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([q = queue_] { Queue::run(q); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
    }
    queue_->wake.notify_all();
    for (auto& t : workers_) {
        // A thread cannot join itself.
        if (t.get_id() == std::this_thread::get_id()) t.detach();
        else t.join();
    }
}

bool WorkerPool::post(std::function<void()> job) {
    {
        std::lock_guard lock(queue_->mutex);
        if (queue_->stopping) return false;
        queue_->jobs.push_back(std::move(job));
    }
    queue_->wake.notify_one();
    return true;
}

}  // namespace lumivox::desktop
