#include "generation_job.hpp"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "cantor_ffi.h"

namespace lumivox::plugin {
namespace {

// Shared by the job and the engine thread; whichever lets go last frees it.
struct EngineRun {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::string response;
};

}  // namespace

GenerationJob::GenerationJob(std::string request, std::function<void(std::string)> completion)
    : juce::ThreadPoolJob("generate"), request_(std::move(request)), completion_(std::move(completion)) {}

juce::ThreadPoolJob::JobStatus GenerationJob::runJob() {
    auto run = std::make_shared<EngineRun>();
    auto engine_call = [run, request = request_] {
        char* answer = cantor_ffi_generate(request.c_str());
        std::string text = answer != nullptr ? std::string(answer) : std::string();
        cantor_ffi_free_string(answer);
        {
            const std::lock_guard<std::mutex> lock(run->mutex);
            run->response = std::move(text);
            run->done = true;
        }
        run->finished.notify_all();
    };
    try {
        std::thread(engine_call).detach();
    } catch (const std::system_error&) {
        engine_call();  // no thread to be had: run it here, the pool's thread waits anyway
    }

    std::unique_lock<std::mutex> lock(run->mutex);
    while (!run->done) {
        if (shouldExit()) {
            keep_module_loaded();
            return jobHasFinished;
        }
        run->finished.wait_for(lock, std::chrono::milliseconds(20));
    }
    std::string response = std::move(run->response);
    lock.unlock();
    if (!shouldExit() && completion_) completion_(std::move(response));
    return jobHasFinished;
}

bool keep_module_loaded() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&keep_module_loaded), &info) == 0 || info.dli_fname == nullptr) return false;
    // The extra reference is never closed; RTLD_NODELETE keeps the code even past the host's dlclose.
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

}  // namespace lumivox::plugin
