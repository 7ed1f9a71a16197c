// The sixths final passes on 256 slots: one voice below with an octave leap at every fourth note,
// so that the leap windows, the repairs and the whole-line searches all run; two voices above with
// no scale and full chords, so that the pair lists fill to their cap of 56 and the path search
// weighs 56 x 56 moves per slot.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_1v_below.hpp"
#include "engine/adapters/sixths/final_pass_simple_harmony_6ths_2v_above.hpp"

namespace {

using namespace cantor::engine;

void BM_SixthsOneBelow256(benchmark::State& state) {
    std::vector<Note> melody;
    std::vector<SlotRecord> records;
    Voice base{"v", {}};
    const char* labels[] = {"I", "IV", "V", "vi"};
    for (int i = 0; i < 256; ++i) {
        const double t = i;
        const double m = 62.0 + (i % 5);
        melody.push_back(Note{m, t, 1.0, std::nullopt, std::nullopt});
        records.push_back(SlotRecord{t, labels[(i / 2) % 4], {}});
        base.notes.push_back(Note{i % 4 == 3 ? m - 21.0 : m - 9.0, t, 1.0, std::nullopt, std::nullopt});
    }
    const std::vector<double> scale = {0, 2, 4, 5, 7, 9, 11};
    AdapterBounds bounds;
    AdapterContext context;
    context.tonic = 0.0;
    context.records = records;
    context.melody = &melody;
    context.scale = &scale;
    context.bounds = &bounds;
    context.lower = 28.0;
    for (auto _ : state) {
        std::vector<Voice> voices = {base};
        final_pass_simple_harmony_6ths_1v_below(voices, 1, context);
        benchmark::DoNotOptimize(voices);
    }
}
BENCHMARK(BM_SixthsOneBelow256)->Unit(benchmark::kMillisecond);

void BM_SixthsTwoAbove256(benchmark::State& state) {
    std::vector<Note> melody;
    std::vector<SlotRecord> records;
    std::vector<Voice> base = {Voice{"lower", {}}, Voice{"upper", {}}};
    const char* labels[] = {"I", "IV", "V7", "vi"};
    for (int i = 0; i < 256; ++i) {
        const double t = i;
        const double m = 62.0 + (i % 7);
        melody.push_back(Note{m, t, 1.0, std::nullopt, std::nullopt});
        records.push_back(SlotRecord{t, labels[i % 4], {}});
        base[0].notes.push_back(Note{m + 2.0, t, 1.0, std::nullopt, std::nullopt});
        base[1].notes.push_back(Note{m + 11.0, t, 1.0, std::nullopt, std::nullopt});
    }
    AdapterContext context;
    context.tonic = 0.0;
    context.records = records;
    context.melody = &melody;
    for (auto _ : state) {
        std::vector<Voice> voices = base;
        final_pass_simple_harmony_6ths_2v_above(voices, 2, context);
        benchmark::DoNotOptimize(voices);
    }
}
BENCHMARK(BM_SixthsTwoAbove256)->Unit(benchmark::kMillisecond);

}  // namespace
