// The sonority report's assessments when many melody notes start together over as many notes in
// each of two voices: every assessment hears all of them, so the work should grow with the notes
// heard (the answer's own size), not with their pairs.
#include <benchmark/benchmark.h>

#include "engine/routes/sonority_fit.hpp"

namespace {

using namespace cantor::engine;

void BM_ManyNotesAtOneOnset(benchmark::State& state) {
    const auto together = static_cast<std::size_t>(state.range(0));
    std::vector<Note> melody;
    std::vector<Voice> voices(2);
    for (std::size_t i = 0; i < together; ++i) {
        melody.push_back(Note{60.0 + static_cast<double>(i % 12), 0, 1, {}, {}});
        voices[0].notes.push_back(Note{64.0 + static_cast<double>(i % 7), 0, 1, {}, {}});
        voices[1].notes.push_back(Note{48.0 + static_cast<double>(i % 5), 0, 1, {}, {}});
    }
    const std::vector<double> roots(together, 0);
    const std::vector<std::string> qualities(together, "major");
    const std::vector<double> scale = {0, 2, 4, 5, 7, 9, 11};
    for (auto _ : state) {
        auto report = sonority_report_from_generation(melody, scale, StyleId::BasicTriads, Side::Below, 2, false, voices, roots,
                                                      qualities, std::nullopt, "shell-fill");
        benchmark::DoNotOptimize(report);
    }
    state.SetComplexityN(static_cast<int64_t>(together));
}

}  // namespace

BENCHMARK(BM_ManyNotesAtOneOnset)->RangeMultiplier(2)->Range(100, 800)->Complexity()->Unit(benchmark::kMillisecond);
