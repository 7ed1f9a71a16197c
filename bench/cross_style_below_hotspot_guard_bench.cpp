// Below hotspot guard: three quartal voices crowded under a low 64-note melody, so the stack
// re-voicing searches up to 18 x 18 x 18 stacks at every onset.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/adapters/cross_style/output_adapter_below_hotspot_guard.hpp"
#include "support/adapter_context.hpp"

namespace {

using namespace cantor::engine;

// Runs the guard on a melody circling through 50, 51 and 52 with three voices fixed at 45, 43 and
// 38. Melody, bounds and slots are built before the loop and reached through the context, so they
// must outlive it. Each iteration works on a new copy of the voices, and the copying is timed.
void BM_BelowHotspotGuardQuartalStacks(benchmark::State& state) {
    const int notes = static_cast<int>(state.range(0));
    std::vector<Note> melody;
    std::vector<Voice> base(3);
    for (int i = 0; i < notes; ++i) {
        const double t = static_cast<double>(i);
        melody.push_back(Note{50.0 + (i % 3), t, 1, std::nullopt, std::nullopt});
        base[0].notes.push_back(Note{45, t, 1, std::nullopt, std::nullopt});
        base[1].notes.push_back(Note{43, t, 1, std::nullopt, std::nullopt});
        base[2].notes.push_back(Note{38, t, 1, std::nullopt, std::nullopt});
    }
    const std::string style = "quartal-voicings", side = "below";
    AdapterBounds bounds;
    bounds.side = parse_side(side);
    bounds.voice_count = 3;
    // Index 2 is the voice at 38, the lowest of the three in `base`.
    bounds.bass_voice_index = 2;
    const std::vector<SlotToneRecord> slots{{"I", {}, 0.0}};
    AdapterContext context;
    cantor::engine::testing::set_style(context, style);
    cantor::engine::testing::set_side(context, side);
    context.melody = &melody;
    context.bounds = &bounds;
    context.accessors = kSideBound;
    context.pivot_count = 2;
    // `bass_floor` is not set here, so this takes the default that `AdapterBounds` gives it.
    context.lower = bounds.bass_floor;
    context.tones = slots;
    for (auto _ : state) {
        auto voices = base;
        output_adapter_below_hotspot_guard(voices, voices.size(), context);
        benchmark::DoNotOptimize(voices);
    }
    // Counts melody notes, so the reported rate is notes per second.
    state.SetItemsProcessed(state.iterations() * notes);
}
BENCHMARK(BM_BelowHotspotGuardQuartalStacks)->Arg(64);

}  // namespace
