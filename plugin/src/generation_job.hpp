// One generation on the processor's job pool. The engine call runs on a thread of its own that
// the job waits for, so the job can let go when the pool is shut down (the plug-in is being
// unloaded) without waiting for a generation that may run long: the engine call then finishes
// on its own thread, gives its string back and drops the answer.
#pragma once
#include <functional>
#include <string>

#include <juce_core/juce_core.h>

namespace lumivox::plugin {

class GenerationJob : public juce::ThreadPoolJob {
public:
    GenerationJob(std::string request, std::function<void(std::string)> completion);
    JobStatus runJob() override;

private:
    std::string request_;
    std::function<void(std::string)> completion_;
};

// Keeps the module that holds this code mapped for the rest of the process, so that a thread
// still running in it survives the host unloading the plug-in. True when it is pinned.
bool keep_module_loaded();

}  // namespace lumivox::plugin
