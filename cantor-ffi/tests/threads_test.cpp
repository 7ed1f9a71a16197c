// Generations on eight threads at once answer exactly as one thread does: the engine shares only
// its read-only tables between calls. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cantor_ffi.h"
#include "test_support.hpp"

namespace cantor::ffi {
namespace {

TEST(EngineInterfaceThreads, EightThreadsGiveIdenticalAnswersForIdenticalSeeds) {
    // Four requests that differ in seed and in the number of added voices.
    const std::vector<unsigned long> seeds = {1, 7, 2718281828, 4294967295};
    std::map<unsigned long, std::string> requests;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        requests[seeds[i]] = testing::with_number(testing::with_number(testing::sample_request(), "seed", seeds[i]),
                                                  "voiceCount", i + 1);
    }

    constexpr int kThreads = 8;
    std::vector<std::map<unsigned long, std::string>> answers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread walks the seeds from a different start, so different seeds overlap in time.
            for (std::size_t i = 0; i < seeds.size(); ++i) {
                const unsigned long seed = seeds[(i + static_cast<std::size_t>(t)) % seeds.size()];
                answers[t][seed] = testing::take(cantor_ffi_generate(requests.at(seed).c_str()));
            }
        });
    }
    for (auto& thread : threads) thread.join();

    for (unsigned long seed : seeds) {
        const std::string alone = testing::take(cantor_ffi_generate(requests.at(seed).c_str()));
        ASSERT_EQ(alone.rfind("{\"output\":", 0), 0u) << alone.substr(0, 200);
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(answers[t][seed], alone) << "thread " << t << " seed " << seed;
    }
    EXPECT_NE(answers[0][1], answers[0][7]);  // one voice against two
}

}  // namespace
}  // namespace cantor::ffi
