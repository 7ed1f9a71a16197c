// Chord-prior lookups as the planners make them: one per candidate chord state.
#include <benchmark/benchmark.h>

#include "engine/theory/chord_prior.hpp"

namespace {

void BM_prior_log_probability(benchmark::State& state) {
    const char* qualities[] = {"maj", "min", "dim", "aug"};
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cantor::engine::prior_log_probability(i % 12, qualities[(i / 12) % 4]));
        ++i;
    }
}

void BM_prior_log_probability_floor(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(cantor::engine::prior_log_probability(7.5, "maj"));
}

BENCHMARK(BM_prior_log_probability);
BENCHMARK(BM_prior_log_probability_floor);

}  // namespace
