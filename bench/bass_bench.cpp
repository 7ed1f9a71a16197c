// The two-voices-above power-chord clean-up on 256 slots: the first pair path search (up to 64
// pairs per slot, so 64 x 64 transitions per join) and a whole-path run re-voicing (up to 32
// candidates per slot).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/adapters/bass/power_above_pairs.hpp"

namespace {

using namespace cantor::engine;

constexpr std::size_t kSlots = 256;

// A wandering melody over an octave with no scale or chord, so every slot offers many pairs.
PowerAboveSlots slot_tables() {
    PowerAboveSlots slots;
    slots.settings.floor_pitch = 40.0;
    slots.settings.ceiling_pitch = 108.0;
    for (std::size_t i = 0; i < kSlots; ++i) {
        slots.slot_melody.push_back(60.0 + static_cast<double>((i * 5) % 12));
        slots.slot_chord_pcs.emplace_back();
        slots.slot_shape_count.push_back(2.0);
        slots.slot_scale_relaxed.push_back(false);
    }
    return slots;
}

void BM_PowerAbovePairPathSearch(benchmark::State& state) {
    const PowerAboveSlots slots = slot_tables();
    std::vector<double> first;
    std::vector<double> second;
    for (std::size_t i = 0; i < kSlots; ++i) {
        first.push_back(slots.slot_melody[i] + 3.0);
        second.push_back(slots.slot_melody[i] + 10.0);
    }
    std::vector<PairCandidate> current;
    for (auto _ : state) {
        PairPath path = search_pair_path(slots, first, second, current);
        benchmark::DoNotOptimize(path);
    }
}
BENCHMARK(BM_PowerAbovePairPathSearch)->Unit(benchmark::kMillisecond);

void BM_PowerAboveWholePathRevoicing(benchmark::State& state) {
    const PowerAboveSlots slots = slot_tables();
    // Octave leaps every other slot, so the re-voicing has work to do.
    PairPath path;
    for (std::size_t i = 0; i < kSlots; ++i) {
        const double m = slots.slot_melody[i];
        const double lift = i % 2 == 0 ? 0.0 : 12.0;
        path.push_back({m + 7.0 + lift, m + 19.0 + lift, 0.0, m, true, true});
    }
    std::vector<std::size_t> run;
    for (std::size_t i = 0; i < kSlots; ++i) run.push_back(i);
    for (auto _ : state) {
        PairPath work = path;
        benchmark::DoNotOptimize(revoice_run(slots, run, true, work));
    }
}
BENCHMARK(BM_PowerAboveWholePathRevoicing)->Unit(benchmark::kMillisecond);

}  // namespace
