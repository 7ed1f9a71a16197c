// Replays inputs through the fuzz target without libFuzzer: every file named, and every file in
// each folder named. A fault aborts with its text; the run prints the number of inputs.
#include <cstdint>
#include <cstdio>
#include <string>

#include "support/fuzz_inputs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    using namespace cantor::engine::testing;
    const auto inputs = fuzz_input_paths(argc - 1, argv + 1);
    for (const auto& path : inputs) {
        const std::string bytes = file_bytes(path);
        std::fprintf(stderr, "%s\n", path.c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%zu inputs, no fault\n", inputs.size());
    return inputs.empty() ? 1 : 0;
}
