// The inputs a fuzz target's replay runs: every file named and every regular file in each folder
// named, in path order so a replay reads the same on every machine.
#pragma once
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cantor::engine::testing {

inline std::vector<std::filesystem::path> fuzz_input_paths(int count, char** names) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 0; i < count; ++i) {
        const fs::path path(names[i]);
        if (fs::is_directory(path)) {
            for (const auto& entry : fs::directory_iterator(path)) {
                if (entry.is_regular_file()) inputs.push_back(entry.path());
            }
        } else {
            inputs.push_back(path);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

inline std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace cantor::engine::testing
