// Final-note chord search cost by number of struck voices (the combination bound keeps six voices small).
#include <benchmark/benchmark.h>

#include "engine/adapters/cross_style/output_adapter_final_note_chord.hpp"

namespace {

using cantor::engine::Note;
using cantor::engine::Voice;

// Gives one to six voices two notes each, every voice rising a semitone into the second, under a
// melody that stays on 84. Each iteration searches from an untouched copy.
void BM_FinalNoteChord(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<Voice> base;
    // Voices stand five semitones apart, so the sixth goes from 65 to 66, still below the melody.
    for (int v = 0; v < count; ++v)
        base.push_back(Voice{"v", {Note{40.0 + 5 * v, 0, 1, std::nullopt, std::nullopt},
                                   Note{41.0 + 5 * v, 1, 1, std::nullopt, std::nullopt}}});
    const std::vector<Note> melody{Note{84, 0, 1, std::nullopt, std::nullopt}, Note{84, 1, 1, std::nullopt, std::nullopt}};
    for (auto _ : state) {
        auto voices = base;
        auto report = cantor::engine::output_adapter_final_note_chord(voices, melody, {0, 4, 7}, 0, 0, 35, 105, {});
        benchmark::DoNotOptimize(report);
    }
}
BENCHMARK(BM_FinalNoteChord)->DenseRange(1, 6);

}  // namespace
