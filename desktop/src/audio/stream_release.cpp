/*
 * Hands a release that may block to a helper thread and learns through a promise whether it
 * finished in time: the thread is joined if it did, detached with a logged warning if not.
 */
#include "audio/stream_release.hpp"

#include <pthread.h>

#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "commands/log.hpp"

namespace lumivox::audio {

void release_stream(std::function<void()> release) {
    // Shared with the thread, which lets go of what `release` holds as soon as it has run.
    auto job = std::make_shared<std::function<void()>>(std::move(release));
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> done = closed->get_future();
    std::thread closer;
    try {
        closer = std::thread([job, closed] {
            pthread_setname_np(pthread_self(), "audio-close");
            (*job)();
            *job = nullptr;
            // Signalled last, so a ready future means the captures of `release` are gone too and
            // the join is brief.
            closed->set_value();
        });
    } catch (const std::system_error&) {
        (*job)();
        return;
    }
    // Drops the caller's share, so a detached thread is the job's only owner.
    job.reset();
    if (done.wait_for(kStreamCloseWait) == std::future_status::ready) {
        closer.join();
        return;
    }
    closer.detach();
    desktop::log_line(desktop::LogLevel::Warn, "audio",
                      "audio output: the device did not close its stream within " +
                          std::to_string(kStreamCloseWait.count()) + " ms; it is left to close by itself");
}

}  // namespace lumivox::audio
