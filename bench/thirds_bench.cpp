// The thirds final pass for two voices around the melody on 256 slots: no scale, so the candidate
// lists fill to their caps, and an octave leap at every second slot, so the leap windows run up to
// their write cap.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/adapters/thirds/final_pass_simple_harmony_3rds_2v_both.hpp"

namespace {

using namespace cantor::engine;

void BM_ThirdsBothSides256(benchmark::State& state) {
    std::vector<Note> melody;
    std::vector<SlotRecord> records;
    std::vector<Voice> base = {Voice{"upper", {}}, Voice{"lower", {}}};
    const char* labels[] = {"I", "IV", "V", "vi"};
    for (int i = 0; i < 256; ++i) {
        const double t = i;
        const double m = 62.0 + (i % 5);
        melody.push_back(Note{m, t, 1.0, std::nullopt, std::nullopt});
        records.push_back(SlotRecord{t, labels[i % 4], {}});
        base[0].notes.push_back(Note{m + (i % 2 ? 14.0 : 2.0), t, 1.0, std::nullopt, std::nullopt});
        base[1].notes.push_back(Note{m - (i % 2 ? 13.0 : 1.0), t, 1.0, std::nullopt, std::nullopt});
    }
    AdapterBounds bounds;
    bounds.above_ceiling = 88.0;
    AdapterContext context;
    context.tonic = 0.0;
    context.records = records;
    context.melody = &melody;
    context.bounds = &bounds;
    context.lower = 28.0;
    for (auto _ : state) {
        std::vector<Voice> voices = base;
        final_pass_simple_harmony_3rds_2v_both(voices, 2, context);
        benchmark::DoNotOptimize(voices);
    }
}
BENCHMARK(BM_ThirdsBothSides256)->Unit(benchmark::kMillisecond);

}  // namespace
