// A fixed set of worker threads draining one queue. The application has two: the task runtime,
// where task commands run, and the blocking pool, where engine work and downloads run so that a
// long job never holds a task thread.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace lumivox::desktop {

class WorkerPool {
public:
    // `threads` workers (at least 1), started at once.
    explicit WorkerPool(std::size_t threads);
    // Runs every job already queued, then joins the workers (a worker that destroys its own pool
    // is let go instead; the queue outlives the pool object).
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues `job`. False after shutdown began.
    bool post(std::function<void()> job);
    std::size_t thread_count() const { return workers_.size(); }

private:
    struct Queue;
    std::shared_ptr<Queue> queue_;
    std::vector<std::thread> workers_;
};

}  // namespace lumivox::desktop
