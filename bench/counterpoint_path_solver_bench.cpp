// Counter-line path search cost by number of events, with the candidate lists a counter-melody
// below the melody gets (every scale tone from 36 up to just under the melody: 21 per event).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/counterpoint/counterpoint_single_voice_path_solver.hpp"

namespace {

using namespace cantor::engine;

void BM_SingleVoicePath(benchmark::State& state) {
    const auto events = static_cast<std::size_t>(state.range(0));
    const double major[] = {0, 2, 4, 5, 7, 9, 11};
    std::vector<double> melody;
    std::vector<std::vector<double>> candidates;
    for (std::size_t i = 0; i < events; ++i) {
        const double m = 72 + major[(i * 3) % 7];
        melody.push_back(m);
        std::vector<double> list;
        for (double q = 36; q < m && list.size() < 21; q += 1)
            for (double pc : major)
                if (std::fmod(q, 12) == pc) list.push_back(q);
        candidates.push_back(list);
    }
    const PathNodeScore node = [&melody](double x, std::size_t i) { return -std::fabs(melody[i] - 9 - x); };
    const PathSideRule side = [](std::size_t) { return Side::Below; };
    for (auto _ : state) {
        auto path = solve_single_voice_path(candidates, node, side, melody, -22);
        benchmark::DoNotOptimize(path);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SingleVoicePath)->RangeMultiplier(4)->Range(16, 4096)->Unit(benchmark::kMicrosecond)->Complexity();

}  // namespace
